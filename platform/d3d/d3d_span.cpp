// The span kernel, four pixels at a time with SSE2 (part of every x86-64 CPU, so the build
// never depends on the machine it runs on), and the same arithmetic one pixel at a time for
// the rest of a span and for other CPUs.
#include "platform/d3d/d3d_span.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/d3d/d3d_control.h"
#include "platform/d3d/d3d_depth_cover.h"

namespace plat {

namespace {

inline uint32_t MulChannel(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline bool Passes(uint8_t func, uint32_t a, uint32_t ref) {
    switch (func) {
        case 1:
            return false;
        case 2:
            return a < ref;
        case 3:
            return a == ref;
        case 4:
            return a <= ref;
        case 5:
            return a > ref;
        case 6:
            return a != ref;
        case 7:
            return a >= ref;
        default:
            return true;
    }
}

inline uint32_t Blend(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    const uint32_t ia = 255 - a;
    uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia + 0x00800080u;
    uint32_t ag = ((src >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

void ScalarPixel(const SpanParams& p, uint32_t texel, uint32_t& out, uint32_t* depth, int x) {
    const uint32_t t = texel | p.texForce;
    uint32_t frag = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        frag |= MulChannel((t >> shift) & 0xFF, (p.multiplier >> shift) & 0xFF) << shift;
    }
    if (!Passes(p.alphaFunc, frag >> 24, p.alphaRef))
        return;
    if (p.cover != nullptr)
        SetCoverBits(p.cover, x, 1);
    if (depth != nullptr && p.writeDepth)
        *depth = (*depth & 0xFF000000u) | p.depthValue;
    uint32_t result = p.blend ? Blend(frag, out) : frag;
    if (p.targetOpaque)
        result |= 0xFF000000u;
    out = result;
}

#if defined(__x86_64__)
// Asks for the line a little ahead of a stream; a hint that never faults, so the address is
// made as an integer and may lie past the end. Always inlined: the compiler takes a call to
// it for one without effect and drops it.
__attribute__((always_inline)) inline void PrefetchAhead(const void* p) {
    constexpr uintptr_t kAhead = 1024;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kAhead),
                 _MM_HINT_T0);
}

// The same for texel `index` of a texture, which may lie outside it.
__attribute__((always_inline)) inline void PrefetchTexel(const uint32_t* texels, int64_t index) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(texels) +
                                               static_cast<uintptr_t>(index) * 4),
                 _MM_HINT_T0);
}

// round(x * m / 255) on 16-bit lanes, exact for 8-bit x and m.
inline __m128i Mul255(__m128i x, __m128i m) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, m), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i AlphaMask(uint8_t func, __m128i alpha, uint32_t ref) {
    const __m128i r = _mm_set1_epi32(static_cast<int>(ref));
    const __m128i ones = _mm_set1_epi32(-1);
    switch (func) {
        case 1:
            return _mm_setzero_si128();
        case 2:
            return _mm_cmplt_epi32(alpha, r);
        case 3:
            return _mm_cmpeq_epi32(alpha, r);
        case 4:
            return _mm_xor_si128(_mm_cmpgt_epi32(alpha, r), ones);
        case 5:
            return _mm_cmpgt_epi32(alpha, r);
        case 6:
            return _mm_xor_si128(_mm_cmpeq_epi32(alpha, r), ones);
        case 7:
            return _mm_xor_si128(_mm_cmplt_epi32(alpha, r), ones);
        default:
            return ones;
    }
}

// Copies the alpha lane of each pixel (lanes 3 and 7) to its four lanes.
inline __m128i BroadcastAlpha(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
}
#endif

#if defined(__x86_64__)
// Four pixels at a time from pixel `i`; returns where it stopped.
template <int Func>
int SpanSse2(const SpanParams params, const uint32_t* texels, uint32_t* out, uint32_t* depth,
             int count, int i) {
    const SpanParams& p = params;
    const __m128i zero = _mm_setzero_si128();
    const __m128i force = _mm_set1_epi32(static_cast<int>(p.texForce));
    const __m128i mul = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(p.multiplier)), zero);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(p.targetOpaque ? static_cast<int>(0xFF000000u) : 0);
    const __m128i depthKeep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i depthValue = _mm_set1_epi32(static_cast<int>(p.depthValue));
    const __m128i white = _mm_set1_epi32(-1);
    const bool identity = p.multiplier == 0xFFFFFFFFu;
    const __m128i alphaOne = _mm_set1_epi32(255);
    for (; i + 4 <= count; i += 4) {
        if (texels != nullptr)
            PrefetchAhead(texels + i);
        PrefetchAhead(out + i);
        const __m128i tex = texels != nullptr
                                ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i))
                                : white;
        const __m128i t = _mm_or_si128(tex, force);
        const __m128i frag = identity ? t
                                      : _mm_packus_epi16(Mul255(_mm_unpacklo_epi8(t, zero), mul),
                                                         Mul255(_mm_unpackhi_epi8(t, zero), mul));
        const __m128i alpha = _mm_srli_epi32(frag, 24);
        const __m128i mask = AlphaMask(Func, alpha, p.alphaRef);
        const int passed = _mm_movemask_epi8(mask);
        if (passed == 0)
            continue;  // a run the alpha test rejects
        if (p.cover != nullptr) {
            SetCoverBits(p.cover, p.coverX + i,
                         static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mask))));
        }
        __m128i* dst = reinterpret_cast<__m128i*>(out + i);
        __m128i result = frag;
        const bool opaqueRun = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaOne)) == 0xFFFF;
        if (p.blend && !opaqueRun) {
            const __m128i old = _mm_loadu_si128(dst);
            const __m128i fragLo = _mm_unpacklo_epi8(frag, zero);
            const __m128i fragHi = _mm_unpackhi_epi8(frag, zero);
            const __m128i aLo = BroadcastAlpha(fragLo);
            const __m128i aHi = BroadcastAlpha(fragHi);
            const __m128i dLo = _mm_unpacklo_epi8(old, zero);
            const __m128i dHi = _mm_unpackhi_epi8(old, zero);
            __m128i lo =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(fragLo, aLo),
                                            _mm_mullo_epi16(dLo, _mm_sub_epi16(c255, aLo))),
                              _mm_set1_epi16(128));
            __m128i hi =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(fragHi, aHi),
                                            _mm_mullo_epi16(dHi, _mm_sub_epi16(c255, aHi))),
                              _mm_set1_epi16(128));
            lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
            result = _mm_packus_epi16(lo, hi);
        }
        result = _mm_or_si128(result, opaque);
        if (passed == 0xFFFF) {
            _mm_storeu_si128(dst, result);
        } else {
            const __m128i old = _mm_loadu_si128(dst);
            _mm_storeu_si128(
                dst, _mm_or_si128(_mm_and_si128(mask, result), _mm_andnot_si128(mask, old)));
        }
        if (depth != nullptr && p.writeDepth) {
            __m128i* ds = reinterpret_cast<__m128i*>(depth + i);
            const __m128i d = _mm_loadu_si128(ds);
            const __m128i written = _mm_or_si128(_mm_and_si128(d, depthKeep), depthValue);
            _mm_storeu_si128(ds,
                             _mm_or_si128(_mm_and_si128(mask, written), _mm_andnot_si128(mask, d)));
        }
    }
    return i;
}

