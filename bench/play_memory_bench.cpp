// play_memory_bench [--window] <demo folder>: the resident memory of a play of route A, played
// three times in one process as tests/e2e/demo/run_a.script plays it (each play on a fresh copy
// of the folder). Per play it prints the peak resident size and the resident size at the logo's
// first page, the title, the first line, the rain scene and the map; then the medians, and what
// the later plays hold at the map beyond the first.
//
// Headless by default. --window plays in a window on the display ($DISPLAY, e.g. under
// xvfb-run), where the device presents every frame through SDL. --breakdown adds, at each
// point, the heap's blocks in use and free and the resident memory by kind of mapping.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_script_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlays = 3;

// Where the script is measured: the step (its word and file) after which each figure is read.
struct Point {
    const char* name;
    std::string_view word;
    std::string_view file;  // empty: the first step of that word
};
constexpr std::array<Point, 5> kPoints = {{
    {"logo", "expect-stage", ""},
    {"title", "shot", "title.png"},
    {"first line", "shot", "first_line.png"},
    {"rain", "shot", "rain.png"},
    {"map", "shot", "map.png"},
}};

// A field of /proc/self/status in kB, -1 when missing.
int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
            return std::atoll(line.c_str() + n + 1);
        }
    }
    return -1;
}

// Starts the peak (VmHWM) again from the current resident size.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct Play {
    double peak = 0;
    std::array<double, kPoints.size()> at{};
    double mapAnon = 0;  // at the map: anonymous memory and mapped files
    double mapFile = 0;
};

