/*
 * Gives each test a clean set of globals, feeds the engine either source text or a hand-made
 * image, and reads back what it logged. Source goes through SjisCrLf into the program folder and
 * is compiled there by LoadOrCompile; bytes from ImageBuilder are scrambled to the same base name
 * and loaded without a compile. Both paths end in the global g_SceMain, so a later load in one
 * test replaces the earlier one. FindOpcode then locates instructions by walking the compiled
 * stream with the operand schema.
 */
#include "scenario/interpreter/testing/sce_run_fixture.h"

#include <algorithm>
#include <filesystem>

#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "platform/text/cp932.h"
#include "platform/win/win_control.h"
#include "scenario/compiled_scenario.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/entry/services.h"
#include "system/main/rq_sys_main.h"

namespace {

// Little-endian read of up to four bytes. Bytes past the end count as zero, so a short or empty
// image gives a small number instead of an out-of-range access.
uint32_t Le(const std::vector<uint8_t>& b, uint32_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes && at + i < b.size(); ++i) {
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    }
    return v;
}

// Bytes of one operand at `at` (test-side walk, for locating instructions).
uint32_t OperandBytes(const std::vector<uint8_t>& b, uint32_t at, SceOperand o) {
    // A flag operand is its kind byte and a 16-bit number, 3 bytes; any other kind is followed by
    // four bytes, making 5.
    auto value = [&](uint32_t p) {
        const uint8_t kind = p < b.size() ? b[p] : 0;
        return (kind == OPND_LOCAL_FLAG || kind == OPND_GLOBAL_FLAG) ? 3u : 5u;
    };
    switch (o) {
        case SceOperand::U8:
            return 1;
        case SceOperand::I16:
            return 2;
        case SceOperand::I32:
        case SceOperand::Text:
        case SceOperand::Jump:
            return 4;
        case SceOperand::F64:
            return 8;
        case SceOperand::Value:
            return value(at);
        case SceOperand::Target:
            return 3;
        case SceOperand::String: {
            uint32_t n = 0;
            while (at + n < b.size() && b[at + n] != 0) {
                ++n;
            }
            // The terminator belongs to the operand: "abc" takes 4 bytes and an empty string takes
            // 1.
            return n + 1;
        }
        case SceOperand::FlagCmp:
            // Three bytes of target, a value of 3 or 5 bytes, then four more: 10 bytes when
            // comparing with a flag, 12 otherwise.
            return 3 + value(at + 3) + 4;
        case SceOperand::Effect:
            // The first byte is the effect type, and it decides how many bytes follow the five
            // fixed ones.
            return 5 + EffectTailBytes(at < b.size() ? b[at] : 0);
        case SceOperand::Select:
            // A count byte, then eight bytes per option, so three options take 25 bytes.
            return 1 + 8u * (at < b.size() ? b[at] : 0);
    }
    return 0;
}

}  // namespace

ImageBuilder& ImageBuilder::U8(uint8_t v) {
    stream_.push_back(v);
    return *this;
}

