// The cost of one SaveToSlot to the main thread, with every step of it on its own, on the disk of
// the folder the benchmark runs in (a temporary folder is made there; VELMORA_BENCH_DIR chooses
// another). Goal: at most 16 ms of main-thread time per save with background writes on.
//
// With background writes the flush and the rename run on a thread; the benchmark waits for them
// outside the timed region before each save, as a player's saves are seconds apart.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file/g_secret.h"
#include "platform/core/crt_rand.h"
#include "platform/core/program.h"
#include "platform/fs/path.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_save.h"

namespace {

class BenchFolder {
public:
    BenchFolder() {
        const char* base = getenv("VELMORA_BENCH_DIR");
        std::string pattern = std::string(base != nullptr ? base : ".") + "/save_bench_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) {
            root_ = std::filesystem::absolute(name.data()).string();
        }
        plat::SetProgramFolder(root_ + "/");
    }
    ~BenchFolder() {
        g_SysSave.FinishWrite();
        plat::SetProgramFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string Windows(const std::string& name) const {
        std::string path = root_ + "/" + name;
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return path;
    }

private:
    std::string root_;
};

// Every slot in use with a game in it, so no byte is a trivially zero page.
void FillSlots() {
    SaveRecord& current = *g_SysSave.GetCurrentRecord();
    g_SysSave.ResetCurrent();
    for (int i = 0; i < kSaveSlotCount; ++i) {
        current.localFlags[static_cast<size_t>(i) % kLocalFlagCount] = i * 7919;
        std::snprintf(current.comment.data(), current.comment.size(), "slot %d", i);
        g_SysSave.GetSlotRecords()[i] = current;
        g_SysSave.GetSlotRecords()[i].used = 1;
    }
}

void SaveToSlot(benchmark::State& state, bool background) {
    BenchFolder folder;
    FillSlots();
    g_SysSave.SetBackgroundWrites(background);
    g_SysSave.WriteFile();
    int slot = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_SysSave.FinishWrite();
        state.ResumeTiming();
        if (!g_SysSave.SaveToSlot(slot)) {
            state.SkipWithError("save failed");
            break;
        }
        slot = (slot + 1) % 100;
    }
    g_SysSave.FinishWrite();
    g_SysSave.SetBackgroundWrites(false);
}

void BM_SaveToSlot(benchmark::State& state) {
    SaveToSlot(state, false);
}

void BM_SaveToSlotBackground(benchmark::State& state) {
    SaveToSlot(state, true);
}

// The steps of a save, each alone.
void BM_EncodeAllSlots(benchmark::State& state) {
    FillSlots();
    std::vector<uint8_t> plain(kSaveFileBytes);
    for (auto _ : state) {
        for (int i = 0; i < kSaveSlotCount; ++i) {
            EncodeSaveRecord(g_SysSave.GetSlotRecords()[i],
                             std::span<uint8_t, kSaveRecordBytes>(
                                 plain.data() + size_t{kSaveRecordBytes} * i, kSaveRecordBytes));
        }
        benchmark::DoNotOptimize(plain.data());
    }
}

void BM_EncodeOneSlot(benchmark::State& state) {
    FillSlots();
    std::vector<uint8_t> plain(kSaveRecordBytes);
    for (auto _ : state) {
        EncodeSaveRecord(g_SysSave.GetSlotRecords()[7],
                         std::span<uint8_t, kSaveRecordBytes>(plain.data(), kSaveRecordBytes));
        benchmark::DoNotOptimize(plain.data());
    }
}

void BM_ScrambleIntoWriteBuffer(benchmark::State& state) {
    std::vector<uint8_t> plain(kSaveFileBytes, 0x5A);
    std::vector<uint8_t> out(kSaveFileBytes + 20);
    GSecret secret;
    uint32_t written = 0;
    for (auto _ : state) {
        secret.ScrambleBuffer(plain, out, &written);
        benchmark::DoNotOptimize(out.data());
    }
}

// Creating the temporary and writing the bytes into it: what stays on the main thread.
void BM_WriteTemporary(benchmark::State& state) {
    BenchFolder folder;
    std::vector<uint8_t> bytes(kSaveFileBytes + 20, 0x33);
    const std::string path = folder.Windows("mira_save.dat");
    for (auto _ : state) {
        plat::PendingSave save;
        if (plat::BeginWholeFileSave(path.c_str(), bytes.data(),
                                     static_cast<plat::DWORD>(bytes.size()),
                                     save) != plat::SaveResult::Ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.PauseTiming();
        save = plat::PendingSave{};  // abandoned: the temporary goes
        state.ResumeTiming();
    }
}

// The flush and the rename over the previous file: what the writer thread takes.
void BM_FlushAndRename(benchmark::State& state) {
    BenchFolder folder;
    std::vector<uint8_t> bytes(kSaveFileBytes + 20, 0x44);
    const std::string path = folder.Windows("mira_save.dat");
    plat::SaveWholeFile(path.c_str(), bytes.data(), static_cast<plat::DWORD>(bytes.size()));
    for (auto _ : state) {
        state.PauseTiming();
        plat::PendingSave save;
        plat::BeginWholeFileSave(path.c_str(), bytes.data(), static_cast<plat::DWORD>(bytes.size()),
                                 save);
        state.ResumeTiming();
        if (plat::FinishWholeFileSave(save) != plat::SaveResult::Ok) {
            state.SkipWithError("flush or rename failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_SaveToSlot)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_SaveToSlotBackground)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_EncodeAllSlots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOneSlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrambleIntoWriteBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTemporary)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_FlushAndRename)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
