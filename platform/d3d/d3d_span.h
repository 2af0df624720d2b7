// Private: the span kernels of the rasterizer. SpanKernel gives exactly the bytes of the
// general per-pixel path for what it accepts: a run of texels (or one constant colour), stage 0
// made of texture and diffuse selections or products, any alpha test, ONE/ZERO or source-alpha
// blending, and depth work that is at most writing one known value. The bilinear filter and
// the fills are here too. Every kernel gives the same bytes at every SIMD width.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace plat {

struct SpanParams {
    // Fragment = round(((texel | texForce) * multiplier) / 255) per channel.
    uint32_t texForce = 0;
    uint32_t multiplier = 0xFFFFFFFFu;
    uint8_t alphaFunc = 8;  // D3DCMP_ALWAYS
    uint8_t alphaRef = 0;
    bool blend = false;
    bool targetOpaque = false;  // X8 target: the unused byte stays 255
    bool writeDepth = false;
    uint32_t depthValue = 0;  // 24-bit
    // When set, every pixel i that is written sets bit coverX + i of this row of 64-bit words.
    uint64_t* cover = nullptr;
    int coverX = 0;
};

// `texels` may be null: then every texel is opaque white. `depth` may be null.
void SpanKernel(const SpanParams& p, const uint32_t* texels, uint32_t* out, uint32_t* depth,
                int count);

// The four texels' filter: rows first, exactly, then columns, rounded once.
#if defined(__x86_64__)
// SSE2 is part of every x86-64 CPU: the same instructions, and bytes, on every machine.
inline uint32_t Filter(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t wx,
                       uint32_t wy) {
    const __m128i zero = _mm_setzero_si128();
    // b00 b01 g00 g01 r00 r01 a00 a01, then the same for the lower row.
    const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c00)),
                                          _mm_cvtsi32_si128(static_cast<int>(c01)));
    const __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c10)),
                                             _mm_cvtsi32_si128(static_cast<int>(c11)));
    const __m128i horizontal = _mm_set1_epi32(static_cast<int>((wx << 16) | (256 - wx)));
    const __m128i t = _mm_madd_epi16(_mm_unpacklo_epi8(top, zero), horizontal);     // < 65281
    const __m128i b = _mm_madd_epi16(_mm_unpacklo_epi8(bottom, zero), horizontal);  // < 65281
    // Both rows moved into signed 16 bits for the second multiply-add; the bias comes back
    // with the rounding term.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(_mm_sub_epi32(t, bias), _mm_set1_epi32(0xFFFF)),
                     _mm_slli_epi32(_mm_sub_epi32(b, bias), 16));
    const __m128i vertical = _mm_set1_epi32(static_cast<int>((wy << 16) | (256 - wy)));
    __m128i sum = _mm_madd_epi16(pairs, vertical);
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768 * 256 + 32768)), 16);
    sum = _mm_packs_epi32(sum, sum);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}
#else
// Four 8-bit channels spread into 16-bit lanes.
inline uint64_t Spread(uint32_t c) {
    uint64_t v = c;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    return v;
}

inline uint32_t Filter(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t wx,
                       uint32_t wy) {
    // Horizontal pass: every lane stays below 255 * 256, so nothing carries between lanes.
    const uint64_t top = Spread(c00) * (256 - wx) + Spread(c01) * wx;
    const uint64_t bottom = Spread(c10) * (256 - wx) + Spread(c11) * wx;
    // Vertical pass in 32-bit lanes: the same sum of four products, rounded once.
    constexpr uint64_t kLow = 0x0000FFFF0000FFFFull;
    const uint64_t even = (top & kLow) * (256 - wy) + (bottom & kLow) * wy + 0x0000800000008000ull;
    const uint64_t odd =
        ((top >> 16) & kLow) * (256 - wy) + ((bottom >> 16) & kLow) * wy + 0x0000800000008000ull;
    const uint32_t b = static_cast<uint32_t>((even >> 16) & 0xFF);
    const uint32_t r = static_cast<uint32_t>((even >> 48) & 0xFF);
    const uint32_t g = static_cast<uint32_t>((odd >> 16) & 0xFF);
    const uint32_t a = static_cast<uint32_t>((odd >> 48) & 0xFF);
    return b | (g << 8) | (r << 16) | (a << 24);
}
#endif

// Bilinear samples of `count` pixels stepped from (u, v) by (du, dv), in 2^-32 of a texel with
// half of 1/256 already added, so pixel i sits at (u + du * i) >> 24 in 1/256 of a texel. All
// four texels of every pixel lie inside the texture (no wrapping). The same bytes as Filter.
void BilinearSpan(const uint32_t* texels, int tw, int64_t u, int64_t v, int64_t du, int64_t dv,
                  int count, uint32_t* out);

// BilinearSpan and SpanKernel in one pass, with the same bytes; false when the CPU does not
// allow it, and then nothing has been written.
bool BilinearShadeSpan(const SpanParams& p, const uint32_t* texels, int tw, int64_t u, int64_t v,
                       int64_t du, int64_t dv, int count, uint32_t* out, uint32_t* depth);

// row[i] = (row[i] & keep) | set for count pixels; keep 0 is a plain fill.
void FillSpan(uint32_t* row, int count, uint32_t keep, uint32_t set);

}  // namespace plat
