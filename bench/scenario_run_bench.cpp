// What a scenario that never waits costs a frame: one RunUntilYield on a jump to itself runs the
// whole step budget and hands the frame back. Its time over the budget is the step cost the
// budget was chosen from.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file/g_secret.h"
#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "scenario/compiled_scenario.h"
#include "scenario/rq_sce_main.h"

namespace {

void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
}

void BM_RunawayFrame(benchmark::State& state) {
    char pattern[] = "/tmp/velmora_run_bench_XXXXXX";
    const std::string root = mkdtemp(pattern);
    plat::WinSetHeadless(true);
    plat::SetProgramFolder(root + "/");
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(root);
    // Goto 8, End, an empty label table and an empty text table.
    std::vector<uint8_t> plain(16, 0);
    plain[8] = OP_GOTO;
    PutI32(plain, 9, 8);
    plain[13] = OP_END;
    PutI32(plain, kSceLabelTableOffsetAt, 14);
    PutI32(plain, kSceTextTableOffsetAt, 15);
    std::vector<uint8_t> scrambled(plain.size() + 20);
    uint32_t written = 0;
    GSecret secret;
    secret.ScrambleBuffer(plain, scrambled, &written);
    std::ofstream(root + "/mira_sce.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(scrambled.data()),
               static_cast<std::streamsize>(scrambled.size()));
    if (g_SceMain.LoadOrCompile("mira_sce", 0) != 1) {
        state.SkipWithError("image not loaded");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(g_SceMain.RunUntilYield(0, 0));
        }
    }
    std::filesystem::current_path(oldCwd);
    plat::SetProgramFolder("");
    std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_RunawayFrame)->Unit(benchmark::kMillisecond);
