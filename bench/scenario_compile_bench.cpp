// Compiles a generated 100,000-line scenario headless at CompileLevel 3, writing the image and
// the debug map, and reports lines per second and the image size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "scenario/compiler/testing/generated_story.h"
#include "scenario/rq_sce_main.h"
#include "system/main/rq_sys_main.h"

namespace {

constexpr int kLines = 100000;

void BM_CompileScenario(benchmark::State& state) {
    plat::WinSetHeadless(true);
    namespace fs = std::filesystem;
    // mkdtemp replaces the six X's in place, so the name has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/velmora_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = std::string(pattern) + "/";
    fs::create_directories(root + "game/cg");
    fs::create_directories(root + "out");
    for (int i = 0; i < 4; ++i) {
        std::ofstream(root + "game/cg/bg" + std::to_string(i) + ".png") << "x";
    }
    const std::string source = MakeGeneratedStory(kLines);
    std::ofstream(root + "game/mira_sce.txt", std::ios::binary) << source;
    plat::SetProgramFolder(root + "game/");
    g_SysMain.OpenArchive();
    g_SceMain.SetOutputFolder(root + "out/");
    const std::string path = root + "game/mira_sce.txt";
    size_t imageSize = 0;
    for (auto _ : state) {
        // Deleting the old log and reading the source again stay outside the timed region. A log
        // left from an earlier pass would make the check below fail a good compile.
        state.PauseTiming();
        fs::remove(root + "out/compile.log");
        g_SceMain.GetSourceReader().Load(path.c_str());
        state.ResumeTiming();
        // A return of 1 is not enough: a log file left by the compile also counts as failure.
        if (g_SceMain.Compile("mira_sce") != 1 || fs::exists(root + "out/compile.log")) {
            std::fprintf(stderr, "the benchmark scenario did not compile cleanly (log in %s)\n",
                         (root + "out/").c_str());
            // Exiting here skips the remove_all below, so the log named in the message stays on
            // disk to be read.
            std::exit(1);
        }
        imageSize = g_SceMain.GetLastImage().size();
    }
    // The rate is lines times iterations over elapsed time: 10 iterations in 2 s give 100000 * 10
    // / 2 = 500,000 lines/s.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["image bytes"] = static_cast<double>(imageSize);
    // Both folders are process-wide settings, so they are cleared before the directory they point
    // into is deleted.
    g_SceMain.SetOutputFolder("");
    plat::SetProgramFolder("");
    fs::remove_all(root);
}

BENCHMARK(BM_CompileScenario)->Unit(benchmark::kMillisecond);

}  // namespace