int SpanSse2(const SpanParams& p, const uint32_t* texels, uint32_t* out, uint32_t* depth, int count,
             int i) {
    switch (p.alphaFunc) {
        case 1:
            return count;
        case 2:
            return SpanSse2<2>(p, texels, out, depth, count, i);
        case 3:
            return SpanSse2<3>(p, texels, out, depth, count, i);
        case 4:
            return SpanSse2<4>(p, texels, out, depth, count, i);
        case 5:
            return SpanSse2<5>(p, texels, out, depth, count, i);
        case 6:
            return SpanSse2<6>(p, texels, out, depth, count, i);
        case 7:
            return SpanSse2<7>(p, texels, out, depth, count, i);
        default:
            return SpanSse2<8>(p, texels, out, depth, count, i);
    }
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Mul255x8(__m256i x, __m256i m, __m256i c128) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, m), c128);
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i AlphaMask8(uint8_t func, __m256i alpha, __m256i r) {
    const __m256i ones = _mm256_set1_epi32(-1);
    switch (func) {
        case 1:
            return _mm256_setzero_si256();
        case 2:
            return _mm256_cmpgt_epi32(r, alpha);
        case 3:
            return _mm256_cmpeq_epi32(alpha, r);
        case 4:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(alpha, r), ones);
        case 5:
            return _mm256_cmpgt_epi32(alpha, r);
        case 6:
            return _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, r), ones);
        case 7:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(r, alpha), ones);
        default:
            return ones;
    }
}

// Lanes [0, n) of eight set, the others clear.
__attribute__((target("avx2"))) inline __m256i FirstLanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// A value the compiler must treat as unknown. Constants of a loop pass through it once, before
// the loop: otherwise, short of registers, the compiler rebuilds each one inside the loop
// from a general register, two shuffle-port instructions a time, where a reload from the
// stack would cost none.
__attribute__((target("avx2"), always_inline)) inline __m256i Opaque(__m256i v) {
    asm("" : "+x"(v));
    return v;
}

// The kernel's parameters and constants as vectors, made once per span: a loop that also
// filters leaves the compiler too few registers to keep them all.
struct ShadeConsts {
    __m256i c255;     // 32-bit lanes
    __m256i c255x16;  // 16-bit lanes
    __m256i c128x16;
    __m256i lowBytes;   // 0x00FF00FF
    __m256i alphaByte;  // 0xFF000000
    __m256i spreadAlpha;
    __m256i force;
    __m256i mul;
    __m256i ref;
    __m256i opaque;
    __m256i depthValue;
    bool identity;
    bool blend;
    bool writeDepth;

    __attribute__((target("avx2"))) ShadeConsts(const SpanParams& p, const uint32_t* depth)
        : c255(Opaque(_mm256_set1_epi32(255))),
          c255x16(Opaque(_mm256_set1_epi16(255))),
          c128x16(Opaque(_mm256_set1_epi16(128))),
          lowBytes(Opaque(_mm256_set1_epi32(0x00FF00FF))),
          alphaByte(Opaque(_mm256_set1_epi32(static_cast<int>(0xFF000000u)))),
          spreadAlpha(
              Opaque(_mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3,
                                      -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1))),
          force(_mm256_set1_epi32(static_cast<int>(p.texForce))),
          mul(_mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(p.multiplier)),
                                   _mm256_setzero_si256())),
          ref(_mm256_set1_epi32(p.alphaRef)),
          opaque(_mm256_set1_epi32(p.targetOpaque ? static_cast<int>(0xFF000000u) : 0)),
          depthValue(_mm256_set1_epi32(static_cast<int>(p.depthValue))),
          identity(p.multiplier == 0xFFFFFFFFu),  // x * 255 / 255 is x
          blend(p.blend),
          writeDepth(depth != nullptr && p.writeDepth),
          common(identity && blend && !writeDepth && p.texForce == 0) {}

    // The usual case of the engine's draws: texels as they are, blended, no depth written.
    // Loops test it once and run a copy of themselves in which the compiler knows it.
    bool common;
};

// What a loop knows of its ShadeConsts at compile time.
enum class Known { Nothing, Common };

