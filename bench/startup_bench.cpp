// startup_bench <demo folder>: the time from process start to the title's first presented frame,
// and the peak resident memory then, for 10 runs after a warm-up, with their medians.
//
// Each run copies the folder (with full-size "mira_system.dat" and "mira_save.dat", written by
// the warm-up), forks and execs a child that plays the copy in place through the harness,
// headless. The logo's pages are prescribed waits, not start-up work: the child clicks once per
// pass while the logo is current, each pass advancing the manual clock by 250 ms. Time runs from
// the fork to the end of the first pass begun with the title current; memory is the child's
// VmHWM then.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The child: plays the folder to the title's first pass, reports on `report`, then shuts down.
// With `fill` it also writes the settings and save files at their full size for later runs.
int Child(const std::string& folder, int report, bool fill) {
    HarnessOptions options;
    options.fixtureFolder = folder;
    options.inPlace = true;
    options.frameStepMs = 250;
    options.commandLine = "0";
    Harness h(options);
    if (!h.Start()) {
        return 3;
    }
    bool reached = false;
    for (int pass = 0; pass < 2000 && !h.LoopEnded(); ++pass) {
        const int stage = g_SysMain.GetStageIndex();
        if (stage == STAGE_LOGO) {
            h.ButtonDown(1, 640, 360);
            h.ButtonUp(1, 640, 360);
        }
        h.Run(1);
        if (stage == STAGE_TITLE) {
            reached = true;
            break;
        }
    }
    const int64_t end = NowNs();
    const int64_t kb = PeakResidentKb();
    char line[64];
    const int n = std::snprintf(line, sizeof(line), "%lld %lld\n", static_cast<long long>(end),
                                static_cast<long long>(kb));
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
    char buffer[128] = {};
    size_t got = 0;
    for (ssize_t r; got + 1 < sizeof(buffer) &&
                    (r = ::read(fds[0], buffer + got, sizeof(buffer) - 1 - got)) > 0;) {
        got += static_cast<size_t>(r);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long end = 0, kb = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(buffer, "%lld %lld", &end, &kb) != 2) {
        std::fprintf(stderr, "startup_bench: the child failed (status %d)\n", status);
        return false;
    }
    out.seconds = static_cast<double>(end - start) / 1e9;
    out.megabytes = static_cast<double>(kb) / 1024.0;
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("VELMORA_HEADLESS", "1", 1);
    if (argc == 4 &&
        (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-fill") == 0)) {
        return Child(argv[2], std::atoi(argv[3]), std::strcmp(argv[1], "--child-fill") == 0);
    }
    if (argc != 2 || !fs::exists(fs::path(argv[1]) / "mira_sce.dat")) {
        std::fprintf(stderr,
                     "usage: startup_bench <demo folder> (a built demo folder, such as "
                     "build/play/game)\n");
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
    const fs::path demo = fs::absolute(argv[1]);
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
        seconds.push_back(s.seconds);
        megabytes.push_back(s.megabytes);
        fs::remove_all(copy);
    }
    fs::remove_all(work);
    std::printf("median: %.3f s to the title's first frame, %.1f MB peak resident\n",
                Median(seconds), Median(megabytes));
    return 0;
}
