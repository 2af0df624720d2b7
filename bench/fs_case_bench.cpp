// Opening a file of a 5,000-file folder by its exact name and by the name in another case, as a
// scene load opens pictures spelled as the scenario spells them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/file_api.h"

namespace {

constexpr int kFiles = 5000;

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/velmora_fs_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream(root_ + "/Picture" + std::to_string(i) + ".PNG") << "x";
        }
    }
    ~Folder() { std::filesystem::remove_all(root_); }
    // The Windows form of a file of the folder.
    std::string Windows(const std::string& name) const { return root_ + "/" + name; }

private:
    std::string root_;
};

const Folder& TheFolder() {
    static const Folder folder;
    return folder;
}

void Open(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        plat::HANDLE file = plat::CreateFileA(path.c_str(), plat::GENERIC_READ, 0, nullptr,
                                              plat::OPEN_EXISTING, 0, nullptr);
        if (file == plat::INVALID_HANDLE_VALUE) {
            state.SkipWithError("the file did not open");
            return;
        }
        plat::CloseHandle(file);
    }
}

void BM_ExactName(benchmark::State& state) {
    Open(state, TheFolder().Windows("Picture2500.PNG"));
}

void BM_NameInAnotherCase(benchmark::State& state) {
    Open(state, TheFolder().Windows("picture2500.png"));
}

BENCHMARK(BM_ExactName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameInAnotherCase)->Unit(benchmark::kMicrosecond);

}  // namespace
