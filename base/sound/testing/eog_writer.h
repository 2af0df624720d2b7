// Test and benchmark support: sound fixtures as ".eog" files. Fixtures are a deterministic tone
// with seeded noise, so every run encodes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/sound/eog_encoder.h"

namespace soundtest {

using eog::EncodeOggVorbis;
using eog::WrapEog;

// Interleaved 16-bit PCM: a 440 Hz tone at half scale plus low noise from `seed`.
std::vector<int16_t> TonePcm(uint32_t frames, int channels, uint32_t rate, uint32_t seed = 1);

// Both steps, with the real decoded size in the header.
std::vector<uint8_t> MakeEog(uint32_t frames, int channels, uint32_t rate, uint32_t seed = 1,
                             float quality = 0.3f);

}  // namespace soundtest
