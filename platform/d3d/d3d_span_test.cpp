// The span kernels at every SIMD width against the one-pixel-at-a-time arithmetic: the same
// bytes, and nothing written outside the span.
#include "platform/d3d/d3d_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "platform/d3d/d3d_control.h"

namespace plat {
namespace {

constexpr int kWidths[] = {1, 4, 0};  // scalar, SSE2, the CPU's widest

struct WidthReset {
    ~WidthReset() { D3DSetSimdWidth(0); }
};

TEST(D3DSpan, BilinearSpansAreTheSameAtEveryWidth) {
    WidthReset reset;
    std::mt19937 rng(5);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int round = 0; round < 600; ++round) {
        const int tw = std::vector<int>{2, 3, 17, 64, 300}[below(5)];
        const int th = std::vector<int>{2, 5, 40}[below(3)];
        // Sized exactly, so that a read past the texture is caught by the sanitizer.
        std::vector<uint32_t> texels(static_cast<size_t>(tw) * th);
        for (uint32_t& t : texels)
            t = rng();
        // Steps in 2^-32 texel: up to three texels a pixel either way, none at all, or a
        // vertical step half the time (turned quads).
        const int64_t unit = int64_t{1} << 32;
        int64_t du = static_cast<int64_t>(rng() % (3 * unit)) - (3 * unit) / 2;
        if (round % 7 == 0)
            du = 0;
        const int64_t dv = round % 2 == 0 ? 0 : static_cast<int64_t>(rng() % unit) - unit / 2;
        // The longest span that keeps all four texels of every pixel inside.
        const int64_t uRange = int64_t{tw - 1} * unit - (int64_t{1} << 24);
        const int64_t vRange = int64_t{th - 1} * unit - (int64_t{1} << 24);
        const int64_t u0 = static_cast<int64_t>(rng() % static_cast<uint64_t>(uRange));
        const int64_t v0 = static_cast<int64_t>(rng() % static_cast<uint64_t>(vRange));
        int count = 1 + below(300);
        auto inside = [&](int n) {
            const int64_t u = u0 + du * (n - 1);
            const int64_t v = v0 + dv * (n - 1);
            return u >= 0 && u < uRange && v >= 0 && v < vRange;
        };
        while (count > 1 && !inside(count))
            count /= 2;
        if (!inside(count))
            continue;
        std::vector<uint32_t> first;
        for (const int width : kWidths) {
            D3DSetSimdWidth(width);
            std::vector<uint32_t> out(static_cast<size_t>(count) + 16, 0xA5A5A5A5u);
            BilinearSpan(texels.data(), tw, u0 + (int64_t{1} << 23), v0 + (int64_t{1} << 23), du,
                         dv, count, out.data() + 8);
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(out[static_cast<size_t>(k)], 0xA5A5A5A5u) << "before, width " << width;
                ASSERT_EQ(out[out.size() - 1 - static_cast<size_t>(k)], 0xA5A5A5A5u)
                    << "after, width " << width;
            }
            if (first.empty()) {
                first = out;
            } else {
                ASSERT_EQ(out, first) << "round " << round << " width " << width << " tw " << tw
                                      << " du " << du << " dv " << dv << " count " << count;
            }
        }
    }
}

