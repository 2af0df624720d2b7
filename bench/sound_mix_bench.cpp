// The software mixer: 32 looping buffers (24 at 44.1 kHz stereo, 8 at 22.05 kHz mono, which are
// resampled) with varied volumes and pans, rendered offline one second per iteration on one
// core. Reports audio seconds per CPU second (target: at least 50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hooks.h"

namespace {

plat::IDirectSoundBuffer* MakeLooping(plat::IDirectSound8* device, uint16_t channels, uint32_t rate,
                                      uint32_t seed) {
    plat::WAVEFORMATEX f;
    f.wFormatTag = plat::WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    plat::DSBUFFERDESC d;
    d.dwSize = sizeof d;
    d.dwFlags = plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN;
    d.dwBufferBytes = f.nAvgBytesPerSec * 2 + 4 * seed;  // lengths differ, so loops wrap apart
    d.lpwfxFormat = &f;
    plat::IDirectSoundBuffer* b = nullptr;
    device->CreateSoundBuffer(&d, &b, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    plat::DWORD n1 = 0, n2 = 0;
    b->Lock(0, 0, &p1, &n1, &p2, &n2, plat::DSBLOCK_ENTIREBUFFER);
    uint32_t x = seed * 2654435761u;
    auto* s = static_cast<int16_t*>(p1);
    for (plat::DWORD i = 0; i < n1 / 2; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<int16_t>(x >> 17);
    }
    b->Unlock(p1, n1, p2, n2);
    b->SetVolume(-static_cast<plat::LONG>((seed * 397) % 3000));
    b->SetPan(static_cast<plat::LONG>((seed * 1231) % 6001) - 3000);
    b->Play(0, 0, plat::DSBPLAY_LOOPING);
    return b;
}

void BM_Mix32Buffers(benchmark::State& state) {
    plat::DsRequestSink(plat::DsSinkKind::Offline);
    plat::IDirectSound8* device = nullptr;
    plat::DirectSoundCreate8(nullptr, &device, nullptr);
    std::vector<plat::IDirectSoundBuffer*> buffers;
    for (uint32_t i = 0; i < 24; ++i) {
        buffers.push_back(MakeLooping(device, 2, 44100, i + 1));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        buffers.push_back(MakeLooping(device, 1, 22050, i + 100));
    }
    for (auto _ : state) {
        auto out = plat::DsRender(44100);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (auto* b : buffers) {
        b->Release();
    }
    device->Release();
}
BENCHMARK(BM_Mix32Buffers)->Unit(benchmark::kMillisecond);

// A 180 s buffer (31.75 MB) locked whole, written and unlocked while another thread renders
// short periods as the sound card's callback would: the longest render shows how long the mixer
// waited for the buffer's lock and write (goal: well under one 11.6 ms period).
void BM_MixerWaitWhileALongBufferIsWritten(benchmark::State& state) {
    plat::DsRequestSink(plat::DsSinkKind::Offline);
    plat::IDirectSound8* device = nullptr;
    plat::DirectSoundCreate8(nullptr, &device, nullptr);
    plat::IDirectSoundBuffer* small = MakeLooping(device, 2, 44100, 7);
    plat::WAVEFORMATEX f;
    f.wFormatTag = plat::WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    plat::DSBUFFERDESC d;
    d.dwSize = sizeof d;
    d.dwFlags = plat::DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = f.nAvgBytesPerSec * 180;
    d.lpwfxFormat = &f;
    plat::IDirectSoundBuffer* big = nullptr;
    device->CreateSoundBuffer(&d, &big, nullptr);
    big->Play(0, 0, plat::DSBPLAY_LOOPING);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> longestUs{0};
    std::atomic<int64_t> renders{0};
    std::atomic<int64_t> slow{0};  // renders of over 2 ms: waits, or the thread taken off its CPU
    std::thread mixer([&] {
        while (!stop.load()) {
            const auto start = std::chrono::steady_clock::now();
            auto out = plat::DsRender(512);
            benchmark::DoNotOptimize(out.data());
            const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            ++renders;
            slow += us > 2000 ? 1 : 0;
            int64_t seen = longestUs.load();
            while (us > seen && !longestUs.compare_exchange_weak(seen, us)) {
            }
        }
    });
    uint8_t fill = 0;
    for (auto _ : state) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        plat::DWORD n1 = 0, n2 = 0;
        big->Lock(0, 0, &p1, &n1, &p2, &n2, plat::DSBLOCK_ENTIREBUFFER);
        std::memset(p1, ++fill, n1);
        big->Unlock(p1, n1, p2, n2);
    }
    stop = true;
    mixer.join();
    state.counters["longest_mixer_wait_ms"] = static_cast<double>(longestUs.load()) / 1000.0;
    state.counters["renders"] = static_cast<double>(renders.load());
    state.counters["renders_over_2ms"] = static_cast<double>(slow.load());
    big->Release();
    small->Release();
    device->Release();
}
BENCHMARK(BM_MixerWaitWhileALongBufferIsWritten)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
