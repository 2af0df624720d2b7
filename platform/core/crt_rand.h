// The C runtime's pseudo-random generator with the Microsoft sequence, because scripts, effects
// and the scrambler's key states were tuned against its range and order:
//   x = x * 214013 + 2531011 (mod 2^32), result = (x >> 16) & 0x7FFF.
// One generator for the whole process (the Microsoft runtime keeps one per thread; the engine
// draws from the main thread only, so a shared one gives the same values and is simpler to seed
// in tests). The seed starts at 1, as in the C runtime.
#pragma once

#include <cstdint>

namespace plat {

// The glibc macro RAND_MAX (2^31 - 1) would shadow a constant of that name, so ours is spelled
// differently. Every value of plat::rand lies in 0..CRT_RAND_MAX.
constexpr int32_t CRT_RAND_MAX = 32767;

int32_t rand();
void srand(uint32_t seed);

}  // namespace plat