TEST(D3DSpan, ShadedSpansAreTheSameAtEveryWidth) {
    WidthReset reset;
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        SpanParams p;
        p.texForce = rng() % 3 == 0 ? 0xFF000000u : (rng() % 2 == 0 ? 0 : 0x00FF00FFu);
        p.multiplier = rng() % 2 == 0 ? 0xFFFFFFFFu : rng();
        p.alphaFunc = static_cast<uint8_t>(1 + rng() % 8);
        p.alphaRef = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
        p.blend = rng() % 2 == 0;
        p.targetOpaque = rng() % 2 == 0;
        p.writeDepth = rng() % 2 == 0;
        p.depthValue = rng() & 0xFFFFFFu;
        const int count = 1 + static_cast<int>(rng() % 40);
        const bool textured = rng() % 4 != 0;
        std::vector<uint32_t> texels(static_cast<size_t>(count));
        for (uint32_t& t : texels) {
            // Runs of alpha 0 and 255 as well as partial alpha.
            const uint32_t kind = rng() % 3;
            const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : (rng() & 0xFF);
            t = (a << 24) | (rng() & 0xFFFFFFu);
        }
        std::vector<uint32_t> target(static_cast<size_t>(count) + 16);
        std::vector<uint32_t> depth(target.size());
        for (size_t k = 0; k < target.size(); ++k) {
            target[k] = rng();
            depth[k] = rng();
        }
        // Written pixels set their bits at any offset into a row of words.
        const bool covered = rng() % 2 == 0;
        p.coverX = static_cast<int>(rng() % 150);
        std::vector<uint32_t> firstOut;
        std::vector<uint32_t> firstDepth;
        std::vector<uint64_t> firstCover;
        for (const int width : kWidths) {
            D3DSetSimdWidth(width);
            std::vector<uint32_t> out = target;
            std::vector<uint32_t> ds = depth;
            std::vector<uint64_t> bits(4, 0);
            p.cover = covered ? bits.data() : nullptr;
            SpanKernel(p, textured ? texels.data() : nullptr, out.data() + 8, ds.data() + 8, count);
            for (size_t k = 0; k < 8; ++k) {
                const size_t end = out.size() - 1 - k;
                ASSERT_TRUE(out[k] == target[k] && out[end] == target[end] && ds[k] == depth[k] &&
                            ds[end] == depth[end])
                    << "outside the span, width " << width;
            }
            for (int x = 0; x < 256 && covered; ++x) {
                const bool set = (bits[static_cast<size_t>(x / 64)] >> (x % 64)) & 1;
                const int i = x - p.coverX;
                const bool written =
                    i >= 0 && i < count &&
                    out[static_cast<size_t>(i) + 8] != target[static_cast<size_t>(i) + 8];
                ASSERT_TRUE(!set || (i >= 0 && i < count)) << "bit outside the span";
                ASSERT_TRUE(!written || set) << "a written pixel without its bit";
            }
            if (firstOut.empty()) {
                firstOut = out;
                firstDepth = ds;
                firstCover = bits;
            } else {
                ASSERT_EQ(out, firstOut) << "round " << round << " width " << width;
                ASSERT_EQ(ds, firstDepth) << "round " << round << " width " << width;
                ASSERT_EQ(bits, firstCover) << "round " << round << " width " << width;
            }
        }
    }
}

