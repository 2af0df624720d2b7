/*
 * Runs the compiler on sources in a temporary folder made for each test and turns its results into
 * values that a test can compare. SetUp points the global objects at that folder; CompileText adds
 * carriage returns and converts to CP932, then CompileRaw writes the file, loads it and compiles.
 * Texts, StreamBytes and Stream decode the last image held by g_SceMain, and Log reads the log
 * file, so they are meant to be called after a compile.
 */
#include "scenario/compiler/testing/sce_compile_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/program.h"
#include "platform/text/cp932.h"
#include "platform/win/win_control.h"
#include "scenario/compiled_scenario.h"
#include "scenario/compiler/sce_image_check.h"
#include "scenario/rq_sce_main.h"
#include "system/main/rq_sys_main.h"

namespace fs = std::filesystem;

void SceCompileFixture::SetUp() {
    plat::WinSetHeadless(true);
    plat::WinClearRecordedMessageBoxes();
    // mkdtemp writes the chosen name over the Xs, so the pattern has to be a writable array. If it
    // fails, the assertion leaves SetUp here.
    char pattern[] = "/tmp/velmora_compile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
    program_ = root_ + "game/";
    output_ = root_ + "out/";
    fs::create_directories(program_ + "cg");
    fs::create_directories(output_);
    plat::SetProgramFolder(program_);
    g_SysMain.SetStageIndex(0);
    g_SysMain.OpenArchive();
    g_SceMain.SetOutputFolder(output_);
}