// Pixels [i, i + 8) from their texels; with `Tail`, only the `lanes` among them. Returns the
// written pixels, a bit each.
template <int Func, bool Tail, Known K = Known::Nothing>
__attribute__((target("avx2"), always_inline)) inline uint32_t SpanShade8(
    const ShadeConsts& k, __m256i tex, uint32_t* out, uint32_t* depth, int i, __m256i lanes) {
    constexpr bool kCommon = K == Known::Common;
    const bool identity = kCommon || k.identity;
    const bool blend = kCommon || k.blend;
    const bool writeDepth = !kCommon && k.writeDepth;
    const __m256i zero = _mm256_setzero_si256();
    auto load = [lanes](const void* at) __attribute__((target("avx2"))) {
        return Tail ? _mm256_maskload_epi32(static_cast<const int*>(at), lanes)
                    : _mm256_loadu_si256(static_cast<const __m256i*>(at));
    };
    const __m256i t = kCommon ? tex : _mm256_or_si256(tex, k.force);
    __m256i frag = t;
    if (!identity) {
        frag = _mm256_packus_epi16(Mul255x8(_mm256_unpacklo_epi8(t, zero), k.mul, k.c128x16),
                                   Mul255x8(_mm256_unpackhi_epi8(t, zero), k.mul, k.c128x16));
    }
    const __m256i alpha = _mm256_srli_epi32(frag, 24);
    __m256i mask = AlphaMask8(Func, alpha, k.ref);
    if (Tail)
        mask = _mm256_and_si256(mask, lanes);
    const int passed = _mm256_movemask_epi8(mask);
    if (passed == 0)
        return 0;  // a run the alpha test rejects
    auto* dst = reinterpret_cast<__m256i*>(out + i);
    __m256i result = frag;
    const bool opaqueRun = _mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, k.c255)) == -1;
    if (blend && !opaqueRun) {  // alpha 255 blends to the source itself
        // Red and blue, then green and alpha, as 16-bit lanes by masking rather than
        // unpacking: the same sums, fewer shuffles.
        const __m256i low = k.lowBytes;
        const __m256i old = load(dst);
        const __m256i a = _mm256_shuffle_epi8(frag, k.spreadAlpha);
        const __m256i ia = _mm256_sub_epi16(k.c255x16, a);
        const __m256i round = k.c128x16;
        __m256i rb =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(frag, low), a),
                                              _mm256_mullo_epi16(_mm256_and_si256(old, low), ia)),
                             round);
        __m256i ag =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(frag, 8), a),
                                              _mm256_mullo_epi16(_mm256_srli_epi16(old, 8), ia)),
                             round);
        rb = _mm256_srli_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), 8);
        ag = _mm256_srli_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), 8);
        result = _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8));
    }
    result = _mm256_or_si256(result, k.opaque);
    if (Tail) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), mask, result);
    } else if (passed == -1) {
        _mm256_storeu_si256(dst, result);
    } else {
        _mm256_storeu_si256(dst, _mm256_blendv_epi8(_mm256_loadu_si256(dst), result, mask));
    }
    if (writeDepth) {
        auto* ds = reinterpret_cast<__m256i*>(depth + i);
        const __m256i d = load(ds);
        const __m256i written = _mm256_or_si256(_mm256_and_si256(d, k.alphaByte), k.depthValue);
        if (Tail) {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(ds), mask, written);
        } else {
            _mm256_storeu_si256(ds, _mm256_blendv_epi8(d, written, mask));
        }
    }
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// Known::Common here also means that there are texels.
template <int Func, bool Tail, Known K = Known::Nothing>
__attribute__((target("avx2"), always_inline)) inline uint32_t SpanStep8(const ShadeConsts& p,
                                                                         const uint32_t* texels,
                                                                         uint32_t* out,
                                                                         uint32_t* depth, int i,
                                                                         __m256i lanes) {
    __m256i tex = _mm256_set1_epi32(-1);
    if (K == Known::Common || texels != nullptr) {
        tex = Tail ? _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + i), lanes)
                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
    }
    return SpanShade8<Func, Tail, K>(p, tex, out, depth, i, lanes);
}

// Eight pixels at a time; the arithmetic is the SSE2 loop's, lane for lane. The last few
// pixels of a span go through the same arithmetic with masked loads and stores, which never
// touch memory past the span. The parameters are copied so that stores to the pixels cannot
// make the compiler read them again, and the alpha test is a template argument so that the
// loop carries no switch.
template <int Func>
__attribute__((target("avx2"))) int SpanAvx2(const SpanParams params, const uint32_t* texels,
                                             uint32_t* out, uint32_t* depth, int count) {
    const ShadeConsts consts(params, depth);
    CoverGather cover(params.cover, params.coverX);
    int i = 0;
    auto loop = [&](auto known) __attribute__((target("avx2"), always_inline)) {
        constexpr Known kKnown = decltype(known)::value;
        for (; i + 8 <= count; i += 8) {
            // Long spans stream from memory faster than the prefetchers learn them.
            if (texels != nullptr)
                PrefetchAhead(texels + i);
            PrefetchAhead(out + i);
            if (depth != nullptr)
                PrefetchAhead(depth + i);
            cover.Add(i, SpanStep8<Func, false, kKnown>(consts, texels, out, depth, i,
                                                        _mm256_setzero_si256()));
        }
    };
    if (consts.common && texels != nullptr)
        loop(std::integral_constant<Known, Known::Common>{});
    else
        loop(std::integral_constant<Known, Known::Nothing>{});
    if (i < count)
        cover.Add(i, SpanStep8<Func, true>(consts, texels, out, depth, i, FirstLanes(count - i)));
    cover.Finish(count);
    return count;
}

__attribute__((target("avx2"))) int SpanAvx2(const SpanParams& p, const uint32_t* texels,
                                             uint32_t* out, uint32_t* depth, int count) {
    switch (p.alphaFunc) {
        case 1:
            return count;  // nothing passes
        case 2:
            return SpanAvx2<2>(p, texels, out, depth, count);
        case 3:
            return SpanAvx2<3>(p, texels, out, depth, count);
        case 4:
            return SpanAvx2<4>(p, texels, out, depth, count);
        case 5:
            return SpanAvx2<5>(p, texels, out, depth, count);
        case 6:
            return SpanAvx2<6>(p, texels, out, depth, count);
        case 7:
            return SpanAvx2<7>(p, texels, out, depth, count);
        default:
            return SpanAvx2<8>(p, texels, out, depth, count);
    }
}

int ChosenWidth() {
    static const int detected = __builtin_cpu_supports("avx2") ? 8 : 4;
    const int forced = D3DSimdWidth();
    if (forced == 1 || forced == 4)
        return forced;
    return detected;
}
#else
int ChosenWidth() {
    return 1;
}
#endif

}  // namespace

void SpanKernel(const SpanParams& p, const uint32_t* texels, uint32_t* out, uint32_t* depth,
                int count) {
    if (p.alphaFunc == 1)
        return;  // D3DCMP_NEVER: nothing is written
    int i = 0;
    const int width = ChosenWidth();
#if defined(__x86_64__)
    if (width == 8)
        i = SpanAvx2(p, texels, out, depth, count);
    if (width >= 4)
        i = SpanSse2(p, texels, out, depth, count, i);
#endif
    for (; i < count; ++i)
        ScalarPixel(p, texels != nullptr ? texels[i] : 0xFFFFFFFFu, out[i],
                    depth != nullptr ? depth + i : nullptr, p.coverX + i);
}

