// Test, tool and benchmark support: Ogg Vorbis encoding with libvorbisenc, and the ".eog"
// wrapper ("CRM", a free byte, the u32 size of the decoded PCM, then the Ogg stream). Fixtures
// are a deterministic tone with seeded noise, so every run encodes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace soundtest {

// Interleaved 16-bit PCM: a 440 Hz tone at half scale plus low noise from `seed`.
std::vector<int16_t> TonePcm(uint32_t frames, int channels, uint32_t rate, uint32_t seed = 1);

// An Ogg Vorbis stream of the PCM. Empty when the encoder refuses the format.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, uint32_t rate,
                                     float quality = 0.3f);

// The ".eog" file: the header (with `pcmSize`, and `byte3` after "CRM"), optional filler words
// before the stream, then the stream.
std::vector<uint8_t> WrapEog(const std::vector<uint8_t>& ogg, uint32_t pcmSize, uint8_t byte3 = 'M',
                             uint32_t fillerWords = 0);

// Both steps, with the real decoded size in the header.
std::vector<uint8_t> MakeEog(uint32_t frames, int channels, uint32_t rate, uint32_t seed = 1,
                             float quality = 0.3f);

}  // namespace soundtest
