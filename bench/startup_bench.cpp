// startup_bench <demo folder>: the time from process start to the title's first presented frame,
// and the peak resident memory then, for 10 runs after a warm-up, with their medians.
//
// Each run copies the folder (with full-size "mira_system.dat" and "mira_save.dat", written by
// the warm-up), forks and execs a child that plays the copy in place through the harness,
// headless. The logo's pages are prescribed waits, not start-up work: the child clicks once per
// pass while the logo is current, each pass advancing the manual clock by 250 ms. Time runs from
// the fork to the end of the first pass begun with the title current; memory is the child's
// VmHWM then.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 10;

int64_t NowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return -1;
}

// Moments of one child run, on the system-wide monotonic clock so that the parent's fork time
// compares with them.
struct Marks {
    int64_t main = 0;     // main entered: the program and its libraries loaded, globals built
    int64_t harness = 0;  // the harness set up
    int64_t started = 0;  // the start-up sequence done, before the first pass
    int64_t logo = 0;     // the first pass ended (the logo's first frame)
    int64_t title = 0;    // the end of the first pass begun with the title current
    int64_t logoPasses = 0;
    int64_t kb = 0;
    int64_t cpuUs = 0;  // user and system time of all the child's threads
};

int64_t CpuMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The child: plays the folder to the title's first pass, reports on `report`, then shuts down.
// With `fill` it also writes the settings and save files at their full size for later runs.
int Child(const std::string& folder, int report, bool fill, int64_t mainNs) {
    Marks marks;
    marks.main = mainNs;
    HarnessOptions options;
    options.fixtureFolder = folder;
    options.inPlace = true;
    options.freshProcess = true;
    options.frameStepMs = 250;
    options.commandLine = "0";
    Harness h(options);
    marks.harness = NowNs();
    if (!h.Start()) {
        return 3;
    }
    marks.started = NowNs();
    bool reached = false;
    bool pressed = false;
    for (int pass = 0; pass < 2000 && !h.LoopEnded(); ++pass) {
        const int stage = g_SysMain.GetStageIndex();
        // A press and its release dispatched in one pass leave no input for the frame to see:
        // each press is let go at the start of the next pass.
        if (pressed) {
            h.ButtonUp(1, 640, 360);
            pressed = false;
        }
        if (stage == STAGE_LOGO) {
            h.ButtonDown(1, 640, 360);
            pressed = true;
            ++marks.logoPasses;
        }
        h.Run(1);
        if (pass == 0) {
            marks.logo = NowNs();
        }
        if (stage == STAGE_TITLE) {
            reached = true;
            break;
        }
    }
    marks.title = NowNs();
    marks.kb = PeakResidentKb();
    marks.cpuUs = CpuMicroseconds();
    char line[256];
    const int n =
        std::snprintf(line, sizeof(line), "%lld %lld %lld %lld %lld %lld %lld %lld\n",
                      static_cast<long long>(marks.main), static_cast<long long>(marks.harness),
                      static_cast<long long>(marks.started), static_cast<long long>(marks.logo),
                      static_cast<long long>(marks.title), static_cast<long long>(marks.logoPasses),
                      static_cast<long long>(marks.kb), static_cast<long long>(marks.cpuUs));
    if (reached && ::write(report, line, static_cast<size_t>(n)) != n) {
        return 4;
    }
    if (fill) {
        g_SysConfig.WriteFile();
        g_SysSave.WriteFile();
    }
    h.Finish();
    return reached ? 0 : 5;
}

struct Sample {
    double seconds = 0;
    double megabytes = 0;
    // Seconds of each phase: to main, the harness, the start-up sequence, the logo's first
    // pass, the rest of the logo to the title's first pass.
    std::array<double, 5> phases{};
    int64_t logoPasses = 0;
    double cpuSeconds = 0;
};