#if defined(__x86_64__)
namespace {

// The vertical pass: both rows biased into signed 16 bits, the bias returned with the rounding.
// The sums are below 2^16, so subtracting the bias from each 16-bit half is flipping its top bit.
__attribute__((target("avx2"))) inline __m256i ColumnSum(__m256i top, __m256i bottom,
                                                         __m256i weights, __m256i bias,
                                                         __m256i round) {
    const __m256i pairs =
        _mm256_xor_si256(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), bias);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), round), 16);
}

__attribute__((target("avx2"))) inline __m256i AsInt(__m256 v) {
    return _mm256_castps_si256(v);
}
__attribute__((target("avx2"))) inline __m256 AsFloat(__m256i v) {
    return _mm256_castsi256_ps(v);
}

inline long long LoadPair(const uint32_t* p) {
    long long v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One row's horizontal sums for four pixels of a vector of texel pairs: each pixel's channel
// bytes spread next to their right-hand neighbours, then one multiply-add per channel. The
// first result holds the first pixel of each 128-bit half, the second the other one.
__attribute__((target("avx2"))) inline void PairSums(__m256i pairs, __m256i weightsEven,
                                                     __m256i weightsOdd, __m256i& even,
                                                     __m256i& odd) {
    const __m256i spreadFirst =
        _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                         -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i spreadSecond =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                         -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    even = _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadFirst), weightsEven);
    odd = _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadSecond), weightsOdd);
}

// The loop of the general filter. `sink(i, result, live)` takes pixels [i, i + 8) (the `live`
// lanes of them); `result` is null where `skipClear` found all four texels of all eight pixels
// transparent, and nothing was filtered.
//
// The pixels of a step sit in the vectors of texel pairs as 0 1 | 4 5 and 2 3 | 6 7, so that
// every rearrangement stays inside a 128-bit half: each pixel's weights come from its own half
// of the weight vector, and the packed result comes out in pixel order.
template <typename Sink>
__attribute__((target("avx2"), always_inline)) inline void BilinearLoop(
    const uint32_t* texels, int tw, int64_t u, int64_t v, int64_t du, int64_t dv, int count,
    bool skipClear, Sink&& sink) {
    const __m256i low8 = Opaque(_mm256_set1_epi32(255));
    const __m256i c256 = Opaque(_mm256_set1_epi32(256));
    const __m256i width = Opaque(_mm256_set1_epi32(tw));
    const __m256i alphas = Opaque(_mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i columnBias = Opaque(_mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m256i columnRound = Opaque(_mm256_set1_epi32(32768 * 256 + 32768));
    // Positions in 2^-32 texel moved up 8 bits: the upper half of each 64-bit lane is then the
    // position in 1/256 texel, and the sums stay exact (the bits pushed out are never used).
    // Lanes: pixels 0 1 4 5 and 2 3 6 7, which one in-half shuffle puts in order.
    auto lanes = [&](int64_t start, int64_t step, int a, int b, int c, int d)
        __attribute__((target("avx2"))) {
        auto at = [&](int k) {
            return static_cast<long long>((static_cast<uint64_t>(start) +
                                           static_cast<uint64_t>(step) * static_cast<uint64_t>(k))
                                          << 8);
        };
        return _mm256_setr_epi64x(at(a), at(b), at(c), at(d));
    };
    __m256i uA = lanes(u, du, 0, 1, 4, 5);
    __m256i uB = lanes(u, du, 2, 3, 6, 7);
    __m256i vA = lanes(v, dv, 0, 1, 4, 5);
    __m256i vB = lanes(v, dv, 2, 3, 6, 7);
    const __m256i uStep =
        _mm256_set1_epi64x(static_cast<long long>(static_cast<uint64_t>(du) * 8 << 8));
    const __m256i vStep =
        _mm256_set1_epi64x(static_cast<long long>(static_cast<uint64_t>(dv) * 8 << 8));
    const uint32_t* below = texels + tw;
    // One step of eight pixels; `tail` (a constant) for the last, partial one, and `skip` for
    // `skipClear`, so that the main loop carries no test for either.
    auto step = [&](int i, auto tail, auto skip) __attribute__((target("avx2"), always_inline)) {
        constexpr bool kTail = decltype(tail)::value;
        // No prefetch of the texels ahead: timed, it did not pay for its instructions.
        // Positions in 1/256 texel (non-negative here), pixels in order.
        const __m256i fu =
            AsInt(_mm256_shuffle_ps(AsFloat(uA), AsFloat(uB), _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i fv =
            AsInt(_mm256_shuffle_ps(AsFloat(vA), AsFloat(vB), _MM_SHUFFLE(3, 1, 3, 1)));
        uA = _mm256_add_epi64(uA, uStep);
        uB = _mm256_add_epi64(uB, uStep);
        vA = _mm256_add_epi64(vA, vStep);
        vB = _mm256_add_epi64(vB, vStep);
        __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(fv, 8), width),
                                         _mm256_srli_epi32(fu, 8));
        // Lanes past the span read the first pixel's texels and are never stored.
        __m256i live = _mm256_set1_epi32(-1);
        if constexpr (kTail) {
            live = FirstLanes(count - i);
            index = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(index, _mm256_setzero_si256()),
                                       index, live);
        }
        // The indices go through memory, where each load of a pair can take its own as an
        // operand: taken out of the vector one by one they cost two instructions each.
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
        asm("" : "+m"(at));
        // Plain loads: here they beat gathers, whose elements come no faster.
        auto rows = [&](const uint32_t* row, int a, int b, int c, int d)
            __attribute__((target("avx2"))) {
            return _mm256_setr_epi64x(LoadPair(row + at[a]), LoadPair(row + at[b]),
                                      LoadPair(row + at[c]), LoadPair(row + at[d]));
        };
        const __m256i top0 = rows(texels, 0, 1, 4, 5);
        const __m256i top1 = rows(texels, 2, 3, 6, 7);
        const __m256i bottom0 = rows(below, 0, 1, 4, 5);
        const __m256i bottom1 = rows(below, 2, 3, 6, 7);
        if constexpr (decltype(skip)::value) {
            const __m256i any =
                _mm256_or_si256(_mm256_or_si256(top0, top1), _mm256_or_si256(bottom0, bottom1));
            if (_mm256_testz_si256(any, alphas)) {
                sink(i, static_cast<const __m256i*>(nullptr), live);
                return;
            }
        }
        const __m256i wx = _mm256_and_si256(fu, low8);
        const __m256i wy = _mm256_and_si256(fv, low8);
        const __m256i hw = _mm256_or_si256(_mm256_sub_epi32(c256, wx), _mm256_slli_epi32(wx, 16));
        const __m256i vw = _mm256_or_si256(_mm256_sub_epi32(c256, wy), _mm256_slli_epi32(wy, 16));
        // Pixel k of each half's weights across that half.
        const __m256i hw0 = _mm256_shuffle_epi32(hw, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256i hw1 = _mm256_shuffle_epi32(hw, _MM_SHUFFLE(1, 1, 1, 1));
        const __m256i hw2 = _mm256_shuffle_epi32(hw, _MM_SHUFFLE(2, 2, 2, 2));
        const __m256i hw3 = _mm256_shuffle_epi32(hw, _MM_SHUFFLE(3, 3, 3, 3));
        __m256i top04, top15, top26, top37, bottom04, bottom15, bottom26, bottom37;
        PairSums(top0, hw0, hw1, top04, top15);
        PairSums(top1, hw2, hw3, top26, top37);
        PairSums(bottom0, hw0, hw1, bottom04, bottom15);
        PairSums(bottom1, hw2, hw3, bottom26, bottom37);
        const __m256i c04 =
            ColumnSum(top04, bottom04, _mm256_shuffle_epi32(vw, _MM_SHUFFLE(0, 0, 0, 0)),
                      columnBias, columnRound);
        const __m256i c15 =
            ColumnSum(top15, bottom15, _mm256_shuffle_epi32(vw, _MM_SHUFFLE(1, 1, 1, 1)),
                      columnBias, columnRound);
        const __m256i c26 =
            ColumnSum(top26, bottom26, _mm256_shuffle_epi32(vw, _MM_SHUFFLE(2, 2, 2, 2)),
                      columnBias, columnRound);
        const __m256i c37 =
            ColumnSum(top37, bottom37, _mm256_shuffle_epi32(vw, _MM_SHUFFLE(3, 3, 3, 3)),
                      columnBias, columnRound);
        // Words: pixels 0 1 | 4 5 and 2 3 | 6 7; bytes: 0 1 2 3 | 4 5 6 7.
        const __m256i result =
            _mm256_packus_epi16(_mm256_packus_epi32(c04, c15), _mm256_packus_epi32(c26, c37));
        sink(i, &result, live);
    };
    auto run = [&](auto skip) __attribute__((target("avx2"), always_inline)) {
        int i = 0;
        for (; i + 8 <= count; i += 8)
            step(i, std::false_type{}, skip);
        if (i < count)
            step(i, std::true_type{}, skip);
    };
    if (skipClear)
        run(std::true_type{});
    else
        run(std::false_type{});
}

// Eight samples. Each pixel's texel pair of a row is one 64-bit load; the filter then works on
// two pixels' four channels per vector.
__attribute__((target("avx2"))) int BilinearAvx2(const uint32_t* texels, int tw, int64_t u,
                                                 int64_t v, int64_t du, int64_t dv, int count,
                                                 uint32_t* out) {
    BilinearLoop(
        texels, tw, u, v, du, dv, count, false,
        [&](int i, const __m256i* result, __m256i live)
            __attribute__((target("avx2"), always_inline)) {
                if (count - i >= 8) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), *result);
                } else {
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), live, *result);
                }
            });
    return count;
}

