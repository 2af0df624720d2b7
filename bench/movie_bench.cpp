// A 10 s 1280x720 MPEG-1 movie at 30 fps with MP2 sound, played by the movie player on the
// headless device with the real presenter and layer table, a free-running clock and the offline
// sink mixing its sound, until it completes. Prints the frames presented (must be 300), the
// process CPU time of all threads, the wall time, and CPU time / 10 s as the share of one core
// the movie takes at real time (target: at most 25%). One iteration; run by hand in a Release
// build. The stream is made by tests/fixtures/movie/make_movies (target movie_bench_stream).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/program.h"
#include "platform/dshow/dshow_control.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_MoviePlayback(benchmark::State& state) {
    const std::string folder = VELMORA_MOVIE_FIXTURES "/bench/";
    plat::WinSetHeadless(true);
    plat::SetProgramFolder(folder);
    plat::WNDCLASSA wc;
    wc.lpfnWndProc = plat::DefWindowProcA;
    wc.lpszClassName = "movie-bench";
    plat::RegisterClassA(&wc);
    plat::HWND window = plat::CreateWindowExA(0, "movie-bench", "movie-bench", 0, 0, 0, 1280, 720,
                                              nullptr, nullptr, nullptr, nullptr);
    g_GraSystem.CreateDevice(window, 1280, 720);
    plat::DsRequestSink(plat::DsSinkKind::Offline);
    plat::IDirectSound8* sound = nullptr;
    plat::DirectSoundCreate8(nullptr, &sound, nullptr);
    plat::DShowSetFreeRunningClock(true);

    for (auto _ : state) {
        plat::DShowTakePresentedTimes();
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        g_DShow.Init(window);
        if (g_DShow.Open((folder + "bench.mpg").c_str(), 0) != 0) {
            state.SkipWithError("bench.mpg does not play; build the movie_bench_stream target");
            break;
        }
        while (g_DShow.Poll() == 1) {
            plat::DsRender(1470);  // the sink takes the movie's sound as it comes
        }
        const double cpu = CpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const size_t frames = plat::DShowTakePresentedTimes().size();
        state.SetIterationTime(wall);
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["cpu_s"] = cpu;
        state.counters["wall_s"] = wall;
        state.counters["core_share_pct"] = cpu / 10.0 * 100.0;
        std::printf(
            "movie_bench: %zu frames presented, CPU %.2f s, wall %.2f s, %.1f%% of one core "
            "at real time (target at most 25%%)\n",
            frames, cpu, wall, cpu / 10.0 * 100.0);
    }
    g_DShow.Stop(0);
    plat::DShowSetFreeRunningClock(false);
    sound->Release();
    g_2DLayerControl.RemoveAllLayers();
    g_GraSystem.Release();
    plat::DestroyWindow(window);
}

BENCHMARK(BM_MoviePlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
