// Compiles a generated 100,000-line scenario headless at CompileLevel 3, writing the image and
// the debug map, and reports lines per second and the image size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/program.h"
#include "platform/text/cp932.h"
#include "platform/win/win_control.h"
#include "scenario/rq_sce_main.h"
#include "system/main/rq_sys_main.h"

namespace {

constexpr int kLines = 100000;

// Within every limit: under 70,000 texts, 6,000 labels and jumps, 300 case options.
std::string MakeScenario() {
    std::string s = "CompileLevel 3\n";
    int lines = 1;
    int label = 0;
    int select = 0;
    for (int block = 0; lines < kLines; ++block) {
        for (int i = 0; i < 60 && lines < kLines; ++i, ++lines) {
            // A pool of 5,000 voices; the 8th byte names one of 20 speakers.
            const int number = (block * 60 + i) % 5000;
            const int speaker = number % 20;
            char voice[16];
            std::snprintf(voice, sizeof(voice), "w%06d%c", number, 'a' + speaker);
            s += std::string(voice) + "話者" + std::to_string(speaker) + "「これは" +
                 std::to_string(lines) + "行目の台詞です」\n";
        }
        for (int i = 0; i < 25 && lines < kLines; ++i, ++lines) {
            // One conditional jump per block, to the label this block defines.
            s += i == 0 && label < 2000
                     ? "FlagCheck f" + std::to_string(i) + " >= 3 L" + std::to_string(label) + "\n"
                     : "FlagAdd f" + std::to_string(i) + " " + std::to_string(block) + "\n";
        }
        if (label < 2000 && lines + 2 < kLines) {
            s += "Goto L" + std::to_string(label) + "\nLabel L" + std::to_string(label) + "\n";
            lines += 2;
            ++label;
        }
        if (block % 2 == 0 && lines + 5 < kLines) {
            s += "if f1 == 1\nCF bg" + std::to_string((block / 2) % 4) + "\nelse\nWait 10\nendif\n";
            lines += 5;
        }
        if (select < 100 && block % 10 == 0 && lines + 11 < kLines) {
            s += "Select\n";
            for (int o = 0; o < 3; ++o) {
                s += "case 選択" + std::to_string(o) + "\nFlagSet f30 " + std::to_string(o) +
                     "\nbreak\n";
            }
            s += "endselect\n";
            lines += 11;
            ++select;
        }
        for (int i = 0; i < 8 && lines < kLines; ++i, ++lines) {
            s += i == 0 ? "// comment\n" : i == 1 ? "\n" : "Sleep " + std::to_string(i * 10) + "\n";
        }
    }
    std::string crlf;
    for (char c : s) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    std::string out;
    plat::Utf8ToCp932(crlf, out);
    return out;
}

void BM_CompileScenario(benchmark::State& state) {
    plat::WinSetHeadless(true);
    namespace fs = std::filesystem;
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
    const std::string source = MakeScenario();
    std::ofstream(root + "game/mira_sce.txt", std::ios::binary) << source;
    plat::SetProgramFolder(root + "game/");
    g_SysMain.OpenArchive();
    g_SceMain.SetOutputFolder(root + "out/");
    const std::string path = root + "game/mira_sce.txt";
    size_t imageSize = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(root + "out/compile.log");
        g_SceMain.GetSourceReader().Load(path.c_str());
        state.ResumeTiming();
        if (g_SceMain.Compile("mira_sce") != 1 || fs::exists(root + "out/compile.log")) {
            std::fprintf(stderr, "the benchmark scenario did not compile cleanly (log in %s)\n",
                         (root + "out/").c_str());
            std::exit(1);
        }
        imageSize = g_SceMain.GetLastImage().size();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["image bytes"] = static_cast<double>(imageSize);
    g_SceMain.SetOutputFolder("");
    plat::SetProgramFolder("");
    fs::remove_all(root);
}

BENCHMARK(BM_CompileScenario)->Unit(benchmark::kMillisecond);

}  // namespace