ImageBuilder& ImageBuilder::U16(uint16_t v) {
    stream_.push_back(static_cast<uint8_t>(v));
    stream_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

ImageBuilder& ImageBuilder::I32(int32_t v) {
    for (int i = 0; i < 4; ++i) {
        stream_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    return *this;
}

ImageBuilder& ImageBuilder::Bytes(std::initializer_list<uint8_t> bytes) {
    stream_.insert(stream_.end(), bytes);
    return *this;
}

// Takes the offsets that Here() returns, which include the 8-byte header that stream_ lacks. All
// four bytes must have been written already, as nothing here grows the stream or checks the range.
void ImageBuilder::PatchI32(uint32_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        stream_[at - 8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
}

std::vector<uint8_t> ImageBuilder::Build(
    const std::vector<std::string>& texts,
    const std::vector<std::pair<std::string, int32_t>>& labels) const {
    // The header's eight bytes are reserved now and filled at the end, since the table offsets are
    // known only once the parts before them are laid down. With a 3-byte stream and no labels or
    // texts, the label table starts at 11, the text table at 12, and the image is 13 bytes long.
    std::vector<uint8_t> image(8 + stream_.size());
    std::copy(stream_.begin(), stream_.end(), image.begin() + 8);
    const uint32_t labelAt = static_cast<uint32_t>(image.size());
    for (const auto& [name, offset] : labels) {
        image.insert(image.end(), name.begin(), name.end());
        image.push_back(0);
        for (int i = 0; i < 4; ++i) {
            image.push_back(static_cast<uint8_t>(static_cast<uint32_t>(offset) >> (8 * i)));
        }
    }
    // An empty name ends the label table, so a label with an empty name would cut it short.
    image.push_back(0);
    const uint32_t textAt = static_cast<uint32_t>(image.size());
    for (const std::string& t : texts) {
        image.insert(image.end(), t.begin(), t.end());
        image.push_back(0);
    }
    image.push_back(0);
    for (int i = 0; i < 4; ++i) {
        image[i] = static_cast<uint8_t>(labelAt >> (8 * i));
        image[4 + i] = static_cast<uint8_t>(textAt >> (8 * i));
    }
    return image;
}

void SceRunFixture::SetUp() {
    // Headless mode comes first, and the recorded boxes are cleared so that a test sees only its
    // own.
    plat::WinSetHeadless(true);
    plat::WinClearRecordedMessageBoxes();
    std::filesystem::create_directories(folders_.Exe("cg"));
    ResetServices();
    // A game under way, as the title's new game leaves the current record.
    g_SysSave.ResetCurrent();
    // The interpreter talks to the play screen only: a recording one stands in for it.
    g_SysMain.SetStage(STAGE_PLAY, &play_);
}

void SceRunFixture::TearDown() {
    // The base class calls this before the members are destroyed, so play_, registered by address
    // in SetUp, still exists during the reset.
    ResetServices();
}

std::string SceRunFixture::SjisCrLf(std::string_view utf8) {
    std::string crlf;
    // Going byte by byte is sound because no part of a multi-byte UTF-8 character equals a
    // newline. A carriage return already in the input stays, so CR LF would become CR CR LF.
    for (char c : utf8) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    std::string out;
    // A failed conversion marks the test as failed but does not stop it; the caller still gets
    // whatever is in out.
    EXPECT_TRUE(plat::Utf8ToCp932(crlf, out));
    return out;
}

int SceRunFixture::CompileAndLoad(std::string_view utf8) {
    WriteWholeFile(folders_.Exe("mira_sce.txt"), SjisCrLf(utf8));
    return g_SceMain.LoadOrCompile("mira_sce", 3);
}

void SceRunFixture::PutScrambledImage(const std::string& path, const std::vector<uint8_t>& plain) {
    GFileBin in;
    in.Alloc(static_cast<uint32_t>(plain.size()));
    // An empty vector may have a null data pointer, so nothing is copied from it.
    if (!plain.empty()) {
        in.PutBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    }
    GFileBin out;
    GSecretFile secret;
    if (secret.Scramble(&in, &out) == FILE_OK) {
        WriteWholeFile(
            path, std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetBufferSize()));
    } else {
        // When scrambling fails, an empty file is written, so no image from an earlier call stays
        // behind at this path.
        WriteWholeFile(path, std::vector<uint8_t>{});
    }
}

int SceRunFixture::LoadPlainImage(const std::vector<uint8_t>& plain) {
    PutScrambledImage(folders_.Exe("mira_sce.dat"), plain);
    // Mode 0 does not compile, so a source left in the folder cannot overwrite the image just
    // written.
    return g_SceMain.LoadOrCompile("mira_sce", 0);
}

std::string SceRunFixture::Log() const {
    const std::vector<uint8_t> bytes = ReadWholeFile(folders_.Cwd("compile.log"));
    std::string utf8;
    plat::Cp932ToUtf8(std::string(bytes.begin(), bytes.end()), utf8);
    return utf8;
}

int SceRunFixture::LogLines() const {
    // Message lines only: the header and the blank lines around it are not counted.
    int n = 0;
    size_t start = 0;
    const std::string log = Log();
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        const std::string line = log.substr(start, end - start);
        // A line holding only a carriage return is blank, and one starting with "***" is part of
        // the header. "*** x", a blank line and "bad" therefore count as 1.
        if (line.find_first_not_of("\r") != std::string::npos && line.rfind("***", 0) != 0) {
            ++n;
        }
        // A last line without a newline is still counted: end is then the log's size, and this
        // step ends the loop.
        start = end + 1;
    }
    return n;
}

void SceRunFixture::ClearLog() const {
    // Removing a file that is not there is no error, so this can be called before anything has
    // been logged.
    std::filesystem::remove(folders_.Cwd("compile.log"));
}

uint32_t SceRunFixture::FindOpcode(uint8_t opcode, uint32_t from) const {
    const auto span = g_SceMain.GetLastImage();
    const std::vector<uint8_t> image(span.begin(), span.end());
    const uint32_t end = Le(image, 0, 4);
    // The walk starts at the first instruction even when from is larger, because only stepping
    // over whole instructions keeps it aligned; starting in the middle could take an operand byte
    // for an opcode. With no compiled image, end is 0 and the result is 0, which no real
    // instruction can have.
    uint32_t at = 8;
    while (at < end) {
        const uint8_t op = image[at];
        if (op == opcode && at >= from) {
            return at;
        }
        uint32_t next = at + 1;
        const SceSchemaEntry& entry = kSceSchema[op];
        for (uint8_t i = 0; i < entry.count; ++i) {
            // Operands have to be measured in order, since each one's start depends on the length
            // of those before it.
            next += OperandBytes(image, next, entry.operands[i]);
        }
        at = next;
    }
    return 0;
}