// Spans whose pixels all sit on one texel row pair, as in any quad that is not turned. The
// filter is one exactly rounded weighted sum, so it may blend the two rows first: each texel
// column is blended once into 16-bit channels, and each pixel then blends two neighbouring
// columns. Columns that would not fit the buffer (strong minification) leave it to the
// general filter.
constexpr int kMaxColumns = 2 * 256 + 8;

struct RowFilter {
    alignas(32) uint16_t cols[4 * (kMaxColumns + 8)];
    // Bit k: column k has a texel of non-zero alpha in either row (when asked for).
    alignas(8) uint8_t alphaBits[kMaxColumns / 8 + 16];
    int64_t lo = 0;
    int columns = 0;

    // Fills the columns for pixels stepped from u by du; false when they do not fit.
    __attribute__((target("avx2"))) bool Build(const uint32_t* texels, int tw, int64_t u, int64_t v,
                                               int64_t du, int count, bool wantAlphaBits) {
        const int64_t firstColumn = u >> 32;
        const int64_t lastColumn = (u + du * (count - 1)) >> 32;
        lo = std::min(firstColumn, lastColumn);
        columns = static_cast<int>(std::max(firstColumn, lastColumn) + 2 - lo);
        if (columns > kMaxColumns)
            return false;
        const auto fv = static_cast<uint32_t>(v >> 24);
        const int wy = static_cast<int>(fv & 255);
        const uint32_t* top = texels + static_cast<size_t>(fv >> 8) * tw + lo;
        const uint32_t* bottom = top + tw;
        // The next row of pixels reads the rows below: short rows are over before the
        // hardware prefetchers would catch on.
        for (int k = 0; k < columns + 15; k += 16)
            PrefetchTexel(bottom + tw, k);
        // Four 16-bit channels per column, eight columns a step: c0 * (256 - wy) + c1 * wy, at
        // most 255 * 256, so the low 16 bits of each product are the product.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i wTop = _mm256_set1_epi16(static_cast<int16_t>(256 - wy));
        const __m256i wBottom = _mm256_set1_epi16(static_cast<int16_t>(wy));
        const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        // Locals: the vector stores may alias any member, which the compiler would then read
        // again every step.
        const int n = columns;
        uint16_t* to = cols;
        uint8_t* bits = alphaBits;
        auto step = [&](__m256i a, __m256i b) __attribute__((target("avx2"), always_inline)) {
            if (wantAlphaBits) {
                const __m256i clear =
                    _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_or_si256(a, b), alphaMask), zero);
                *bits++ =
                    static_cast<uint8_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(clear)) & 0xFF);
            }
            // Columns 0 1 | 4 5 and 2 3 | 6 7, stored in order a half at a time: the halves'
            // stores need no shuffle, where putting them in order in registers would.
            const __m256i low =
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wTop),
                                 _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wBottom));
            const __m256i high =
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wTop),
                                 _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wBottom));
            auto* out = reinterpret_cast<__m128i*>(to);
            _mm_store_si128(out, _mm256_castsi256_si128(low));
            _mm_store_si128(out + 1, _mm256_castsi256_si128(high));
            _mm_store_si128(out + 2, _mm256_extracti128_si256(low, 1));
            _mm_store_si128(out + 3, _mm256_extracti128_si256(high, 1));
            to += 32;
        };
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + k)));
        }
        if (k < n) {
            const __m256i lanes = FirstLanes(n - k);
            step(_mm256_maskload_epi32(reinterpret_cast<const int*>(top + k), lanes),
                 _mm256_maskload_epi32(reinterpret_cast<const int*>(bottom + k), lanes));
        }
        if (wantAlphaBits) {
            // Transparent() reads a word at a time; the bits past the last column are masked
            // off, but the bytes are read, so they hold zeros.
            std::memset(alphaBits + (columns + 7) / 8, 0, 8);
        }
        return true;
    }

    // Whether every column in [first, last] has alpha 0 in both rows.
    bool Transparent(int first, int last) const {
        const int n = last - first + 1;
        if (n > 56)
            return false;
        uint64_t word;
        std::memcpy(&word, alphaBits + first / 8, sizeof word);
        return ((word >> (first % 8)) & ((uint64_t{1} << n) - 1)) == 0;
    }

    // The left column of each of eight pixels, from positions in 1/256 texel; lanes past a
    // span are kept inside the columns.
    __attribute__((target("avx2"), always_inline)) inline __m256i Columns(__m256i fu) const {
        const __m256i column =
            _mm256_sub_epi32(_mm256_srli_epi32(fu, 8), _mm256_set1_epi32(static_cast<int>(lo)));
        return _mm256_min_epi32(_mm256_max_epi32(column, _mm256_setzero_si256()),
                                _mm256_set1_epi32(columns - 2));
    }

    // Eight filtered pixels. Per pixel: its two columns as one 128-bit load, channels paired
    // column by column, then one multiply-add per channel with (256 - wx, wx). The columns go
    // biased into signed 16 bits; the bias returns with the rounding term.
    __attribute__((target("avx2"), always_inline)) inline __m256i Filter8(__m256i fu,
                                                                          const int32_t* at) const {
        const __m256i pairUp =
            _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                             10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
        const __m256i round = _mm256_set1_epi32(32768 * 256 + 32768);
        const __m256i wx = _mm256_and_si256(fu, _mm256_set1_epi32(255));
        const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), wx),
                                                _mm256_slli_epi32(wx, 16));
        auto pixels = [&](int k) __attribute__((target("avx2"))) {
            const __m256i both = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 4 * at[k]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 4 * at[k + 1])), 1);
            const __m256i paired = _mm256_xor_si256(_mm256_shuffle_epi8(both, pairUp), bias);
            const __m256i w = _mm256_permutevar8x32_epi32(
                weights, _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1));
            return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(paired, w), round), 16);
        };
        // Dwords: pixels 0 2 4 6 | 1 3 5 7, then in order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(pixels(0), pixels(2)),
                                                  _mm256_packus_epi32(pixels(4), pixels(6)));
        return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
};

