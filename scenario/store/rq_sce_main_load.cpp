// Loading "mira_sce": the launch-mode logic, the checked table parse and the developer modes'
// debug map and numbered source lines.
#include <algorithm>
#include <cstring>

#include "base/file/g_secret.h"
#include "platform/core/debug_out.h"
#include "platform/fs/file_api.h"
#include "scenario/interpreter/sce_run_texts.h"
#include "scenario/rq_sce_main.h"
#include "system/main/launch_mode.h"
#include "system/main/rq_sys_main.h"

namespace {

// Writes one line to the debug output, adding the line break itself, so callers pass the bare
// message.
void LogDataProblem(const std::string& what) {
    plat::OutputDebugStringA((what + "\n").c_str());
}

// Joins four bytes, lowest first, so the value needs no alignment and does not depend on the
// machine's byte order. Widening to unsigned before the shift keeps the top byte out of a sign
// bit: 09 00 00 00 gives 9, FF FF FF FF gives -1.
int32_t I32At(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// The NUL-terminated string at `at` when its NUL lies before `end`.
bool StringBefore(const uint8_t* image, uint32_t at, uint32_t end, std::string& out) {
    // Also keeps the unsigned end - at below from wrapping to a huge search length.
    if (at >= end) {
        return false;
    }
    const void* nul = std::memchr(image + at, 0, end - at);
    if (nul == nullptr) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(image + at),
               static_cast<const uint8_t*>(nul) - (image + at));
    return true;
}

}  // namespace

// Returns 1 when an image is loaded and ready to run, otherwise 0. Compiling without running gives
// 0 even after success, so the caller has to read compileRan_ and compileSucceeded_ to tell that
// from a failure.
int RQSceMain::LoadOrCompile(const char* baseName, int launchMode) {
    plat::DeleteFileA("compile.log");
    compileLogOpened_ = false;  // the next line starts a new log with its header
    // Reset before the null check, so a call without a name cannot leave the results of an earlier
    // start behind.
    compileRan_ = false;
    compileSucceeded_ = false;
    debugFlag_ = 0;
    debugRecords_.clear();
    debugByAfter_.clear();
    sourceLines_.clear();
    if (baseName == nullptr) {
        return 0;
    }
    const std::string exeDir = g_SysMain.GetExeDir();
    const std::string sourcePath = exeDir + baseName + ".txt";
    std::string imagePath = exeDir + baseName + ".dat";

    const bool sourceLoaded = sourceReader_.Load(sourcePath.c_str()) == FILE_OK;
    if (launchMode == LAUNCH_COMPILE_AND_QUIT) {
        if (sourceLoaded) {
            compileRan_ = true;
            compileSucceeded_ = Compile(baseName) == 1;
        }
        return 0;
    }
    // Without a source this mode falls through and runs the image of the program folder.
    if (sourceLoaded && launchMode == LAUNCH_COMPILE_AND_RUN) {
        compileRan_ = true;
        compileSucceeded_ = Compile(baseName) == 1;
        // Stops here so that an older image is not run in place of the source that failed.
        if (!compileSucceeded_) {
            return 0;
        }
        // Run what was just compiled, not a stale image of the program folder.
        imagePath = GetOutputFolder() + baseName + ".dat";
    }

    if (!LoadImage(imagePath)) {
        return 0;
    }

    // Set after the image has loaded; the earlier returns leave it at 0.
    debugFlag_ =
        (launchMode == LAUNCH_FLAG_WINDOW || launchMode == LAUNCH_SCENARIO_WINDOW ||
         launchMode == LAUNCH_FLAG_AND_SCENARIO_WINDOWS || launchMode == LAUNCH_ALL_WINDOWS)
            ? 1
            : 0;
    // Neither file is required: when one cannot be read its table stays empty and the start still
    // succeeds.
    if (debugFlag_) {
        LoadDebugRecords(exeDir + "rqdebug.bin");
        LoadSourceLines(sourcePath);
    }
    return 1;
}

// Reads, unscrambles and parses in that order. Each failure logs one line and clears everything,
// so a refused image leaves neither the previous scenario nor half of the new one.
bool RQSceMain::LoadImage(const std::string& imagePath) {
    ClearTables();
    // Loaded and unscrambled in one buffer: an image can be tens of megabytes.
    FileResult r =
        code_.LoadFromFileUpTo(imagePath.c_str(), kSceMaxImageBytes + ScrambledHeader::kSize);
    if (r != FILE_OK) {
        LogDataProblem(imagePath + ": cannot be read (" + std::to_string(r) + ")");
        ClearTables();
        return false;
    }
    GSecretFile secret;
    r = secret.UnscrambleInPlace(&code_);
    if (r != FILE_OK) {
        LogDataProblem(imagePath + ": not a scenario image of this program (" + std::to_string(r) +
                       ")");
        ClearTables();
        return false;
    }
    if (!ParseTables()) {
        LogDataProblem(imagePath + ": its label or text table lies outside the image");
        // ParseTables may have stored labels or texts before it met the bad entry.
        ClearTables();
        return false;
    }
    return true;
}

// Drops the image and what was parsed from it. Debug records and source lines are left alone;
// LoadOrCompile clears those.
void RQSceMain::ClearTables() {
    code_.Free();
    streamEnd_ = 0;
    labelNames_.clear();
    labelOffsets_.clear();
    texts_.clear();
    haltAnnounced_ = false;
    runawayAnnounced_ = false;  // a new scenario may say so again
}

