// Test and tool support: RIFF WAVE files built byte by byte, chunk by chunk, so a fixture can
// hold any chunk layout (odd sizes, JUNK, LIST, damaged headers), and the ramp PCM in which
// every dropped or repeated frame shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace soundtest {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

class WavBuilder {
public:
    // A "fmt " chunk of 16 bytes (or `size`, padded with zeros) with consistent rates.
    WavBuilder& Format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1,
                       uint32_t size = 16) {
        std::vector<uint8_t> f;
        const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
        PutU16(f, tag);
        PutU16(f, channels);
        PutU32(f, rate);
        PutU32(f, align * rate);
        PutU16(f, align);
        PutU16(f, bits);
        f.resize(size, 0);
        return Chunk("fmt ", f);
    }
    WavBuilder& Data(const std::vector<uint8_t>& pcm) { return Chunk("data", pcm); }
    // Any chunk; odd payloads get their pad byte.
    WavBuilder& Chunk(const char id[4], const std::vector<uint8_t>& payload) {
        return ChunkWithSize(id, payload, static_cast<uint32_t>(payload.size()));
    }
    // A chunk whose size field says `declared` whatever the payload holds.
    WavBuilder& ChunkWithSize(const char id[4], const std::vector<uint8_t>& payload,
                              uint32_t declared) {
        body_.insert(body_.end(), id, id + 4);
        PutU32(body_, declared);
        body_.insert(body_.end(), payload.begin(), payload.end());
        if (payload.size() % 2 == 1) {
            body_.push_back(0);
        }
        return *this;
    }
    WavBuilder& Raw(const std::vector<uint8_t>& bytes) {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
        PutU32(out, static_cast<uint32_t>(4 + body_.size()));
        out.insert(out.end(), {'W', 'A', 'V', 'E'});
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    std::vector<uint8_t> body_;
};

// Stereo 16-bit frames where frame n carries n: low 16 bits left, high bits right.
inline std::vector<uint8_t> RampPcm(uint32_t frames, uint32_t first = 0) {
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t n = first + i;
        std::memcpy(&out[static_cast<size_t>(i) * 4], &n, 4);
    }
    return out;
}

inline std::vector<uint8_t> RampWav(uint32_t frames, uint32_t rate = 44100) {
    return WavBuilder().Format(2, rate, 16).Data(RampPcm(frames)).Bytes();
}

}  // namespace soundtest