// Positions of eight pixels at a time in 1/256 texel, from 64-bit positions in 2^-32 texel.
struct RowSteps {
    __m256i a;
    __m256i b;
    __m256i step;

    __attribute__((target("avx2"))) RowSteps(int64_t u, int64_t du) {
        a = _mm256_setr_epi64x(u, u + du, u + 2 * du, u + 3 * du);
        b = _mm256_add_epi64(a, _mm256_set1_epi64x(4 * du));
        step = _mm256_set1_epi64x(8 * du);
    }

    __attribute__((target("avx2"), always_inline)) inline __m256i Next() {
        const __m256i fu = _mm256_permute4x64_epi64(
            AsInt(_mm256_shuffle_ps(AsFloat(_mm256_srli_epi64(a, 24)),
                                    AsFloat(_mm256_srli_epi64(b, 24)), _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0));
        a = _mm256_add_epi64(a, step);
        b = _mm256_add_epi64(b, step);
        return fu;
    }
};

__attribute__((target("avx2"))) int BilinearRowAvx2(const uint32_t* texels, int tw, int64_t u,
                                                    int64_t v, int64_t du, int count,
                                                    uint32_t* out) {
    RowFilter filter;
    if (!filter.Build(texels, tw, u, v, du, count, false))
        return 0;
    RowSteps steps(u, du);
    for (int i = 0; i < count; i += 8) {
        const __m256i fu = steps.Next();
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), filter.Columns(fu));
        const __m256i result = filter.Filter8(fu, at);
        if (count - i >= 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
        } else {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), FirstLanes(count - i), result);
        }
    }
    return count;
}

// Where each pixel of a row span finds its two columns and their weights. It depends only on
// the span's positions along u, which every row of a quad that is not turned shares, so the
// rows of a band build it once.
constexpr int kPlanPixels = 256;

struct RowPlan {
    // The key: the span the plan was made for.
    int64_t u = 0;
    int64_t du = 0;
    int count = -1;
    // Byte offset in RowFilter::cols of each pixel's left column, lanes past the span kept
    // inside the columns.
    alignas(32) int32_t offsets[kPlanPixels + 8];
    // Per pixel pair (k, k + 1): (256 - wx, wx) for each of the four channels of both.
    alignas(32) uint32_t weights[kPlanPixels / 2 + 4][8];
    // Per group of eight pixels: the columns it reads as bits of RowFilter::alphaBits from
    // byte `byte` (mask 0: too many to test at once).
    struct Group {
        uint64_t mask;
        uint32_t byte;
    } groups[kPlanPixels / 8 + 1];

