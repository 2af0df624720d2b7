// Test surroundings shared by the data-file and interpreter tests: a temporary program folder
// and current folder, a fixed local time and seed, whole-file helpers, and the file layer's
// FileSizeLimit, which makes writes fail even for root.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/crt_rand.h"
#include "platform/core/local_time.h"
#include "platform/core/program.h"
#include "platform/fs/testing/fs_test_folder.h"

// Changes state of the whole process (current folder, program folder, clock, random seed), so only
// one may be alive at a time: the destructor of a second would reset the program folder and clock
// under the first.
class TestFolders {
public:
    TestFolders() {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/velmora_test_XXXXXX";
        root_ = mkdtemp(pattern);
        std::filesystem::create_directories(root_ / "exe");
        std::filesystem::create_directories(root_ / "cwd");
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "cwd");
        plat::SetProgramFolder((root_ / "exe").string());
        plat::SYSTEMTIME fixed;
        fixed.wYear = 2026;
        fixed.wMonth = 12;
        fixed.wDay = 18;
        fixed.wHour = 10;
        fixed.wMinute = 53;
        fixed.wSecond = 7;
        plat::SetFixedLocalTime(&fixed);
        plat::srand(1);
    }
    ~TestFolders() {
        // Leaves the temporary folder before it is deleted below.
        std::filesystem::current_path(oldCwd_);
        plat::SetProgramFolder("");
        plat::SetFixedLocalTime(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would delete the same folder twice.
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

    std::string Exe(const std::string& name) const { return (root_ / "exe" / name).string(); }
    std::string Cwd(const std::string& name) const { return (root_ / "cwd" / name).string(); }

private:
    std::filesystem::path root_;
    std::filesystem::path oldCwd_;
};

// Gives an empty vector when the size cannot be read, so a missing file looks the same as an empty
// one.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return {};
    }
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

// Truncates first, so a shorter file keeps no tail of the old one.
inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Counts newline characters, so an unterminated last line is left out: "a\nb" gives 1.
inline int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}
