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

void LogDataProblem(const std::string& what) {
    plat::OutputDebugStringA((what + "\n").c_str());
}

int32_t I32At(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// The NUL-terminated string at `at` when its NUL lies before `end`.
bool StringBefore(const uint8_t* image, uint32_t at, uint32_t end, std::string& out) {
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

int RQSceMain::LoadOrCompile(const char* baseName, int launchMode) {
    plat::DeleteFileA("compile.log");
    m_compileLogOpened = false;  // the next line starts a new log with its header
    m_compileRan = false;
    m_compileSucceeded = false;
    m_debugFlag = 0;
    m_debugRecords.clear();
    m_debugByAfter.clear();
    m_sourceLines.clear();
    if (baseName == nullptr) {
        return 0;
    }
    const std::string exeDir = g_SysMain.GetExeDir();
    const std::string sourcePath = exeDir + baseName + ".txt";
    std::string imagePath = exeDir + baseName + ".dat";

    const bool sourceLoaded = m_sourceReader.Load(sourcePath.c_str()) == FILE_OK;
    if (launchMode == LAUNCH_COMPILE_AND_QUIT) {
        if (sourceLoaded) {
            m_compileRan = true;
            m_compileSucceeded = Compile(baseName) == 1;
        }
        return 0;
    }
    if (sourceLoaded && launchMode == LAUNCH_COMPILE_AND_RUN) {
        m_compileRan = true;
        m_compileSucceeded = Compile(baseName) == 1;
        if (!m_compileSucceeded) {
            return 0;
        }
        // Run what was just compiled, not a stale image of the program folder.
        imagePath = GetOutputFolder() + baseName + ".dat";
    }

    if (!LoadImage(imagePath)) {
        return 0;
    }

    m_debugFlag =
        (launchMode == LAUNCH_FLAG_WINDOW || launchMode == LAUNCH_SCENARIO_WINDOW ||
         launchMode == LAUNCH_FLAG_AND_SCENARIO_WINDOWS || launchMode == LAUNCH_ALL_WINDOWS)
            ? 1
            : 0;
    if (m_debugFlag) {
        LoadDebugRecords(exeDir + "rqdebug.bin");
        LoadSourceLines(sourcePath);
    }
    return 1;
}

bool RQSceMain::LoadImage(const std::string& imagePath) {
    ClearTables();
    // Loaded and unscrambled in one buffer: an image can be tens of megabytes.
    FileResult r =
        m_code.LoadFromFileUpTo(imagePath.c_str(), kSceMaxImageBytes + ScrambledHeader::kSize);
    if (r != FILE_OK) {
        LogDataProblem(imagePath + ": cannot be read (" + std::to_string(r) + ")");
        ClearTables();
        return false;
    }
    GSecretFile secret;
    r = secret.UnscrambleInPlace(&m_code);
    if (r != FILE_OK) {
        LogDataProblem(imagePath + ": not a scenario image of this program (" + std::to_string(r) +
                       ")");
        ClearTables();
        return false;
    }
    if (!ParseTables()) {
        LogDataProblem(imagePath + ": its label or text table lies outside the image");
        ClearTables();
        return false;
    }
    return true;
}

void RQSceMain::ClearTables() {
    m_code.Free();
    m_streamEnd = 0;
    m_labelNames.clear();
    m_labelOffsets.clear();
    m_texts.clear();
    m_haltAnnounced = false;
    m_runawayAnnounced = false;  // a new scenario may say so again
}

bool RQSceMain::ParseTables() {
    m_labelNames.clear();
    m_labelOffsets.clear();
    m_texts.clear();
    m_streamEnd = 0;
    const uint32_t size = m_code.GetBufferSize();
    const uint8_t* image = m_code.GetBuffer();
    // The smallest image is OP_END with two empty tables: 11 bytes.
    if (image == nullptr || size < 11) {
        return false;
    }
    const int64_t labelAt = I32At(image + kSceLabelTableOffsetAt);
    const int64_t textAt = I32At(image + kSceTextTableOffsetAt);
    if (!(kSceFirstOpcode < labelAt && labelAt < textAt && textAt < size)) {
        return false;
    }
    const uint32_t labelEnd = static_cast<uint32_t>(textAt);
    uint32_t at = static_cast<uint32_t>(labelAt);
    std::string name;
    while (static_cast<int32_t>(m_labelNames.size()) < kSceMaxLabels) {
        if (!StringBefore(image, at, labelEnd, name)) {
            return false;
        }
        if (name.empty()) {
            break;
        }
        at += static_cast<uint32_t>(name.size()) + 1;
        if (at > labelEnd || labelEnd - at < 4) {
            return false;
        }
        m_labelNames.push_back(name);
        m_labelOffsets.push_back(I32At(image + at));
        at += 4;
    }
    at = static_cast<uint32_t>(textAt);
    std::string text;
    while (static_cast<int32_t>(m_texts.size()) < kSceMaxTexts) {
        if (!StringBefore(image, at, size, text)) {
            return false;
        }
        if (text.empty()) {
            break;
        }
        at += static_cast<uint32_t>(text.size()) + 1;
        m_texts.push_back(text);
    }
    m_streamEnd = static_cast<uint32_t>(labelAt);
    m_haltAnnounced = false;
    m_code.Seek(kSceFirstOpcode);
    return true;
}

void RQSceMain::LoadDebugRecords(const std::string& path) {
    m_debugRecords.clear();
    m_debugByAfter.clear();
    GFileBin buffer;
    if (buffer.LoadFromFileUpTo(path.c_str(), kSceMaxDebugBytes, GFileMem::Oversize::ReadPrefix) !=
        FILE_OK) {
        return;
    }
    // A partial last record (a truncated file) is left out.
    const uint32_t whole = buffer.GetBufferSize() / kDebugLineRecordSize;
    const uint32_t count = std::min<uint32_t>(whole, kSceMaxDebugRecords);
    m_debugRecords.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        m_debugRecords.push_back(ReadDebugLineRecord(
            std::span<const uint8_t, 16>(buffer.GetBuffer() + i * kDebugLineRecordSize, 16)));
    }
    // Index of the first record per offset, up to the first empty record, for the line display.
    for (uint32_t i = 0; i < count && m_debugRecords[i].after != 0; ++i) {
        m_debugByAfter.emplace_back(m_debugRecords[i].after, static_cast<int32_t>(i));
    }
    std::stable_sort(m_debugByAfter.begin(), m_debugByAfter.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void RQSceMain::LoadSourceLines(const std::string& path) {
    m_sourceLines.clear();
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
        if (static_cast<int32_t>(m_sourceLines.size()) == kSceMaxDebugRecords) {
            plat::MessageBoxA(g_SysMain.GetWindowHandle(), sce_run_text::kSourceLinesFull,
                              sce_run_text::kSystemCaption, plat::MB_OK);
            break;
        }
        const void* lf = std::memchr(text + start, '\n', size - start);
        const uint32_t end = lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - text) : size;
        m_sourceLines.push_back(std::to_string(m_sourceLines.size() + 1) + " " +
                                std::string(text + start, end - start));
        start = end + 1;
    }
}

const char* RQSceMain::GetLabelName(int32_t index) const {
    return index >= 0 && index < GetLabelCount() ? m_labelNames[index].c_str() : nullptr;
}

int32_t RQSceMain::GetLabelOffset(int32_t index) const {
    return index >= 0 && index < GetLabelCount() ? m_labelOffsets[index] : 0;
}

const char* RQSceMain::GetText(int32_t index) const {
    if (index == kSceEmptyText) {
        return "";
    }
    return index >= 0 && index < GetTextCount() ? m_texts[index].c_str() : nullptr;
}

const char* RQSceMain::GetSourceLine(int32_t index) const {
    return index >= 0 && index < GetSourceLineCount() ? m_sourceLines[index].c_str() : nullptr;
}
