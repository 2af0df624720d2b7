// Ogg Vorbis encoding with libvorbisenc and the ".eog" wrapper ("CRM", a free byte, the u32
// size of the decoded PCM, then the Ogg stream), for the tools and the tests that make sound
// files. The program only reads these files and never links the encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace eog {

// An Ogg Vorbis stream of interleaved 16-bit PCM. Empty when the encoder refuses the format.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, uint32_t rate,
                                     float quality = 0.3f);

// The ".eog" file: the header (with `pcmSize`, and `byte3` after "CRM"), optional filler words
// before the stream, then the stream.
std::vector<uint8_t> WrapEog(const std::vector<uint8_t>& ogg, uint32_t pcmSize, uint8_t byte3 = 'M',
                             uint32_t fillerWords = 0);

}  // namespace eog