// Filtering and shading in one pass gives the bytes of the two passes, for rows on one texel
// row pair and for turned rows, also where it skips pixels whose texels are all transparent.
TEST(D3DSpan, FusedRowShadingMatchesSamplingThenShading) {
    WidthReset reset;
    std::mt19937 rng(23);
    int fused = 0;
    for (int round = 0; round < 400; ++round) {
        const int tw = 200 + static_cast<int>(rng() % 300);
        const int th = 48;
        const bool turned = round % 2 == 1;
        // Runs of transparent texels of random length between opaque and partial ones; long
        // runs make transparent areas for turned rows.
        std::vector<uint32_t> texels(static_cast<size_t>(tw) * th);
        for (size_t k = 0; k < texels.size();) {
            const size_t run = 1 + rng() % (turned ? 600 : 40);
            const uint32_t kind = rng() % 3;
            for (size_t e = std::min(texels.size(), k + run); k < e; ++k) {
                const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : (rng() & 0xFF);
                texels[k] = (a << 24) | (rng() & 0xFFFFFFu);
            }
        }
        SpanParams p;
        p.texForce = rng() % 4 == 0 ? 0xFF000000u : 0;
        p.multiplier = rng() % 2 == 0 ? 0xFFFFFFFFu : rng();
        p.alphaFunc = static_cast<uint8_t>(2 + rng() % 7);
        p.alphaRef = static_cast<uint8_t>(rng() % 2 == 0 ? 0 : rng());
        p.blend = rng() % 2 == 0;
        p.targetOpaque = rng() % 2 == 0;
        p.writeDepth = rng() % 2 == 0;
        p.depthValue = rng() & 0xFFFFFFu;
        p.coverX = static_cast<int>(rng() % 100);
        const int64_t unit = int64_t{1} << 32;
        const int64_t du = unit / 4 + static_cast<int64_t>(rng() % (2 * unit));
        // Past 256 pixels the row pass plans its columns per call.
        const int count = 16 + static_cast<int>(rng() % 300);
        const int64_t span = du * (count - 1);
        const int64_t room = int64_t{tw - 1} * unit - (int64_t{1} << 24) - span;
        if (room <= 0)
            continue;
        const int64_t u =
            static_cast<int64_t>(rng() % static_cast<uint64_t>(room)) + (int64_t{1} << 23);
        // Turned rows move at most 1/16 texel a pixel across rows 16 to 44.
        const int64_t dv =
            turned ? static_cast<int64_t>(rng() % (unit / 8)) - unit / 16 : int64_t{0};
        const int64_t v = (turned ? 28 * unit : 0) +
                          static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * unit)) +
                          (int64_t{1} << 23);
        // Rows of one quad share their positions along u: rows on other texel rows reuse
        // what the first one planned. Rows of other quads of the same size and scale, from
        // elsewhere in the texture, come in between; there are more of them than a thread
        // keeps plans for.
        std::array<int64_t, 11> rowUs{u};
        for (size_t k = 1; k < rowUs.size(); ++k)
            rowUs[k] =
                static_cast<int64_t>(rng() % static_cast<uint64_t>(room)) + (int64_t{1} << 23);
        for (int row = 0; row < (turned ? 1 : 16); ++row) {
            const int64_t rowV = v + (row % 4) * (unit * 7 / 5);
            const int64_t rowU = row < 3 ? u : rowUs[rng() % rowUs.size()];
            std::vector<uint32_t> target(static_cast<size_t>(count));
            std::vector<uint32_t> depth(target.size());
            for (size_t k = 0; k < target.size(); ++k) {
                target[k] = rng();
                depth[k] = rng();
            }
            std::vector<uint32_t> outA = target, outB = target, dsA = depth, dsB = depth;
            std::vector<uint64_t> bitsA(8, 0), bitsB(8, 0);
            D3DSetSimdWidth(1);
            std::vector<uint32_t> sampled(static_cast<size_t>(count));
            BilinearSpan(texels.data(), tw, rowU, rowV, du, dv, count, sampled.data());
            p.cover = bitsA.data();
            SpanKernel(p, sampled.data(), outA.data(), dsA.data(), count);
            D3DSetSimdWidth(0);
            p.cover = bitsB.data();
            if (!BilinearShadeSpan(p, texels.data(), tw, rowU, rowV, du, dv, count, outB.data(),
                                   dsB.data()))
                continue;  // no AVX2 here
            ++fused;
            ASSERT_EQ(outB, outA) << "round " << round << " row " << row;
            ASSERT_EQ(dsB, dsA) << "round " << round << " row " << row;
            ASSERT_EQ(bitsB, bitsA) << "round " << round << " row " << row;
        }
    }
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the fused pass needs AVX2";
    EXPECT_GT(fused, 200);
}

TEST(D3DSpan, FillsKeepTheMaskedBitsAndStayInside) {
    WidthReset reset;
    for (const int count : {1, 3, 7, 8, 9, 31, 100}) {
        std::vector<uint32_t> row(static_cast<size_t>(count) + 16, 0x12345678u);
        FillSpan(row.data() + 8, count, 0xFF000000u, 0x00ABCDEFu);
        for (size_t k = 0; k < row.size(); ++k) {
            const bool in = k >= 8 && k < 8 + static_cast<size_t>(count);
            EXPECT_EQ(row[k], in ? 0x12ABCDEFu : 0x12345678u) << count << " at " << k;
        }
        FillSpan(row.data() + 8, count, 0, 0xFF000000u);
        EXPECT_EQ(row[8], 0xFF000000u);
        EXPECT_EQ(row[7 + static_cast<size_t>(count)], 0xFF000000u);
        EXPECT_EQ(row[8 + static_cast<size_t>(count)], 0x12345678u);
    }
}

}  // namespace
}  // namespace plat