    // For the columns of `filter`, built for this span.
    __attribute__((target("avx2"))) void Make(int64_t spanU, int64_t spanDu, int spanCount,
                                              const RowFilter& filter) {
        u = spanU;
        du = spanDu;
        count = spanCount;
        RowSteps steps(u, du);
        const __m256i last = _mm256_set1_epi32(filter.columns - 2);
        const __m256i low = _mm256_set1_epi32(static_cast<int>(filter.lo));
        for (int i = 0; i < count; i += 8) {
            const __m256i fu = steps.Next();
            const __m256i column =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(_mm256_srli_epi32(fu, 8), low),
                                                  _mm256_setzero_si256()),
                                 last);
            _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + i),
                               _mm256_slli_epi32(column, 3));
            const __m256i wx = _mm256_and_si256(fu, _mm256_set1_epi32(255));
            const __m256i w = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), wx),
                                              _mm256_slli_epi32(wx, 16));
            for (int k = 0; k < 8; k += 2) {
                _mm256_store_si256(
                    reinterpret_cast<__m256i*>(weights[(i + k) / 2]),
                    _mm256_permutevar8x32_epi32(
                        w, _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1)));
            }
            const int a = offsets[i] / 8;
            const int b = offsets[i + 7] / 8;
            const int first = std::min(a, b);
            const int n = std::max(a, b) + 1 - first + 1;
            Group& g = groups[i / 8];
            g.byte = static_cast<uint32_t>(first / 8);
            g.mask = n > 56 ? 0 : ((uint64_t{1} << n) - 1) << (first % 8);
        }
    }

    bool Matches(int64_t spanU, int64_t spanDu, int spanCount) const {
        return count == spanCount && u == spanU && du == spanDu;
    }
};

// A thread's recent plans. A band meets a picture's parts one after another, and the next band
// the thread takes meets them again; parts drawn at one scale from the same texel column share
// a plan.
class RowPlans {
public:
    const RowPlan& Find(int64_t u, int64_t du, int count, const RowFilter& filter) {
        if (plans_[last_].Matches(u, du, count))
            return plans_[last_];
        for (int i = 0; i < kPlans; ++i) {
            if (plans_[i].Matches(u, du, count)) {
                last_ = i;
                return plans_[i];
            }
        }
        last_ = next_;
        next_ = (next_ + 1) % kPlans;
        plans_[last_].Make(u, du, count, filter);
        return plans_[last_];
    }

private:
    static constexpr int kPlans = 8;
    std::array<RowPlan, kPlans> plans_;
    int last_ = 0;
    int next_ = 0;
};

// Eight filtered pixels from their planned columns: RowFilter::Filter8's arithmetic.
struct PlannedFilter {
    __m256i pairUp;
    __m256i bias;
    __m256i round;
    __m256i order;

    __attribute__((target("avx2"))) PlannedFilter()
        : pairUp(Opaque(_mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                         8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15))),
          bias(Opaque(_mm256_set1_epi16(static_cast<int16_t>(0x8000)))),
          round(Opaque(_mm256_set1_epi32(32768 * 256 + 32768))),
          order(Opaque(_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))) {}

    // `offsets` and `weights` of the group's first pixel.
    __attribute__((target("avx2"), always_inline)) inline __m256i Filter8(
        const char* cols, const int32_t* offsets, const uint32_t (*weights)[8]) const {
        auto pixels = [&](int k) __attribute__((target("avx2"))) {
            const __m256i both = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + offsets[k]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + offsets[k + 1])), 1);
            const __m256i paired = _mm256_xor_si256(_mm256_shuffle_epi8(both, pairUp), bias);
            const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(weights[k / 2]));
            return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(paired, w), round), 16);
        };
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(pixels(0), pixels(2)),
                                                  _mm256_packus_epi32(pixels(4), pixels(6)));
        return _mm256_permutevar8x32_epi32(bytes, order);
    }
};

// Filters and shades in one pass: the texels never go through memory, and where the alpha
// test rejects alpha 0, groups of pixels whose columns are all transparent are skipped.
template <int Func>
__attribute__((target("avx2"))) bool BilinearShadeAvx2(const SpanParams params,
                                                       const uint32_t* texels, int tw, int64_t u,
                                                       int64_t v, int64_t du, int count,
                                                       uint32_t* out, uint32_t* depth) {
    const bool skipClear = (params.texForce >> 24) == 0 && !Passes(Func, 0, params.alphaRef);
    RowFilter filter;
    if (!filter.Build(texels, tw, u, v, du, count, skipClear))
        return false;
    const ShadeConsts consts(params, depth);
    CoverGather cover(params.cover, params.coverX);
    if (count <= kPlanPixels) {
        static thread_local RowPlans plans;
        const RowPlan& plan = plans.Find(u, du, count, filter);
        const PlannedFilter planned;
        const char* cols = reinterpret_cast<const char*>(filter.cols);
        const int32_t* offsets = plan.offsets;
        const uint32_t(*weights)[8] = plan.weights;
        const RowPlan::Group* group = plan.groups;
        int i = 0;
        auto loop = [&](auto known) __attribute__((target("avx2"), always_inline)) {
            constexpr Known kKnown = decltype(known)::value;
            for (; i + 8 <= count; i += 8, offsets += 8, weights += 4, ++group) {
                bool clear = false;
                if (skipClear && group->mask != 0) {
                    uint64_t word;
                    std::memcpy(&word, filter.alphaBits + group->byte, sizeof word);
                    clear = (word & group->mask) == 0;
                }
                uint64_t written = 0;
                if (!clear) {
                    PrefetchAhead(out + i);
                    if (depth != nullptr)
                        PrefetchAhead(depth + i);
                    written = SpanShade8<Func, false, kKnown>(
                        consts, planned.Filter8(cols, offsets, weights), out, depth, i,
                        _mm256_setzero_si256());
                }
                cover.Add(i, written);
            }
        };
        if (consts.common)
            loop(std::integral_constant<Known, Known::Common>{});
        else
            loop(std::integral_constant<Known, Known::Nothing>{});
        if (i < count) {
            cover.Add(i, SpanShade8<Func, true>(consts, planned.Filter8(cols, offsets, weights),
                                                out, depth, i, FirstLanes(count - i)));
        }
        cover.Finish(count);
        return true;
    }
    RowSteps steps(u, du);
    for (int i = 0; i < count; i += 8) {
        const __m256i fu = steps.Next();
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), filter.Columns(fu));
        const bool whole = count - i >= 8;
        uint64_t written = 0;
        if (!(skipClear && whole &&
              filter.Transparent(std::min(at[0], at[7]), std::max(at[0], at[7]) + 1))) {
            PrefetchAhead(out + i);
            if (depth != nullptr)
                PrefetchAhead(depth + i);
            const __m256i tex = filter.Filter8(fu, at);
            written =
                whole ? SpanShade8<Func, false>(consts, tex, out, depth, i, _mm256_setzero_si256())
                      : SpanShade8<Func, true>(consts, tex, out, depth, i, FirstLanes(count - i));
        }
        cover.Add(i, written);
    }
    cover.Finish(count);
    return true;
}

