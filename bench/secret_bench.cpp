// The scrambler on a whole "mira_save.dat" (11,928,000 bytes), both ways. Target: 1 GB/s each
// way on one core in the optimised build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/file/g_secret.h"
#include "platform/core/crt_rand.h"

namespace {

constexpr size_t kSaveFileSize = 11928000;

// Pseudo-random from a fixed seed, so every mixing step is taken in a fixed order.
std::vector<uint8_t> Payload() {
    std::vector<uint8_t> bytes(kSaveFileSize);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void BM_ScrambleBuffer(benchmark::State& state) {
    const std::vector<uint8_t> plain = Payload();
    std::vector<uint8_t> out(plain.size() + 20);
    GSecret secret;
    plat::srand(1);
    uint32_t written = 0;
    for (auto _ : state) {
        secret.ScrambleBuffer(plain, out, &written);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(plain.size()));
}

void BM_UnscrambleBuffer(benchmark::State& state) {
    const std::vector<uint8_t> plain = Payload();
    std::vector<uint8_t> scrambled(plain.size() + 20);
    std::vector<uint8_t> out(plain.size());
    GSecret secret;
    plat::srand(1);
    uint32_t written = 0;
    secret.ScrambleBuffer(plain, scrambled, &written);
    for (auto _ : state) {
        secret.UnscrambleBuffer(scrambled, out, &written);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(plain.size()));
}

BENCHMARK(BM_ScrambleBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnscrambleBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