bool RunOnce(const char* self, const fs::path& copy, bool fill, Sample& out) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const int64_t start = NowNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string folder = copy.string();
        ::execl(self, self, fill ? "--child-fill" : "--child", folder.c_str(), fd.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char buffer[256] = {};
    size_t got = 0;
    for (ssize_t r; got + 1 < sizeof(buffer) &&
                    (r = ::read(fds[0], buffer + got, sizeof(buffer) - 1 - got)) > 0;) {
        got += static_cast<size_t>(r);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long main = 0, harness = 0, started = 0, logo = 0, title = 0, passes = 0, kb = 0, cpu = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(buffer, "%lld %lld %lld %lld %lld %lld %lld %lld", &main, &harness, &started,
                    &logo, &title, &passes, &kb, &cpu) != 8) {
        std::fprintf(stderr, "startup_bench: the child failed (status %d)\n", status);
        return false;
    }
    auto seconds = [](long long from, long long to) {
        return static_cast<double>(to - from) / 1e9;
    };
    out.seconds = seconds(start, title);
    out.megabytes = static_cast<double>(kb) / 1024.0;
    out.phases = {seconds(start, main), seconds(main, harness), seconds(harness, started),
                  seconds(started, logo), seconds(logo, title)};
    out.logoPasses = passes;
    out.cpuSeconds = static_cast<double>(cpu) / 1e6;
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

constexpr std::array<const char*, 5> kPhaseNames = {"to main", "harness", "start-up", "first pass",
                                                    "logo to title"};

void PrintPhases(const char* head, const std::array<double, 5>& phases, double cpuSeconds,
                 int64_t logoPasses) {
    std::printf("%s", head);
    for (size_t i = 0; i < phases.size(); ++i) {
        std::printf("%s %s %.3f", i == 0 ? "" : ",", kPhaseNames[i], phases[i]);
    }
    std::printf("; cpu %.3f", cpuSeconds);
    if (logoPasses >= 0) {
        std::printf(" (%lld logo passes)", static_cast<long long>(logoPasses));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mainNs = NowNs();
    ::setenv("VELMORA_HEADLESS", "1", 1);
    if (argc == 4 &&
        (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-fill") == 0)) {
        return Child(argv[2], std::atoi(argv[3]), std::strcmp(argv[1], "--child-fill") == 0,
                     mainNs);
    }
    const bool phases = argc == 3 && std::strcmp(argv[1], "--phases") == 0;
    const char* folder = argv[argc - 1];
    if ((argc != 2 && !phases) || !fs::exists(fs::path(folder) / "mira_sce.dat")) {
        std::fprintf(stderr,
                     "usage: startup_bench [--phases] <demo folder> (a built demo folder, such "
                     "as build/play/demo/game); --phases adds each run's seconds per phase and its "
                     "processor time\n");
        return 2;
    }
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("velmora_startup_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path demo = fs::absolute(folder);
    auto copyOf = [&](int run) {
        const fs::path copy = work / ("run" + std::to_string(run));
        fs::copy(demo, copy, fs::copy_options::recursive);
        return copy;
    };
    // The warm-up fills the page cache and writes the full-size settings and saves.
    Sample warm;
    const fs::path first = copyOf(0);
    if (!RunOnce(self, first, true, warm)) {
        return 1;
    }
    std::printf("warm-up: %.3f s, %.1f MB; mira_system.dat %ju bytes, mira_save.dat %ju bytes\n",
                warm.seconds, warm.megabytes,
                static_cast<uintmax_t>(fs::file_size(first / "mira_system.dat")),
                static_cast<uintmax_t>(fs::file_size(first / "mira_save.dat")));
    std::vector<double> seconds, megabytes;
    std::array<std::vector<double>, 5> phaseSeconds;
    std::vector<double> cpuSeconds;
    for (int run = 1; run <= kRuns; ++run) {
        const fs::path copy = copyOf(run);
        for (const char* file : {"mira_system.dat", "mira_save.dat"}) {
            fs::copy_file(first / file, copy / file, fs::copy_options::overwrite_existing);
        }
        Sample s;
        if (!RunOnce(self, copy, false, s)) {
            return 1;
        }
        std::printf("run %2d: %.3f s, %.1f MB\n", run, s.seconds, s.megabytes);
        if (phases) {
            PrintPhases("        ", s.phases, s.cpuSeconds, s.logoPasses);
        }
        seconds.push_back(s.seconds);
        megabytes.push_back(s.megabytes);
        for (size_t i = 0; i < s.phases.size(); ++i) {
            phaseSeconds[i].push_back(s.phases[i]);
        }
        cpuSeconds.push_back(s.cpuSeconds);
        fs::remove_all(copy);
    }
    fs::remove_all(work);
    std::printf("median: %.3f s to the title's first frame, %.1f MB peak resident\n",
                Median(seconds), Median(megabytes));
    if (phases) {
        std::array<double, 5> medians{};
        for (size_t i = 0; i < medians.size(); ++i) {
            medians[i] = Median(phaseSeconds[i]);
        }
        PrintPhases("median phases:", medians, Median(cpuSeconds), -1);
    }
    return 0;
}