// Expects two offsets, the opcode stream, the label table and the text table, in that order. In
// the smallest image the opcode is at 8, the labels start at 9 and the texts at 10, each table
// being a single NUL.
bool RQSceMain::ParseTables() {
    labelNames_.clear();
    labelOffsets_.clear();
    texts_.clear();
    streamEnd_ = 0;
    const uint32_t size = code_.GetBufferSize();
    const uint8_t* image = code_.GetBuffer();
    // The smallest image is OP_END with two empty tables: 11 bytes.
    if (image == nullptr || size < 11) {
        return false;
    }
    // Held in 64 bits so that the comparison with the unsigned size stays signed: an offset of -1
    // remains negative and is refused.
    const int64_t labelAt = I32At(image + kSceLabelTableOffsetAt);
    const int64_t textAt = I32At(image + kSceTextTableOffsetAt);
    if (!(kSceFirstOpcode < labelAt && labelAt < textAt && textAt < size)) {
        return false;
    }
    // The text table begins where the labels must end, so a name may not run on into it.
    const uint32_t labelEnd = static_cast<uint32_t>(textAt);
    uint32_t at = static_cast<uint32_t>(labelAt);
    std::string name;
    // An empty name normally ends the table. At the limit, reading stops without an error and
    // further labels are ignored.
    while (static_cast<int32_t>(labelNames_.size()) < kSceMaxLabels) {
        if (!StringBefore(image, at, labelEnd, name)) {
            return false;
        }
        if (name.empty()) {
            break;
        }
        at += static_cast<uint32_t>(name.size()) + 1;
        // The four offset bytes after the name must also lie before the text table. The first test
        // keeps the subtraction from wrapping.
        if (at > labelEnd || labelEnd - at < 4) {
            return false;
        }
        labelNames_.push_back(name);
        labelOffsets_.push_back(I32At(image + at));
        at += 4;
    }
    at = static_cast<uint32_t>(textAt);
    std::string text;
    while (static_cast<int32_t>(texts_.size()) < kSceMaxTexts) {
        if (!StringBefore(image, at, size, text)) {
            return false;
        }
        if (text.empty()) {
            break;
        }
        at += static_cast<uint32_t>(text.size()) + 1;
        texts_.push_back(text);
    }
    // Set last: a refused image keeps a stream end of 0.
    streamEnd_ = static_cast<uint32_t>(labelAt);
    haltAnnounced_ = false;
    code_.Seek(kSceFirstOpcode);
    return true;
}

void RQSceMain::LoadDebugRecords(const std::string& path) {
    debugRecords_.clear();
    debugByAfter_.clear();
    GFileBin buffer;
    // A file above the limit is not refused here; its leading part is used.
    if (buffer.LoadFromFileUpTo(path.c_str(), kSceMaxDebugBytes, GFileMem::Oversize::ReadPrefix) !=
        FILE_OK) {
        return;
    }
    // A partial last record (a truncated file) is left out.
    const uint32_t whole = buffer.GetBufferSize() / kDebugLineRecordSize;
    const uint32_t count = std::min<uint32_t>(whole, kSceMaxDebugRecords);
    debugRecords_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        debugRecords_.push_back(ReadDebugLineRecord(
            std::span<const uint8_t, 16>(buffer.GetBuffer() + i * kDebugLineRecordSize, 16)));
    }
    // Index of the first record per offset, up to the first empty record, for the line display.
    for (uint32_t i = 0; i < count && debugRecords_[i].after != 0; ++i) {
        debugByAfter_.emplace_back(debugRecords_[i].after, static_cast<int32_t>(i));
    }
    // A stable sort keeps records with the same offset in file order, so the earliest one comes
    // first.
    std::stable_sort(debugByAfter_.begin(), debugByAfter_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Stores each line behind its number counted from 1, so index 0 of "a" reads "1 a". A CR before
// the LF stays in the text.
void RQSceMain::LoadSourceLines(const std::string& path) {
    sourceLines_.clear();
    GFileMem file;
    if (file.LoadFromFile(path.c_str()) != FILE_OK) {
        return;
    }
    const char* text = reinterpret_cast<const char*>(file.GetBuffer());
    const uint32_t size = file.GetBufferSize();
    // Every LF ends a line, so blank lines count whether the file ends its lines with CR LF or
    // LF alone; a last line without LF still counts.
    uint32_t start = 0;
    while (start < size) {
        // Checked while text remains, so a file with exactly the maximum number of lines shows no
        // message.
        if (static_cast<int32_t>(sourceLines_.size()) == kSceMaxDebugRecords) {
            plat::MessageBoxA(g_SysMain.GetWindowHandle(), sce_run_text::kSourceLinesFull,
                              sce_run_text::kSystemCaption, plat::MB_OK);
            break;
        }
        const void* lf = std::memchr(text + start, '\n', size - start);
        const uint32_t end = lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - text) : size;
        sourceLines_.push_back(std::to_string(sourceLines_.size() + 1) + " " +
                               std::string(text + start, end - start));
        // Without a final LF, end equals size and this step ends the loop.
        start = end + 1;
    }
}

// The pointer refers to the stored string and is valid until the tables are cleared or loaded
// again.
const char* RQSceMain::GetLabelName(int32_t index) const {
    return index >= 0 && index < GetLabelCount() ? labelNames_[index].c_str() : nullptr;
}

// An index out of range gives 0, which lies before the first opcode.
int32_t RQSceMain::GetLabelOffset(int32_t index) const {
    return index >= 0 && index < GetLabelCount() ? labelOffsets_[index] : 0;
}

const char* RQSceMain::GetText(int32_t index) const {
    // An empty string ends the text table and so cannot be an entry of it; the empty text
    // therefore has an index of its own, tested before the range.
    if (index == kSceEmptyText) {
        return "";
    }
    return index >= 0 && index < GetTextCount() ? texts_[index].c_str() : nullptr;
}

const char* RQSceMain::GetSourceLine(int32_t index) const {
    return index >= 0 && index < GetSourceLineCount() ? sourceLines_[index].c_str() : nullptr;
}