void SceCompileFixture::TearDown() {
    // The globals outlive the fixture, so they are pointed away from the folder before it is
    // deleted. The error_code overload keeps a failed removal from throwing.
    g_SceMain.SetOutputFolder("");
    plat::SetProgramFolder("");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string SceCompileFixture::Sjis(std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(plat::Utf8ToCp932(utf8, out)) << utf8;
    return out;
}

std::string SceCompileFixture::Utf8(std::string_view cp932) {
    std::string out;
    EXPECT_TRUE(plat::Cp932ToUtf8(cp932, out));
    return out;
}

void SceCompileFixture::MakeFolder(const std::string& relative) {
    fs::create_directories(program_ + relative);
}

void SceCompileFixture::PutFile(const std::string& relative, std::string_view bytes) {
    const fs::path path = program_ + relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything loads it.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int SceCompileFixture::CompileRaw(std::string_view cp932) {
    PutFile("mira_sce.txt", cp932);
    std::error_code ignored;
    // Without this, a compile that writes no log would leave the previous one for Log to return.
    fs::remove(output_ + "compile.log", ignored);
    const std::string source = program_ + "mira_sce.txt";
    g_SceMain.GetSourceReader().Load(source.c_str());
    return g_SceMain.Compile("mira_sce");
}

// Sources are given with bare line feeds, each of which gets a carriage return in front; an input
// that already has CR LF would end up with two carriage returns.
int SceCompileFixture::CompileText(std::string_view utf8) {
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return CompileRaw(Sjis(crlf));
}

std::string SceCompileFixture::Log() const {
    std::ifstream in(output_ + "compile.log", std::ios::binary);
    if (!in) {
        return "";
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    return Utf8(bytes.str());
}

// The closing line is expected only of a successful compile; otherwise the log ends with the last
// message.
std::string SceCompileFixture::ExpectedLog(const std::vector<std::string>& lines, bool success) {
    std::string log = "\r\n*** スクリプトコンパイル　エラー記録 開始 ***\r\n\r\n\r\n";
    for (const std::string& line : lines) {
        log += line + "\r\n";
    }
    if (success) {
        log += "\r\n\r\n*** スクリプトコンパイル　エラー記録 終了 ***\r\n";
    }
    return log;
}

bool SceCompileFixture::Exists(const std::string& outputName) const {
    return fs::exists(output_ + outputName);
}

// Pairs are split at blanks: "0A ff" gives 10 and 255, but "0AFF" is read as one number and cut to
// its low byte, 255. A token that does not start as a hex number makes std::stoul throw.
std::vector<uint8_t> SceHex(std::string_view hex) {
    std::vector<uint8_t> out;
    std::istringstream in{std::string(hex)};
    std::string pair;
    while (in >> pair) {
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

namespace {

// Each read moves p past its bytes, so the order of calls must follow the image's layout. There is
// no bounds test; keeping p in range is up to the caller.
struct Reader {
    std::span<const uint8_t> image;
    uint32_t p = 0;
    uint32_t U8() { return image[p++]; }
    uint32_t U16() {
        const uint32_t v = image[p] | (image[p + 1] << 8);
        p += 2;
        return v;
    }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(image[p + i]) << (8 * i);
        }
        p += 4;
        return static_cast<int32_t>(v);
    }
};

}  // namespace

std::vector<std::string> SceCompileFixture::Texts() const {
    const std::span<const uint8_t> image = g_SceMain.GetLastImage();
    std::vector<std::string> texts;
    if (image.size() < 8) {
        return texts;
    }
    // Bytes 4 to 7 hold the text table's offset. Entries are collected in table order, so a
    // position in the result is the index that a text operand holds.
    Reader r{image, 4};
    uint32_t p = static_cast<uint32_t>(r.I32());
    while (p < image.size() && image[p] != 0) {
        const std::string text(reinterpret_cast<const char*>(image.data() + p));
        texts.push_back(Utf8(text));
        p += static_cast<uint32_t>(text.size()) + 1;
    }
    return texts;
}

std::vector<uint8_t> SceCompileFixture::StreamBytes() const {
    const std::span<const uint8_t> image = g_SceMain.GetLastImage();
    if (image.size() < 9) {
        return {};
    }
    Reader r{image, 0};
    const auto end = static_cast<uint32_t>(r.I32());
    // The first 8 bytes are the header, and the byte before the label table is OP_END. With the
    // label table at 20 this returns offsets 8 to 18, 11 bytes.
    return std::vector<uint8_t>(image.begin() + 8, image.begin() + end - 1);
}

// Writes one line per instruction: the opcode in decimal, then its operands in schema order. The
// image check comes first because the loop below reads without bounds tests and relies on a
// well-formed stream; a failed check is recorded but does not stop the decoding.
std::string SceCompileFixture::Stream() const {
    const std::span<const uint8_t> image = g_SceMain.GetLastImage();
    EXPECT_EQ(SceCheckImage(image, g_SceMain.GetLastDebugMap()), "");
    if (image.size() < 9) {
        return "";
    }
    const std::vector<std::string> texts = Texts();
    Reader r{image, 0};
    const auto end = static_cast<uint32_t>(r.I32()) - 1;  // OP_END is left out
    r.p = 8;
    std::string out;
    // The kind byte decides whether 4 or 2 bytes follow. A literal 3 prints as =3, local flag 1 as
    // f1 and global flag 1 as g1.
    auto value = [&](std::string& line) {
        const uint32_t kind = r.U8();
        if (kind == OPND_LITERAL) {
            line += " =" + std::to_string(r.I32());
        } else {
            line += (kind == OPND_GLOBAL_FLAG ? " g" : " f") + std::to_string(r.U16());
        }
    };
    auto text = [&](std::string& line) {
        const int32_t t = r.I32();
        line += t < 0 ? " T:-" : " T:" + texts.at(static_cast<size_t>(t));
    };
    while (r.p < end) {
        const uint8_t op = static_cast<uint8_t>(r.U8());
        std::string line = std::to_string(op);
        const SceSchemaEntry& schema = kSceSchema[op];
        for (uint8_t i = 0; i < schema.count; ++i) {
            switch (schema.operands[i]) {
                case SceOperand::U8:
                    line += " " + std::to_string(r.U8());
                    break;
                case SceOperand::I16:
                    line += " " + std::to_string(static_cast<int16_t>(r.U16()));
                    break;
                case SceOperand::I32:
                    line += " " + std::to_string(r.I32());
                    break;
                case SceOperand::F64: {
                    double d = 0;
                    // The value may lie at any offset, so it is copied out rather than read
                    // through a double pointer. The default stream format keeps six significant
                    // digits: 1234567 prints as 1.23457e+06.
                    std::memcpy(&d, image.data() + r.p, 8);
                    r.p += 8;
                    std::ostringstream f;
                    f << d;
                    line += " " + f.str();
                    break;
                }
                case SceOperand::Value:
                case SceOperand::Target:
                    value(line);
                    break;
                case SceOperand::Text:
                    text(line);
                    break;
                case SceOperand::Jump:
                    line += " @" + std::to_string(r.I32());
                    break;
                case SceOperand::String: {
                    const std::string s(reinterpret_cast<const char*>(image.data() + r.p));
                    r.p += static_cast<uint32_t>(s.size()) + 1;
                    line += " " + Utf8(s);
                    break;
                }
                case SceOperand::FlagCmp:
                    // Flag, value, then jump target: f1 compared with 3 and a target of 40 print
                    // as f1 =3 @40.
                    value(line);
                    value(line);
                    line += " @" + std::to_string(r.I32());
                    break;
                case SceOperand::Effect: {
                    const uint8_t type = static_cast<uint8_t>(r.U8());
                    line += " " + std::to_string(type) + " " + std::to_string(r.I32());
                    for (uint32_t k = 0; k < EffectTailBytes(type); ++k) {
                        line += " " + std::to_string(r.U8());
                    }
                    break;
                }
                case SceOperand::Select: {
                    const uint32_t count = r.U8();
                    line += " " + std::to_string(count);
                    for (uint32_t k = 0; k < count; ++k) {
                        // Two options with ids 0 and 1 and texts a and b print as 2 #0 T:a #1 T:b.
                        line += " #" + std::to_string(r.I32());
                        text(line);
                    }
                    break;
                }
            }
        }
        out += line + "\n";
    }
    return out;
}
