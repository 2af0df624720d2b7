#include "system/data/data_file.h"

#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "platform/core/debug_out.h"
#include "platform/fs/file_api.h"
#include "system/main/rq_sys_main.h"

namespace {

void LogProblem(const char* fileName, const char* what, int code) {
    std::string line = std::string(fileName) + ": " + what + " (" + std::to_string(code) + ")\n";
    plat::OutputDebugStringA(line.c_str());
}

}  // namespace

std::string DataFilePath(const char* fileName) {
    return std::string(g_SysMain.GetExeDir()) + fileName;
}

bool WriteDataFile(const char* fileName, std::span<const uint8_t> plain) {
    GFileBin plainFile;
    plainFile.Alloc(static_cast<uint32_t>(plain.size()));
    if (plainFile.GetBufferSize() != plain.size()) {
        LogProblem(fileName, "no memory to write", FILE_NO_MEMORY);
        return false;
    }
    plainFile.PutBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    GFileBin scrambled;
    GSecretFile secret;
    FileResult r = secret.Scramble(&plainFile, &scrambled);
    if (r != FILE_OK) {
        LogProblem(fileName, "scramble failed", r);
        return false;
    }
    const std::string path = DataFilePath(fileName);
    r = scrambled.SaveToFile(path.c_str(), scrambled.GetBufferSize());
    if (r != FILE_OK) {
        LogProblem(fileName, "write failed, previous file kept", r);
        return false;
    }
    return true;
}

DataFileRead ReadDataFile(const char* fileName, uint32_t expectedBytes,
                          std::vector<uint8_t>& plain) {
    plain.clear();
    const std::string path = DataFilePath(fileName);
    GFileBin loaded;
    FileResult r = loaded.LoadFromFile(path.c_str());
    if (r == FILE_OPEN_FAILED) {
        return DataFileRead::Missing;
    }
    if (r != FILE_OK) {
        LogProblem(fileName, "unreadable", r);
        return DataFileRead::Damaged;
    }
    GFileBin unscrambled;
    GSecretFile secret;
    r = secret.Unscramble(&loaded, &unscrambled);
    if (r != FILE_OK) {
        LogProblem(fileName, "not a data file of this program", r);
        return DataFileRead::Damaged;
    }
    if (unscrambled.GetBufferSize() != expectedBytes) {
        LogProblem(fileName, "wrong size, ignored", static_cast<int>(unscrambled.GetBufferSize()));
        return DataFileRead::Damaged;
    }
    const uint8_t* bytes = unscrambled.GetBuffer();
    plain.assign(bytes, bytes + expectedBytes);
    return DataFileRead::Ok;
}
