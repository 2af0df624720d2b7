/*
 * Generates repeatable PCM from a sine wave and a seeded number sequence, then passes it through
 * the Ogg Vorbis encoder and the eog wrapper.
 */
#include "base/sound/testing/eog_writer.h"

#include <cmath>

namespace soundtest {

std::vector<int16_t> TonePcm(uint32_t frames, int channels, uint32_t rate, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    uint32_t state = seed;
    for (uint32_t i = 0; i < frames; ++i) {
        const double tone = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate);
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            // Maps the top 16 bits of the state to about -0.02..0.02. With the 0.5 tone the peak
            // is near 0.52, so the rounded sample fits in 16 bits.
            const double noise = (static_cast<int32_t>(state >> 16) - 32768) / 32768.0 * 0.02;
            // Channels after the first are scaled by 0.8, so swapped channels can be told apart.
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround((tone + noise) * 32767.0 * (c == 0 ? 1.0 : 0.8)));
        }
    }
    return out;
}

std::vector<uint8_t> MakeEog(uint32_t frames, int channels, uint32_t rate, uint32_t seed,
                             float quality) {
    const auto ogg =
        EncodeOggVorbis(TonePcm(frames, channels, rate, seed), channels, rate, quality);
    return WrapEog(ogg, frames * static_cast<uint32_t>(channels) * 2);
}

}  // namespace soundtest