double Mb(int64_t kb) {
    return static_cast<double>(kb) / 1024.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void PrintRow(const char* head, double peak, const std::array<double, kPoints.size()>& at) {
    std::printf("%-8s peak %6.1f MB;", head, peak);
    for (size_t i = 0; i < at.size(); ++i) {
        std::printf("%s %s %.1f", i == 0 ? "" : ",", kPoints[i].name, at[i]);
    }
    std::printf(" MB\n");
}

// Where the resident memory is: the heaps' blocks in use and free and the blocks malloc mapped
// for themselves (mallinfo2), and from /proc/self/smaps the main heap, the other anonymous
// mappings by size (neighbouring mappings merge: the pictures' own blocks and the threads'
// heaps are among the large ones) and the mapped files, in MB.
void PrintBreakdown(const char* at) {
    const struct mallinfo2 m = ::mallinfo2();
    double heap = 0, anonSmall = 0, anonLarge = 0, files = 0;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    uint64_t size = 0;
    int kind = 0;  // 0 heap, 1 anonymous small, 2 anonymous large, 3 file
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < 16) {
            const uint64_t lo = std::strtoull(line.c_str(), nullptr, 16);
            const uint64_t hi = std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16);
            size = hi - lo;
            std::istringstream fields(line);
            std::string range, perms, off, dev, inode, name;
            fields >> range >> perms >> off >> dev >> inode;
            std::getline(fields, name);
            const bool anon = inode == "0";
            kind = name.find("[heap]") != std::string::npos ? 0
                   : !anon                                  ? 3
                   : size >= (8u << 20)                     ? 2
                                                            : 1;
        } else if (line.compare(0, 4, "Rss:") == 0) {
            const double mb = Mb(std::atoll(line.c_str() + 4));
            (kind == 0 ? heap : kind == 1 ? anonSmall : kind == 2 ? anonLarge : files) += mb;
        }
    }
    std::printf(
        "  %-10s heap in use %.1f, free %.1f, malloc's own mappings %.1f MB (%zu);"
        " resident: heap %.1f, anonymous <8 MB %.1f, >=8 MB %.1f, files %.1f MB\n",
        at, static_cast<double>(m.uordblks) / 1048576.0,
        static_cast<double>(m.fordblks) / 1048576.0, static_cast<double>(m.hblkhd) / 1048576.0,
        m.hblks, heap, anonSmall, anonLarge, files);
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    bool breakdown = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        if (std::strcmp(argv[arg], "--window") == 0) {
            window = true;
        } else if (std::strcmp(argv[arg], "--breakdown") == 0) {
            breakdown = true;
        } else {
            break;
        }
    }
    const char* folder = argc > 1 ? argv[argc - 1] : "";
    if (arg != argc - 1 || !fs::exists(fs::path(folder) / "mira_sce.dat")) {
        std::fprintf(stderr,
                     "usage: play_memory_bench [--window] [--breakdown] <demo folder> (a built "
                     "demo folder, such as build/bench/demo/game); --window plays in a window on "
                     "$DISPLAY, --breakdown shows where the memory is at each point\n");
        return 2;
    }
    if (window && std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "play_memory_bench: --window needs a display (try xvfb-run)\n");
        return 2;
    }
    if (window) {
        ::unsetenv("VELMORA_HEADLESS");
    } else {
        ::setenv("VELMORA_HEADLESS", "1", 1);
    }
    const fs::path script = fs::path(VELMORA_SOURCE_DIR) / "tests/e2e/demo/run_a.script";
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "play_memory_bench: cannot read %s\n", script.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const fs::path work =
        fs::temp_directory_path() / ("velmora_play_memory_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<Play> plays;
    for (int p = 0; p < kPlays; ++p) {
        Play play;
        std::array<bool, kPoints.size()> taken{};
        ScriptRun run;
        run.gameFolder = fs::absolute(folder).string();
        run.scriptText = text.str();
        run.outFolder = (work / ("play" + std::to_string(p))).string() + "/";
        run.window = window;
        fs::create_directories(run.outFolder);
        run.afterStep = [&](int, std::string_view word, std::string_view file) {
            for (size_t i = 0; i < kPoints.size(); ++i) {
                if (!taken[i] && word == kPoints[i].word &&
                    (kPoints[i].file.empty() || file == kPoints[i].file)) {
                    taken[i] = true;
                    play.at[i] = Mb(StatusKb("VmRSS"));
                    if (breakdown)
                        PrintBreakdown(kPoints[i].name);
                    if (i + 1 == kPoints.size()) {
                        play.mapAnon = Mb(StatusKb("RssAnon"));
                        play.mapFile = Mb(StatusKb("RssFile"));
                    }
                }
            }
        };
        const bool peakReset = ResetPeak();
        std::ostringstream report;
        const int result = RunScript(run, report);
        if (result != 0) {
            std::fprintf(stderr, "play_memory_bench: play %d failed: %s", p + 1,
                         report.str().c_str());
            fs::remove_all(work);
            return 1;
        }
        play.peak = Mb(StatusKb("VmHWM"));
        char head[32];
        std::snprintf(head, sizeof(head), "play %d", p + 1);
        PrintRow(head, play.peak, play.at);
        std::printf("         at the map %.1f MB anonymous, %.1f MB of mapped files\n",
                    play.mapAnon, play.mapFile);
        if (!peakReset && p == 0) {
            std::printf("(the peak cannot be reset here: later plays show the process's peak)\n");
        }
        plays.push_back(play);
        fs::remove_all(run.outFolder);
    }
    fs::remove_all(work);

    std::vector<double> peaks;
    std::array<std::vector<double>, kPoints.size()> at;
    for (const Play& p : plays) {
        peaks.push_back(p.peak);
        for (size_t i = 0; i < kPoints.size(); ++i) {
            at[i].push_back(p.at[i]);
        }
    }
    std::array<double, kPoints.size()> medians{};
    for (size_t i = 0; i < kPoints.size(); ++i) {
        medians[i] = Median(at[i]);
    }
    PrintRow("median", Median(peaks), medians);
    const size_t map = kPoints.size() - 1;
    for (size_t p = 1; p < plays.size(); ++p) {
        std::printf("play %zu holds %+.1f MB at the map beyond play 1\n", p + 1,
                    plays[p].at[map] - plays[0].at[map]);
    }
    std::printf("(%s)\n", window ? "in a window" : "headless");
    return 0;
}
