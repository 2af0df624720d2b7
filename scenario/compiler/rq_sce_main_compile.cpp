// The compile driver: the token loop with its progress line and message pump, the token reader
// with its quote check, the byte emitter with its debug records, and the end of the compile that
// lays out the tables and writes the two files.
#include <charconv>
#include <cstring>
#include <string>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "platform/gdi/gdi.h"
#include "platform/text/cp932_path.h"
#include "platform/win/win_user.h"
#include "scenario/compiler/sce_compile_state.h"
#include "scenario/compiler/sce_compile_texts.h"
#include "system/main/rq_sys_main.h"

RQSceMain g_SceMain;

namespace {

// Unquoted tokens are not bounded by the language; this is only the reader's scratch size, and a
// longer token is cut by the reader and then refused as an over-long text like any of 1000 bytes.
constexpr size_t kScratchBytes = 65536;

bool IsSeparatorByte(uint8_t b) {
    return b == '\r' || b == '\n' || b == '\t' || b == ' ' || b == ',' || b == 0;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

void WriteDebugLineRecord(const DebugLineRecord& record, std::span<uint8_t, 16> out) {
    const int32_t fields[4] = {record.after, record.lineMinus1, record.line, record.at};
    for (int f = 0; f < 4; ++f) {
        const auto v = static_cast<uint32_t>(fields[f]);
        for (int i = 0; i < 4; ++i) {
            out[f * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
}

DebugLineRecord ReadDebugLineRecord(std::span<const uint8_t, 16> in) {
    int32_t fields[4];
    for (int f = 0; f < 4; ++f) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(in[f * 4 + i]) << (8 * i);
        }
        fields[f] = static_cast<int32_t>(v);
    }
    return DebugLineRecord{fields[0], fields[1], fields[2], fields[3]};
}

RQSceMain::RQSceMain() = default;
RQSceMain::~RQSceMain() = default;

void RQSceMain::SetOutputFolder(std::string_view folder) {
    outputFolder_.assign(folder);
    // As the define compiler's: a separator is added unless the folder ends in one of its own.
    if (!outputFolder_.empty() &&
        plat::FindLastPathSeparator(outputFolder_.c_str()) != &outputFolder_.back()) {
        outputFolder_ += '\\';
    }
}

bool RQSceMain::Fail() {
    compile_->failed = true;
    return false;
}

int RQSceMain::Compile(const char* baseName) {
    if (baseName == nullptr) {
        return 0;
    }
    compile_ = std::make_unique<SceCompileState>(g_SysMain.GetWindowHandle());
    compileLogOpened_ = false;
    SceCompileState& s = *compile_;
    s.code.reserve(1 << 20);
    s.code.assign(kSceFirstOpcode, 0);
    s.debug.reserve(1 << 20);
    s.sourceSize = sourceReader_.GetBufferSize();
    // A text line is some tens of bytes of source, and its texts are never longer than it.
    s.texts.Reserve(s.sourceSize / 32, s.sourceSize);
    scratch_.assign(kScratchBytes, 0);

    bool ok = true;
    std::string token;
    while (sourceReader_.GetCursor() < s.sourceSize) {
        if (!ReadTokenChecked(token, kSceKeywordMax, true)) {
            ok = !s.failed;
            break;
        }
        if (!PumpAfterToken()) {
            ok = false;
            break;
        }
        if (token.empty()) {
            continue;
        }
        const SceKeyword* keyword = FindKeyword(token);
        const bool done = keyword != nullptr ? DispatchKeyword(*keyword) : CompileTextLine(token);
        if (!done || s.failed) {
            ok = false;
            break;
        }
    }
    if (ok && s.inTextSet) {
        std::string line = sce_text::kLogNoTextEnd;
        line += "(Line:" + std::to_string(s.textSetLine + 1) + ")";
        AppendCompileLog(line);
        ok = false;
    }
    ok = ok && FinishCompile(baseName);
    compile_.reset();
    scratch_.clear();
    scratch_.shrink_to_fit();
    return ok ? 1 : 0;
}

bool RQSceMain::PumpAfterToken() {
    // Built on the stack: this runs after every token of the source.
    constexpr size_t kPrefix = sizeof(sce_text::kProgress) - 1;
    char progress[kPrefix + 16];
    std::memcpy(progress, sce_text::kProgress, kPrefix);
    const auto end =
        std::to_chars(progress + kPrefix, progress + sizeof(progress), sourceReader_.GetLine() + 1)
            .ptr;
    plat::TextOutA(compile_->progressDc.Get(), 0, 0, progress, static_cast<int>(end - progress));
    plat::MSG message;
    while (plat::PeekMessageA(&message, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&message);
        plat::DispatchMessageA(&message);
    }
    return g_SysMain.GetStageIndex() != kSceProgramClosing;
}

FileResult RQSceMain::ReadScriptToken(std::string& destination, int maximum, bool warn) {
    destination.clear();
    const uint8_t* buf = sourceReader_.GetBuffer();
    const uint32_t size = sourceReader_.GetBufferSize();
    const uint32_t start = sourceReader_.GetCursor();
    if (buf == nullptr || start >= size) {
        return FILE_END;
    }
    // Look ahead over blanks and line ends (CR LF or a lone LF, both of which the loader
    // accepts) to see whether a quoted token comes.
    uint32_t p = start;
    while (p < size) {
        const uint8_t b = buf[p];
        if (b == ' ' || b == '\t' || b == ',' || b == '\n') {
            ++p;
        } else if (b == '\r' && p + 1 < size && buf[p + 1] == '\n') {
            p += 2;
        } else if (b == '/' && p + 1 < size && (buf[p + 1] == '/' || buf[p + 1] == '*')) {
            // Comments too, so that a quote after a comment is checked like any other.
            const bool line = buf[p + 1] == '/';
            p += 2;
            while (p < size && buf[p] != 0 &&
                   !(line ? buf[p] == '\n' : buf[p] == '*' && p + 1 < size && buf[p + 1] == '/')) {
                ++p;
            }
            p += p < size && buf[p] != 0 ? (line ? 1 : 2) : 0;
        } else {
            break;
        }
    }
    std::span<char> span(scratch_.data(), scratch_.size());
    if (p < size && buf[p] == '"') {
        uint32_t q = p + 1;
        // A line end inside the quotes: the quote was surely left open.
        bool lineEnd = false;
        while (q < size && buf[q] != '"' && buf[q] != 0) {
            if (buf[q] == '\n' || (buf[q] == '\r' && q + 1 < size && buf[q + 1] == '\n')) {
                lineEnd = true;
                break;
            }
            ++q;
        }
        const bool error = lineEnd || (q - p) >= static_cast<uint32_t>(maximum);
        // The line of the quote itself: the blanks and comments before it may span lines.
        int32_t lines = 0;
        for (uint32_t i = start; i <= p; ++i) {
            lines += buf[i] == '\n' ? 1 : 0;
        }
        if (error && warn) {
            std::string line = "(Line:" + std::to_string(sourceReader_.GetLine() + lines + 1) + ")";
            line += sce_text::kLogQuote;
            AppendCompileLog(line);
        }
        if (lineEnd) {
            // The rest of the line is read as an ordinary token starting after the quote.
            sourceReader_.Seek(static_cast<int32_t>(p + 1));
            sourceReader_.SetLine(sourceReader_.GetLine() + lines);
        } else {
            span = span.first(static_cast<size_t>(maximum) + 1);
        }
    }
    const FileResult r = sourceReader_.NextTokenBounded(span);
    if (r == FILE_OK) {
        destination.assign(span.data());
        if (sourceReader_.TokenWasCut()) {
            // Longer than the scratch: surely over every limit, so keep a marker byte past it.
            destination.push_back('\x20');
        }
    }
    return r;
}

bool RQSceMain::LastTokenQuoted() const {
    return sourceReader_.LastTokenWasQuoted();
}

bool RQSceMain::ReadTokenChecked(std::string& destination, int maximum, bool warn) {
    const uint32_t before = sourceReader_.GetCursor();
    const FileResult r = ReadScriptToken(destination, maximum, warn);
    if (r == FILE_OK) {
        return true;
    }
    CheckEndOfSource(before);
    return false;
}

void RQSceMain::CheckEndOfSource(uint32_t from) {
    // The reader ends the text at a NUL byte; anything but blanks after it would be lost silently.
    const uint8_t* buf = sourceReader_.GetBuffer();
    const uint32_t size = compile_->sourceSize;
    if (buf == nullptr || from >= size) {
        return;
    }
    const void* nul = std::memchr(buf + from, 0, size - from);
    if (nul == nullptr) {
        return;
    }
    for (uint32_t i = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - buf); i < size;
         ++i) {
        if (!IsSeparatorByte(buf[i])) {
            AppendLogWithLine(sce_text::kLogNulInSource);
            Fail();
            return;
        }
    }
}

int32_t RQSceMain::ReadNumber() {
    const uint32_t before = sourceReader_.GetCursor();
    const int32_t value = sourceReader_.ReadInt(std::span<char>(scratch_.data(), scratch_.size()));
    if (sourceReader_.GetStatus() == FILE_END) {
        CheckEndOfSource(before);
        return 0;
    }
    return value;
}

void RQSceMain::EmitOpcode(uint8_t byte) {
    compile_->code.push_back(0);
    EmitOpcodeAt(static_cast<uint32_t>(compile_->code.size() - 1), byte);
}

void RQSceMain::EmitOpcodeAt(uint32_t position, uint8_t byte) {
    SceCompileState& s = *compile_;
    s.code[position] = byte;
    const auto at = static_cast<int32_t>(position);
    const int32_t line = sourceReader_.GetLine();
    const DebugLineRecord record{at + 1, line - 1, line + 1, at};
    const size_t n = s.debug.size();
    s.debug.resize(n + kDebugLineRecordSize);
    WriteDebugLineRecord(record, std::span<uint8_t, 16>(s.debug.data() + n, 16));
}

void RQSceMain::EmitRaw8(uint8_t value) {
    compile_->code.push_back(value);
}

void RQSceMain::EmitRaw16(int32_t value) {
    PutLe(compile_->code, static_cast<uint32_t>(value) & 0xFFFFu, 2);
}

void RQSceMain::EmitRaw32(int32_t value) {
    PutLe(compile_->code, static_cast<uint32_t>(value), 4);
}

void RQSceMain::EmitRawF64(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutLe(compile_->code, static_cast<uint32_t>(bits), 4);
    PutLe(compile_->code, static_cast<uint32_t>(bits >> 32), 4);
}

void RQSceMain::PatchRaw32(uint32_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        compile_->code[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint8_t RQSceMain::EmitInt8() {
    const auto value = static_cast<uint8_t>(ReadNumber());
    EmitRaw8(value);
    return value;
}

void RQSceMain::EmitInt16() {
    EmitRaw16(ReadNumber());
}

void RQSceMain::EmitInt32() {
    EmitRaw32(ReadNumber());
}

void RQSceMain::EmitFloat() {
    const uint32_t before = sourceReader_.GetCursor();
    const double value = sourceReader_.ReadFloat(std::span<char>(scratch_.data(), scratch_.size()));
    if (sourceReader_.GetStatus() == FILE_END) {
        CheckEndOfSource(before);
    }
    EmitRawF64(value);
}

bool RQSceMain::FinishCompile(const char* baseName) {
    SceCompileState& s = *compile_;
    EmitOpcode(OP_END);
    PatchRaw32(kSceLabelTableOffsetAt, static_cast<int32_t>(s.code.size()));
    for (const SceCompileState::Label& label : s.labels) {
        s.code.insert(s.code.end(), label.name.begin(), label.name.end());
        s.code.push_back(0);
        EmitRaw32(label.offset);
    }
    s.code.push_back(0);
    PatchRaw32(kSceTextTableOffsetAt, static_cast<int32_t>(s.code.size()));
    const std::span<const char> texts = s.texts.Bytes();
    s.code.insert(s.code.end(), texts.begin(), texts.end());
    s.code.push_back(0);
    if (!ResolveJumps()) {
        return false;
    }
    if (!SaveOutputs(baseName)) {
        return false;
    }
    lastImage_ = std::move(s.code);
    lastDebug_ = std::move(s.debug);
    if (s.compileLevel >= 3) {
        ReportUnusedImages();
    }
    if (s.compileLevel >= 4) {
        ReportUnusedSounds(sce_text::kLogSoundA);
    }
    CloseCompileLog();
    return true;
}

bool RQSceMain::SaveOutputs(const char* baseName) {
    SceCompileState& s = *compile_;
    GFileMem plain;
    plain.Alloc(static_cast<uint32_t>(s.code.size()));
    uint32_t moved = 0;
    if (plain.WriteBytes(s.code.data(), static_cast<uint32_t>(s.code.size()), &moved) != FILE_OK ||
        moved != s.code.size()) {
        return false;
    }
    GFileMem scrambled;
    GSecretFile secret;
    if (secret.Scramble(&plain, &scrambled) != FILE_OK) {
        return false;
    }
    const std::string imagePath = outputFolder_ + baseName + ".dat";
    if (scrambled.SaveToFile(imagePath.c_str(), scrambled.GetBufferSize()) != FILE_OK) {
        return false;
    }
    GFileMem debug;
    debug.Alloc(static_cast<uint32_t>(s.debug.size()));
    if (debug.WriteBytes(s.debug.data(), static_cast<uint32_t>(s.debug.size()), &moved) !=
            FILE_OK ||
        moved != s.debug.size()) {
        return false;
    }
    const std::string debugPath = outputFolder_ + "rqdebug.bin";
    return debug.SaveToFile(debugPath.c_str(), debug.GetBufferSize()) == FILE_OK;
}
