// The music stream's cost on the main thread: a 60 s, 44.1 kHz stereo ".eog" (quality 0.5)
// played once from a loose file. Only Play and Tick are timed, in thread CPU time; each Tick
// follows a 250 ms render, so every Tick refills one chunk. Reports audio seconds per CPU second
// (target: at least 100) and the share of one core that real-time playback takes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/eog_writer.h"
#include "platform/core/clock.h"
#include "platform/dsound/dsound_hooks.h"

namespace {

constexpr uint32_t kSeconds = 60;

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

const std::string& MusicFile() {
    static const std::string path = [] {
        std::string name = "/tmp/velmora_bench_music_" + std::to_string(getpid()) + ".eog";
        const auto eog = soundtest::MakeEog(kSeconds * 44100, 2, 44100, 1, 0.5f);
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(eog.data()),
                   static_cast<std::streamsize>(eog.size()));
        std::atexit([] { std::remove(MusicFile().c_str()); });
        return name;
    }();
    return path;
}

void BM_StreamPlayAndTick(benchmark::State& state) {
    const std::string& file = MusicFile();
    plat::DsRequestSink(plat::DsSinkKind::Offline);
    plat::InstallManualClock(1000);
    GDSound sound;
    sound.Init(nullptr, "", 0, 100, plat::DSSCL_PRIORITY, 2, 44100, 16);
    double totalCpu = 0;
    for (auto _ : state) {
        const int32_t channel = sound.OpenStream(file.c_str());
        const SoundHandle h = sound.CreateBuffer(channel);
        double cpu = 0;
        double t0 = ThreadSeconds();
        sound.Play(h);
        cpu += ThreadSeconds() - t0;
        while (sound.IsPlaying(h)) {
            plat::DsRender(44100 / 4);
            plat::AdvanceManualClock(250);
            t0 = ThreadSeconds();
            sound.Tick(h);
            cpu += ThreadSeconds() - t0;
        }
        state.SetIterationTime(cpu);
        totalCpu += cpu;
        sound.FreeChannel(h);
    }
    const double audio = static_cast<double>(kSeconds) * state.iterations();
    state.counters["audio_x"] = audio / totalCpu;
    state.counters["core_pct"] = 100.0 * totalCpu / audio;
    sound.Release();
    plat::RemoveManualClock();
}
BENCHMARK(BM_StreamPlayAndTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
