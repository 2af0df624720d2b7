/*
 * Checks the cache with made-up glyphs, so no font or device context is needed. Keys are built by
 * hand, and the tests read back what Find and Size report. The first two tests use caches of their
 * own, the last one the process-wide cache.
 */
#include "platform/gdi/gdi_glyph_cache.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

CachedGlyph Glyph(BYTE fill) {
    CachedGlyph g;
    g.metrics.gmCellIncX = fill;
    g.bits.assign(4, fill);
    return g;
}

TEST(GlyphCache, KeysAreFaceHeightWidthAndCode) {
    GlyphCache cache(8);
    // Only the addresses of these two matter: keys compare face pointers and never read through
    // them.
    int faceA = 0;
    int faceB = 0;
    const GlyphKey key{&faceA, 30, 15, 0x8ABF};
    cache.Store(key, Glyph(7));
    // Each key differs from the stored one in a single field, so an equality that skipped that
    // field could give a false hit.
    const GlyphKey others[] = {{&faceB, 30, 15, 0x8ABF},
                               {&faceA, 32, 15, 0x8ABF},
                               {&faceA, 30, 16, 0x8ABF},
                               {&faceA, 30, 15, 0x8ABE}};
    for (const GlyphKey& other : others) {
        EXPECT_EQ(cache.Find(other), nullptr);
    }
    const CachedGlyph* hit = cache.Find(key);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->metrics.gmCellIncX, 7);
    EXPECT_EQ(hit->bits, std::vector<BYTE>(4, 7));
}

TEST(GlyphCache, StaysWithinItsCapacityDroppingTheLeastRecentlyUsed) {
    GlyphCache cache(3);
    for (UINT code = 1; code <= 3; ++code) {
        cache.Store({nullptr, 30, 15, code}, Glyph(static_cast<BYTE>(code)));
    }
    ASSERT_NE(cache.Find({nullptr, 30, 15, 1}), nullptr);  // 1 is now the most recent
    // From newest to oldest the order is 1, 3, 2, so this store evicts 2.
    cache.Store({nullptr, 30, 15, 4}, Glyph(4));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(cache.Find({nullptr, 30, 15, 2}), nullptr);
    EXPECT_NE(cache.Find({nullptr, 30, 15, 1}), nullptr);
    EXPECT_NE(cache.Find({nullptr, 30, 15, 4}), nullptr);

    cache.Store({nullptr, 30, 15, 4}, Glyph(9));  // a second store replaces, not adds
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(cache.Find({nullptr, 30, 15, 4})->metrics.gmCellIncX, 9);

    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Find({nullptr, 30, 15, 1}), nullptr);
}

TEST(GlyphCache, SharedCacheEmptiesOnFlush) {
    SharedGlyphCache().Store({nullptr, 1, 1, 1}, Glyph(1));
    EXPECT_GT(SharedGlyphCache().Size(), 0u);
    FlushGlyphCache();
    EXPECT_EQ(SharedGlyphCache().Size(), 0u);
}

}  // namespace
}  // namespace plat
