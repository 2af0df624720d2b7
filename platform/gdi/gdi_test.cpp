/*
 * Runs the GDI calls against the installed Japanese font and checks sizes, bitmaps, name lookup,
 * enumeration and error returns. The fixture opens a context and fails early when the default face
 * gives no metrics. Tests that measure glyphs select a font through Use and read most glyphs
 * through Glyph. Fonts are kept in a list until tear-down, which selects the original object again
 * before deleting them.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace plat {
namespace {

// Shift-JIS bytes, UTF-8 beside.
constexpr const char* kMsGothic =
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";                  // ＭＳ ゴシック
constexpr const char* kIpaGothicJa = "IPA\x83\x53\x83\x56\x83\x62\x83\x4e";  // IPAゴシック
constexpr UINT kBracket = 0x8175;                                            // 「
constexpr UINT kBlackSquare = 0x81A1;                                        // ■
constexpr UINT kHiraganaA = 0x82A0;                                          // あ

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        dc_ = GetDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        HFONT probe = Make(30, 15, kMsGothic);
        HGDIOBJ old = SelectObject(dc_, probe);
        TEXTMETRICA m;
        bool present = GetTextMetricsA(dc_, &m) == TRUE;
        // The probe is deselected first, since GDI does not allow deleting a font that a context
        // still has selected.
        SelectObject(dc_, old);
        DeleteObject(probe);
        ASSERT_TRUE(present) << "IPAGothic is not installed: run scripts/setup "
                                "(it installs fonts-ipafont-gothic)";
    }
    void TearDown() override {
        for (HFONT f : fonts_) {
            SelectObject(dc_, stock_);
            DeleteObject(f);
        }
        ReleaseDC(nullptr, dc_);
    }

    HFONT Make(LONG height, LONG width, const char* face) {
        LOGFONTA desc;
        desc.lfHeight = height;
        desc.lfWidth = width;
        desc.lfWeight = FW_NORMAL;
        desc.lfCharSet = SHIFTJIS_CHARSET;
        desc.lfQuality = ANTIALIASED_QUALITY;
        std::strncpy(desc.lfFaceName, face, LF_FACESIZE - 1);
        HFONT f = CreateFontIndirectA(&desc);
        fonts_.push_back(f);
        return f;
    }
    void Use(LONG height, LONG width, const char* face) {
        HGDIOBJ old = SelectObject(dc_, Make(height, width, face));
        // Only the first selection returns the context's original font; later ones return fonts
        // from Make, which TearDown deletes.
        if (stock_ == nullptr) {
            stock_ = old;
        }
    }
    // Returns the bitmap's byte count or GDI_ERROR. When bits is given, a second call fills a
    // buffer of exactly that size and must report the same count. The 0xEE fill lies above the top
    // level of 64, so bytes left unwritten fail the level and padding checks.
    DWORD Glyph(UINT code, GLYPHMETRICS& gm, std::vector<BYTE>* bits = nullptr) {
        MAT2 identity;
        DWORD size = GetGlyphOutlineA(dc_, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (bits != nullptr && size != GDI_ERROR) {
            bits->assign(size, 0xEE);
            DWORD again =
                GetGlyphOutlineA(dc_, code, GGO_GRAY8_BITMAP, &gm, size, bits->data(), &identity);
            EXPECT_EQ(again, size);
        }
        return size;
    }

    HDC dc_ = nullptr;
    HGDIOBJ stock_ = nullptr;
    std::vector<HFONT> fonts_;
};

// The ascents match the 1802 and 401 that Face starts from: 30 x 1802 / 2203 is 24.5, giving 25,
// and 32 gives 26.2, so 26. The width is that of a half cell, so 15 makes the bracket advance 30
// and the letter 15.
TEST_F(GdiTest, CellHeightAscentAndAdvancesFollowTheRequestedSize) {
    struct Case {
        LONG h, w, tmHeight, tmAscent, bracketAdvance, letterAdvance;
    };
    for (Case c :
         {Case{30, 15, 30, 25, 30, 15}, Case{12, 6, 12, 10, 12, 6}, Case{32, 16, 32, 26, 32, 16}}) {
        SCOPED_TRACE(c.h);
        Use(c.h, c.w, kMsGothic);
        TEXTMETRICA m;
        ASSERT_TRUE(GetTextMetricsA(dc_, &m));
        EXPECT_EQ(m.tmHeight, c.tmHeight);
        EXPECT_EQ(m.tmAscent, c.tmAscent);
        EXPECT_EQ(m.tmAscent + m.tmDescent, m.tmHeight);
        GLYPHMETRICS gm;
        ASSERT_NE(Glyph(kBracket, gm), GDI_ERROR);
        EXPECT_EQ(gm.gmCellIncX, c.bracketAdvance);
        ASSERT_NE(Glyph('A', gm), GDI_ERROR);
        EXPECT_EQ(gm.gmCellIncX, c.letterAdvance);
    }
}

TEST_F(GdiTest, WidthZeroKeepsTheNaturalShape) {
    Use(30, 0, kMsGothic);
    GLYPHMETRICS gm;
    ASSERT_NE(Glyph(kBracket, gm), GDI_ERROR);
    // Natural em at cell 30 is 30 x 2048 / 2203, about 27.9 pixels.
    EXPECT_EQ(gm.gmCellIncX, 28);
}

// Japanese and English family names, another letter case and a name that is not installed must all
// reach the same face. The bits are compared too, because a different font could share the
// metrics.
TEST_F(GdiTest, OtherNamesResolveLikeTheDefaultFace) {
    Use(30, 15, kMsGothic);
    GLYPHMETRICS expected;
    std::vector<BYTE> expectedBits;
    ASSERT_NE(Glyph(kHiraganaA, expected, &expectedBits), GDI_ERROR);
    for (const char* face : {kIpaGothicJa, "IPAGothic", "ipagothic", "NoSuchFace", ""}) {
        SCOPED_TRACE(face);
        Use(30, 15, face);
        GLYPHMETRICS gm;
        std::vector<BYTE> bits;
        ASSERT_NE(Glyph(kHiraganaA, gm, &bits), GDI_ERROR);
        EXPECT_EQ(gm.gmCellIncX, expected.gmCellIncX);
        EXPECT_EQ(gm.gmptGlyphOrigin.x, expected.gmptGlyphOrigin.x);
        EXPECT_EQ(gm.gmptGlyphOrigin.y, expected.gmptGlyphOrigin.y);
        EXPECT_EQ(bits, expectedBits);
    }
}

TEST_F(GdiTest, BitmapsHavePaddedRowsAndSixtyFiveLevels) {
    Use(30, 15, kMsGothic);
    for (UINT code : {kBlackSquare, kHiraganaA, UINT{'g'}, UINT{'A'}}) {
        SCOPED_TRACE(code);
        GLYPHMETRICS gm;
        std::vector<BYTE> bits;
        DWORD size = Glyph(code, gm, &bits);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(gm.gmBlackBoxX, 0u);
        // Rounds the row up to a multiple of four: 13 pixels take 16 bytes, leaving bytes 13 to 15
        // as padding.
        const DWORD pitch = (gm.gmBlackBoxX + 3) & ~3u;
        EXPECT_EQ(size, pitch * gm.gmBlackBoxY);
        EXPECT_LE(*std::max_element(bits.begin(), bits.end()), 64);
        for (DWORD y = 0; y < gm.gmBlackBoxY; ++y) {
            for (DWORD x = gm.gmBlackBoxX; x < pitch; ++x) {
                EXPECT_EQ(bits[y * pitch + x], 0) << "padding must stay clear";
            }
        }
    }
    GLYPHMETRICS gm;
    std::vector<BYTE> square;
    Glyph(kBlackSquare, gm, &square);
    const DWORD pitch = (gm.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(square[(gm.gmBlackBoxY / 2) * pitch + gm.gmBlackBoxX / 2], 64);
    // The square sits above the baseline and within the cell.
    EXPECT_GT(gm.gmptGlyphOrigin.y, 0);
    // 25 is the ascent at cell height 30.
    EXPECT_LE(gm.gmptGlyphOrigin.y, 25);
}

// Size 0 is a success, distinct from GDI_ERROR, and the metrics are still filled in so that text
// can move past the blank.
TEST_F(GdiTest, BlankGlyphHasNoPixelsButKeepsItsAdvance) {
    Use(30, 15, kMsGothic);
    GLYPHMETRICS gm;
    EXPECT_EQ(Glyph(' ', gm), 0u);
    EXPECT_EQ(gm.gmCellIncX, 15);
    EXPECT_EQ(Glyph(0x8140, gm), 0u);  // full-width space
    EXPECT_EQ(gm.gmCellIncX, 30);
}

TEST_F(GdiTest, BadCodesShortBuffersAndWrongFormatsFail) {
    Use(30, 15, kMsGothic);
    GLYPHMETRICS gm;
    MAT2 identity;
    // A two-byte code with no character assigned in CP932.
    EXPECT_EQ(GetGlyphOutlineA(dc_, 0x8540, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc_, 0x82, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR)
        << "a lone lead byte";
    EXPECT_EQ(GetGlyphOutlineA(dc_, 'A', 1, &gm, 0, nullptr, &identity), GDI_ERROR);
    DWORD size = Glyph(kBlackSquare, gm);
    ASSERT_NE(size, GDI_ERROR);
    // One byte too few: the call must fail before writing anything, which the untouched 0xEE fill
    // shows.
    std::vector<BYTE> small(size - 1, 0xEE);
    EXPECT_EQ(GetGlyphOutlineA(dc_, kBlackSquare, GGO_GRAY8_BITMAP, &gm, size - 1, small.data(),
                               &identity),
              GDI_ERROR);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](BYTE b) { return b == 0xEE; }));
}

// Travels to Collect through the LPARAM. A stopAfter of 0 never stops the listing, because the
// count is at least 1 when it is compared.
struct Collected {
    std::vector<std::string> names;
    size_t stopAfter = 0;
};

int Collect(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM param) {
    auto* c = reinterpret_cast<Collected*>(param);
    EXPECT_EQ(type, TRUETYPE_FONTTYPE);
    EXPECT_LT(std::strlen(font->lfFaceName), LF_FACESIZE);
    c->names.emplace_back(font->lfFaceName);
    // Zero ends the enumeration and becomes its result, so a full run returns 1 and a stopped one
    // 0.
    return c->names.size() == c->stopAfter ? 0 : 1;
}

TEST_F(GdiTest, EnumerationListsTheDefaultFirstThenSortedNamesAndStops) {
    Collected first;
    EXPECT_EQ(EnumFontFamiliesA(dc_, nullptr, Collect, reinterpret_cast<LPARAM>(&first)), 1);
    ASSERT_GE(first.names.size(), 2u);
    EXPECT_EQ(first.names[0], kMsGothic);
    // The default name leads regardless of its place in the order, so sorting is checked from the
    // second name on. std::string compares bytes as unsigned, which puts Shift-JIS lead bytes
    // after ASCII.
    EXPECT_TRUE(std::is_sorted(first.names.begin() + 1, first.names.end()));
    EXPECT_NE(std::find(first.names.begin(), first.names.end(), kIpaGothicJa), first.names.end())
        << "the Japanese name is shown";

    Collected second;
    EnumFontFamiliesA(dc_, nullptr, Collect, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(second.names, first.names);

    Collected stopped;
    stopped.stopAfter = 2;
    EXPECT_EQ(EnumFontFamiliesA(dc_, nullptr, Collect, reinterpret_cast<LPARAM>(&stopped)), 0);
    EXPECT_EQ(stopped.names.size(), 2u);
}

TEST_F(GdiTest, ContextsStoreModesAndRejectUnknownHandles) {
    // Each setter returns the previous value, so the second call also proves what the first one
    // stored.
    EXPECT_EQ(SetBkMode(dc_, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc_, OPAQUE), TRANSPARENT);
    EXPECT_EQ(SetTextAlign(dc_, 0), 0u);
    int local = 0;
    // The address of a local is a handle the library never gave out, and each call must report
    // failure for it.
    EXPECT_EQ(SelectObject(dc_, &local), nullptr);
    EXPECT_EQ(DeleteObject(&local), FALSE);
    TEXTMETRICA m;
    EXPECT_EQ(GetTextMetricsA(reinterpret_cast<HDC>(&local), &m), FALSE);
}

}  // namespace
}  // namespace plat