// The general filter and the kernel in one pass, for turned quads; groups whose texels are all
// transparent are skipped where the alpha test rejects alpha 0.
template <int Func>
__attribute__((target("avx2"))) void BilinearShadeGeneralAvx2(const SpanParams params,
                                                              const uint32_t* texels, int tw,
                                                              int64_t u, int64_t v, int64_t du,
                                                              int64_t dv, int count, uint32_t* out,
                                                              uint32_t* depth) {
    const bool skipClear = (params.texForce >> 24) == 0 && !Passes(Func, 0, params.alphaRef);
    const ShadeConsts consts(params, depth);
    CoverGather cover(params.cover, params.coverX);
    BilinearLoop(
        texels, tw, u, v, du, dv, count, skipClear,
        [&](int i, const __m256i* tex, __m256i live)
            __attribute__((target("avx2"), always_inline)) {
                uint64_t written = 0;
                if (tex != nullptr) {
                    PrefetchAhead(out + i);
                    written = count - i >= 8
                                  ? SpanShade8<Func, false>(consts, *tex, out, depth, i, live)
                                  : SpanShade8<Func, true>(consts, *tex, out, depth, i, live);
                }
                cover.Add(i, written);
            });
    cover.Finish(count);
}

}  // namespace
#endif

void BilinearSpan(const uint32_t* texels, int tw, int64_t u, int64_t v, int64_t du, int64_t dv,
                  int count, uint32_t* out) {
    int i = 0;
#if defined(__x86_64__)
    if (ChosenWidth() == 8) {
        if (dv == 0)
            i = BilinearRowAvx2(texels, tw, u, v, du, count, out);
        if (i == 0)
            i = BilinearAvx2(texels, tw, u, v, du, dv, count, out);
    }
#endif
    for (; i < count; ++i) {
        const auto fu = static_cast<int32_t>((u + du * i) >> 24);
        const auto fv = static_cast<int32_t>((v + dv * i) >> 24);
        const uint32_t* r0 = texels + static_cast<size_t>(fv >> 8) * tw + (fu >> 8);
        const uint32_t* r1 = r0 + tw;
        out[i] = Filter(r0[0], r0[1], r1[0], r1[1], static_cast<uint32_t>(fu & 255),
                        static_cast<uint32_t>(fv & 255));
    }
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) void FillAvx2(uint32_t* row, int count, uint32_t keep,
                                              uint32_t set) {
    const __m256i k = _mm256_set1_epi32(static_cast<int>(keep));
    const __m256i v = _mm256_set1_epi32(static_cast<int>(set));
    int i = 0;
    if (keep == 0) {
        for (; i + 8 <= count; i += 8) {
            PrefetchAhead(row + i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), v);
        }
    } else {
        for (; i + 8 <= count; i += 8) {
            PrefetchAhead(row + i);
            auto* at = reinterpret_cast<__m256i*>(row + i);
            _mm256_storeu_si256(at,
                                _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at), k), v));
        }
    }
    if (i < count) {
        const __m256i lanes = FirstLanes(count - i);
        int* at = reinterpret_cast<int*>(row + i);
        const __m256i old = keep == 0 ? v : _mm256_maskload_epi32(at, lanes);
        _mm256_maskstore_epi32(at, lanes, _mm256_or_si256(_mm256_and_si256(old, k), v));
    }
}

}  // namespace
#endif

bool BilinearShadeSpan(const SpanParams& p, const uint32_t* texels, int tw, int64_t u, int64_t v,
                       int64_t du, int64_t dv, int count, uint32_t* out, uint32_t* depth) {
#if defined(__x86_64__)
    if (ChosenWidth() != 8 || p.alphaFunc == 1)
        return false;
    auto run = [&](auto func) {
        constexpr int kFunc = decltype(func)::value;
        if (dv == 0 && BilinearShadeAvx2<kFunc>(p, texels, tw, u, v, du, count, out, depth))
            return true;
        BilinearShadeGeneralAvx2<kFunc>(p, texels, tw, u, v, du, dv, count, out, depth);
        return true;
    };
    switch (p.alphaFunc) {
        case 2:
            return run(std::integral_constant<int, 2>{});
        case 3:
            return run(std::integral_constant<int, 3>{});
        case 4:
            return run(std::integral_constant<int, 4>{});
        case 5:
            return run(std::integral_constant<int, 5>{});
        case 6:
            return run(std::integral_constant<int, 6>{});
        case 7:
            return run(std::integral_constant<int, 7>{});
        default:
            return run(std::integral_constant<int, 8>{});
    }
#else
    (void)p, (void)texels, (void)tw, (void)u, (void)v, (void)du, (void)dv, (void)count, (void)out,
        (void)depth;
    return false;
#endif
}

void FillSpan(uint32_t* row, int count, uint32_t keep, uint32_t set) {
#if defined(__x86_64__)
    if (ChosenWidth() == 8) {
        FillAvx2(row, count, keep, set);
        return;
    }
#endif
    int i = 0;
#if defined(__x86_64__)
    const __m128i k = _mm_set1_epi32(static_cast<int>(keep));
    const __m128i v = _mm_set1_epi32(static_cast<int>(set));
    if (keep == 0) {
        for (; i + 4 <= count; i += 4) {
            PrefetchAhead(row + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
        }
    } else {
        for (; i + 4 <= count; i += 4) {
            PrefetchAhead(row + i);
            __m128i* at = reinterpret_cast<__m128i*>(row + i);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), k), v));
        }
    }
#endif
    for (; i < count; ++i)
        row[i] = (row[i] & keep) | set;
}

}  // namespace plat
