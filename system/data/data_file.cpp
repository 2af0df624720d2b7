/*
 * Saves and loads the program's scrambled data files. A write scrambles the plain bytes, begins a
 * whole-file save and finishes it either at once or on a thread, with Wait collecting the outcome.
 * A read checks the size before unscrambling and sorts the result into missing, damaged or good,
 * renaming files whose content is wrong. One writer holds a single save at a time, so each new
 * Write waits for the one before it. At start-up the leftovers of interrupted saves are removed by
 * file name.
 */
#include "system/data/data_file.h"

#include <cctype>
#include <string_view>

#include "base/file/g_secret.h"
#include "base/file/scrambled_header.h"
#include "platform/core/debug_out.h"
#include "platform/fs/file_api.h"
#include "system/main/rq_sys_main.h"

namespace {

void LogLine(const std::string& line) {
    plat::OutputDebugStringA((line + "\n").c_str());
}

void LogProblem(const char* fileName, const char* what, int code) {
    LogLine(std::string(fileName) + ": " + what + " (" + std::to_string(code) + ")");
}

void LogWriteFailure(const char* fileName, bool existedBefore, int code) {
    LogProblem(fileName,
               existedBefore ? "write failed, previous file kept"
                             : "write failed, no file written (there was none before)",
               code);
}

// Only the answer of the path lookup counts; the resolved path is dropped.
bool FileExists(const std::string& path) {
    std::string ignored;
    return plat::ResolvePath(path.c_str(), plat::PathUse::Existing, ignored);
}

// Keeps a damaged file for the player or a tool to recover from. When even the rename fails
// the file stays where it is; the next save then replaces it, as it would have before.
void KeepAside(const char* fileName, const char* why, int code) {
    const std::string path = DataFilePath(fileName);
    const std::string aside = path + ".bad";
    // An earlier .bad copy of the same file is replaced, so just the latest damaged one is kept.
    const bool moved =
        plat::MoveFileExA(path.c_str(), aside.c_str(), plat::MOVEFILE_REPLACE_EXISTING) != 0;
    const std::string line =
        std::string(fileName) + ": " + why + " (" + std::to_string(code) + "); " +
        (moved ? "kept as " + std::string(fileName) + ".bad, the program goes on without it"
               : "could not be renamed, the next save replaces it");
    LogLine(line);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter because std::tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The whole files the program saves into its own folder; the compiled data land there too when
// the program folder is the current folder.
bool IsProgramFolderFile(std::string_view name) {
    for (std::string_view ours : {"mira_save.dat", "mira_system.dat", "DebugWindowSetting.ini",
                                  "mira_sce.dat", "rqdebug.bin", "mira_define.dat"}) {
        if (EqualsNoCase(name, ours)) {
            return true;
        }
    }
    return false;
}

// "pSaveThumb000.png" to "pSaveThumb499.png" (any three digits) and "pSaveThumbChange.png".
bool IsThumbnailFile(std::string_view name) {
    constexpr std::string_view kStem = "pSaveThumb";
    constexpr std::string_view kPng = ".png";
    // The length test keeps stem and extension from overlapping and the subtraction below from
    // wrapping. "pSaveThumb042.png" has 17 characters, less 10 and 4, which leaves the three
    // digits.
    if (name.size() < kStem.size() + kPng.size() ||
        !EqualsNoCase(name.substr(0, kStem.size()), kStem) ||
        !EqualsNoCase(name.substr(name.size() - kPng.size()), kPng)) {
        return false;
    }
    const std::string_view middle =
        name.substr(kStem.size(), name.size() - kStem.size() - kPng.size());
    if (EqualsNoCase(middle, "Change")) {
        return true;
    }
    return middle.size() == 3 && std::isdigit(static_cast<unsigned char>(middle[0])) &&
           std::isdigit(static_cast<unsigned char>(middle[1])) &&
           std::isdigit(static_cast<unsigned char>(middle[2]));
}

bool Scramble(const char* fileName, std::span<const uint8_t> plain,
              std::vector<uint8_t>& scrambled) {
    // Room for the header in front of the data; ReadDataFile expects exactly this sum as the file
    // size.
    scrambled.resize(plain.size() + ScrambledHeader::kSize);
    GSecret secret;
    uint32_t written = 0;
    const FileResult r = secret.ScrambleBuffer(plain, scrambled, &written);
    if (r != FILE_OK) {
        LogProblem(fileName, "scramble failed", r);
        return false;
    }
    return true;
}

}  // namespace

std::string DataFilePath(const char* fileName) {
    return std::string(g_SysMain.GetExeDir()) + fileName;
}

bool WriteDataFile(const char* fileName, std::span<const uint8_t> plain) {
    DataFileWriter writer(fileName);
    return writer.Write(plain, false);
}

DataFileRead ReadDataFile(const char* fileName, uint32_t expectedBytes, GFileMem& plain) {
    const std::string path = DataFilePath(fileName);
    const uint32_t fileBytes = expectedBytes + ScrambledHeader::kSize;
    FileResult r = plain.LoadFromFileUpTo(path.c_str(), fileBytes);
    // A file that exists but cannot be opened is not missing: it falls through to the unreadable
    // case below.
    if (r == FILE_OPEN_FAILED && !FileExists(path)) {
        return DataFileRead::Missing;
    }
    // Too large (never read), empty, or short: the size alone says the file is damaged.
    if (r == FILE_TOO_LARGE || r == FILE_NULL_ARGUMENT ||
        (r == FILE_OK && plain.GetBufferSize() != fileBytes)) {
        // Taken before Free while the buffer still has its size: the log shows the byte count of a
        // loaded file, otherwise the result code.
        const int shown = r == FILE_OK ? static_cast<int>(plain.GetBufferSize()) : r;
        plain.Free();
        KeepAside(fileName, "wrong size, not read", shown);
        return DataFileRead::Damaged;
    }
    if (r != FILE_OK) {
        // A failed read says nothing about the content, so the file is not renamed.
        plain.Free();
        LogProblem(fileName, "unreadable, left as it is", r);
        return DataFileRead::Damaged;
    }
    GSecretFile secret;
    r = secret.UnscrambleInPlace(&plain);
    if (r != FILE_OK) {
        KeepAside(fileName, "not a data file of this program", r);
        return DataFileRead::Damaged;
    }
    return DataFileRead::Ok;
}

void RemoveLeftoverSaveFiles() {
    const std::string folder = g_SysMain.GetExeDir();
    const int removed = plat::RemoveSaveLeftovers(folder.c_str(), IsProgramFolderFile) +
                        plat::RemoveSaveLeftovers((folder + "cg\\").c_str(), IsThumbnailFile);
    if (removed > 0) {
        LogLine("start-up: removed " + std::to_string(removed) +
                " temporary file(s) left by interrupted saves");
    }
}

// True for a background save means only that it has begun; its outcome comes from the next Wait. A
// scramble failure returns before the file on disk is touched.
bool DataFileWriter::Write(std::span<const uint8_t> plain, bool background) {
    // The earlier thread uses the same buffer and pending save, and assigning over a joinable
    // std::thread would end the program.
    Wait();
    if (!Scramble(fileName_, plain, scrambled_)) {
        ReleaseScrambled();
        return false;
    }
    const std::string path = DataFilePath(fileName_);
    // Asked before the save begins, since the answer is wanted later for the failure message.
    existedBefore_ = FileExists(path);
    const plat::SaveResult begun = plat::BeginWholeFileSave(
        path.c_str(), scrambled_.data(), static_cast<plat::DWORD>(scrambled_.size()), pending_);
    if (begun != plat::SaveResult::Ok) {
        LogWriteFailure(fileName_, existedBefore_,
                        begun == plat::SaveResult::OpenFailed ? FILE_OPEN_FAILED : FILE_IO_FAILED);
        ReleaseScrambled();
        return false;
    }
    finishing_ = true;
    if (background) {
        threadDone_.store(false, std::memory_order_relaxed);
        // The thread works on this object's members, so the object must stay in place until Wait
        // has joined it.
        finisher_ = std::thread([this] {
            finishedOk_ = FinishWholeFileSave(pending_) == plat::SaveResult::Ok;
            ReleaseScrambled();
            // Stored last with release order, so whoever reads true with acquire order also sees
            // the result and the freed buffer.
            threadDone_.store(true, std::memory_order_release);
        });
        return true;
    }
    finishedOk_ = FinishWholeFileSave(pending_) == plat::SaveResult::Ok;
    ReleaseScrambled();
    return Wait();
}

// Nothing reads the scrambled bytes once their save has finished, and the save file's are as
// large as its plain image: kept, they would hold the file a second time until the next save.
void DataFileWriter::ReleaseScrambled() {
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<uint8_t>().swap(scrambled_);
}

// Reports each save once: after a failure has been logged and returned, a second call finds
// nothing pending and returns true.
bool DataFileWriter::Wait() {
    if (!finishing_) {
        return true;
    }
    // The join must come before finishedOk_ is read, as the thread writes it. A foreground save
    // has no thread to join.
    if (finisher_.joinable()) {
        finisher_.join();
    }
    finishing_ = false;
    if (!finishedOk_) {
        LogWriteFailure(fileName_, existedBefore_, FILE_IO_FAILED);
    }
    return finishedOk_;
}
