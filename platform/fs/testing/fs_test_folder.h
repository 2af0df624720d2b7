// A temporary folder for the file-layer tests, removed with everything in it.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

class TestFolder {
public:
    TestFolder() {
        char pattern[] = "/tmp/velmora_fs_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            root_ = std::filesystem::canonical(pattern).string();
        }
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& Root() const { return root_; }
    // The root as a Windows path: "\tmp\velmora_fs_ab12\".
    std::string Windows() const {
        std::string path = root_ + "/";
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return path;
    }
    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = root_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(root_ + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(root_ + "/" + relative);
    }

private:
    std::string root_;
};

// Lowers the largest file this process may write, for the duration of a scope, so that a write
// fails as on a full disk, even for root (unlike permissions). The signal such a write raises
// is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldSignal_ = SIG_DFL;
};
