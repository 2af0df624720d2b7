/*
 * Asks for the test face at several sizes and checks that metrics, advance and ink follow the
 * size. Each case selects its font into one shared screen DC, reads the text metrics, then fetches
 * the glyph in two calls: the first learns the byte count, the second fills a buffer of that size.
 */
#include "platform/gdi/testing/gdi_test_face.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/gdi/gdi.h"

namespace plat {
namespace {

TEST(FixedTestFace, GlyphCellsFollowTheFontSize) {
    ASSERT_TRUE(InstallFixedTestFace(std::filesystem::temp_directory_path().string()));
    HDC dc = GetDC(nullptr);
    struct Case {
        LONG height;
        LONG width;
        UINT code;
        int advance;
    };
    const Case cases[] = {
        {30, 15, 0x8ABF, 30},                      // 漢
        {30, 15, 'a', 15},    {30, 15, 0xB1, 15},  // ｱ, half-width katakana
        {12, 6, 0x82A9, 12},                       // か at the ruby size
        {32, 16, 0x8142, 32},                      // 。
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LOGFONTA desc;
        desc.lfHeight = c.height;
        desc.lfWidth = c.width;
        desc.lfCharSet = SHIFTJIS_CHARSET;
        std::strcpy(desc.lfFaceName, kFixedTestFace);
        HFONT font = CreateFontIndirectA(&desc);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.height);
        GLYPHMETRICS gm;
        // With no buffer the call returns the byte count and still fills gm, so the cell checks
        // below need no bitmap.
        const DWORD size = GetGlyphOutlineA(dc, c.code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr);
        ASSERT_NE(size, GDI_ERROR);
        EXPECT_EQ(gm.gmCellIncX, c.advance);
        EXPECT_EQ(gm.gmptGlyphOrigin.x, 0);
        // The origin is measured up from the baseline, so a value equal to the ascent puts the
        // ink's top at the cell's top.
        EXPECT_EQ(gm.gmptGlyphOrigin.y, tm.tmAscent);
        EXPECT_EQ(static_cast<int>(gm.gmBlackBoxX), c.advance);
        EXPECT_EQ(static_cast<LONG>(gm.gmBlackBoxY), c.height);
        std::vector<BYTE> bits(size);
        ASSERT_EQ(GetGlyphOutlineA(dc, c.code, GGO_GRAY8_BITMAP, &gm, size, bits.data(), nullptr),
                  size);
        // Rows of a grey bitmap are padded to 4 bytes: a 15 pixel row takes 16 bytes, a 30 pixel
        // row 32.
        const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
        for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
                // This format has 65 grey levels, 0 to 64, so 64 is full ink.
                ASSERT_EQ(bits[y * pitch + x], 64) << x << "," << y;
            }
        }
        // The old font goes back first, since a font must not be deleted while a DC still has it
        // selected.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ReleaseDC(nullptr, dc);
}

}  // namespace
}  // namespace plat
