/*
 * Draws advance one shared atomic state by compare-and-swap, so no two callers take the same step
 * of the sequence.
 */
#include "platform/core/crt_rand.h"

#include <atomic>

namespace plat {
namespace {

std::atomic<uint32_t> g_state{1};

}  // namespace

int32_t rand() {
    uint32_t old = g_state.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        // A failed exchange reloads old, so next has to be worked out again inside the loop.
        next = old * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return static_cast<int32_t>((next >> 16) & 0x7FFFu);
}

void srand(uint32_t seed) {
    g_state.store(seed, std::memory_order_relaxed);
}

}  // namespace plat
