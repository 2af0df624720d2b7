/*
 * Draws short Shift-JIS strings into a cleared texture with g_TextureControl.RenderGlyphs and
 * checks the two things it produces: ink in the texture and placement records in the caller's
 * span. Expected positions come from adding up the reported widths, so a glyph may be narrower
 * than its cell. The later tests give it damaged text, a span too short for the text and a face
 * name that is too long.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/texture/rq_texture_control.h"

namespace {

// Shift-JIS, UTF-8 beside.
constexpr const char* kMixed =
    "\x82\xa0"
    "A"
    "\x82\xa2\x81\x41";                      // あAい、
constexpr const char* kSquare = "\x81\xa1";  // ■
constexpr const char* kRule = "\x84\x9f";    // ─

class GlyphTest : public GraphicsTest {
protected:
    // Clears to alpha 0, because Inked takes any alpha above 0 as drawing.
    plat::IDirect3DTexture9* Blank(uint32_t w, uint32_t h) {
        plat::IDirect3DTexture9* t = g_TextureControl.CreateTexture(device_, w, h, "glyphs");
        Fill(t, [](uint32_t, uint32_t) { return 0u; });
        return t;
    }
    static std::string Repeat(const char* s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += s;
        }
        return out;
    }
    // Whether any texel of the rectangle is inked (alpha above 0).
    static bool Inked(plat::IDirect3DTexture9* t, uint32_t x0, uint32_t y0, uint32_t w,
                      uint32_t h) {
        // The end bounds are exclusive and not clamped, so the rectangle must lie inside the
        // texture: x 512 with width 88 ends at texel 599 of a 600-wide one.
        for (uint32_t y = y0; y < y0 + h; ++y) {
            for (uint32_t x = x0; x < x0 + w; ++x) {
                if ((Texel(t, x, y) >> 24) != 0) {
                    return true;
                }
            }
        }
        return false;
    }
    std::array<GlyphPlacement, 32> places_{};
};

TEST_F(GlyphTest, PlacementsAdvanceByEachGlyphAndMarkWidthAndLineStart) {
    plat::IDirect3DTexture9* t = Blank(512, 64);
    // Seven bytes make four glyphs. The last byte, 0x41, is also the code of "A"; it has to be
    // taken as the trail byte of 0x81, not as a letter of its own.
    ASSERT_EQ(g_TextureControl.RenderGlyphs(t, kMixed, places_, 15, 30, nullptr), 4);
    const float factors[] = {1.0f, 0.5f, 1.0f, 1.0f};
    // Only the comma is marked: Japanese typesetting does not let it begin a line.
    const uint8_t noStart[] = {0, 0, 0, 1};
    int32_t x = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(places_[i].x, x);
        EXPECT_EQ(places_[i].y, 0);
        EXPECT_EQ(places_[i].height, 30);
        EXPECT_EQ(places_[i].widthFactor, factors[i]);
        EXPECT_EQ(places_[i].noLineStart, noStart[i]);
        EXPECT_GT(places_[i].width, 0);
        // The half-width "A" has a 15-pixel cell and the others 30.
        EXPECT_LE(places_[i].width, i == 1 ? 15 : 30);
        EXPECT_TRUE(Inked(t, places_[i].x, 0, places_[i].width + places_[i].originX, 30));
        x += places_[i].width;
    }
}

TEST_F(GlyphTest, FullWidthLineWrapsAfterTheSeventeenthGlyph) {
    plat::IDirect3DTexture9* t = Blank(600, 64);  // wider than a line: rows follow the pitch
    // The rule fills its cell from edge to edge, so each takes the full 30 pixels.
    const std::string line = Repeat(kRule, 18);
    // Seventeen rules end at 17 * 30 = 510, inside the 512-pixel line. The 18th would end at 540,
    // so it starts the next row at y 30.
    ASSERT_EQ(g_TextureControl.RenderGlyphs(t, line.c_str(), places_, 15, 30, nullptr), 18);
    EXPECT_EQ(places_[16].y, 0);
    EXPECT_EQ(places_[17].x, 0);
    EXPECT_EQ(places_[17].y, 30);
    EXPECT_FALSE(Inked(t, 512, 0, 88, 64)) << "nothing past the 512-pixel line";
    EXPECT_TRUE(Inked(t, 0, 30, 30, 30)) << "the 18th is drawn on the second line";
    EXPECT_FALSE(Inked(t, 30, 30, 570, 34));
    // A solid glyph is white at full alpha inside.
    const std::string square(kSquare);
    g_TextureControl.RenderGlyphs(t, square.c_str(), places_, 15, 30, nullptr);
    EXPECT_EQ(Texel(t, 15, 15), 0xFFFFFFFFu);
}

TEST_F(GlyphTest, BracketWidthIsMeasuredAtHeight30Only) {
    plat::IDirect3DTexture9* t = Blank(512, 64);
    // Read rather than assumed, since g_TextureControl is global; the render at height 24 must
    // leave it as it was.
    const int32_t before = g_TextureControl.GetBracketWidth();
    g_TextureControl.RenderGlyphs(t, "A", places_, 12, 24, nullptr);
    EXPECT_EQ(g_TextureControl.GetBracketWidth(), before);
    g_TextureControl.RenderGlyphs(t, "A", places_, 15, 30, nullptr);
    EXPECT_EQ(g_TextureControl.GetBracketWidth(), 30);
    g_TextureControl.RenderGlyphs(t, "A", places_, 16, 32, nullptr);
    EXPECT_EQ(g_TextureControl.GetBracketWidth(), 30);
}

TEST_F(GlyphTest, DamagedTextAndSmallBuffersStayInBounds) {
    plat::IDirect3DTexture9* t = Blank(512, 8);  // fewer rows than the font: cut off
    struct Case {
        const char* what;
        std::string text;
        size_t room;
        int count;
    };
    // The cut lead byte and the code without a glyph still count, so both texts give 2. Five
    // squares with room for three give 3.
    for (const Case& c : {Case{"lead byte before the end", std::string("A\x82"), 8, 2},
                          Case{"code without a glyph",
                               std::string("\x85\x40"
                                           "A"),
                               8, 2},
                          Case{"more glyphs than placements", Repeat(kSquare, 5), 3, 3}}) {
        SCOPED_TRACE(c.what);
        places_.fill(GlyphPlacement{});
        places_[c.room].x = 777;  // canary past the caller's span
        const int n = g_TextureControl.RenderGlyphs(
            t, c.text.c_str(), std::span(places_).first(c.room), 15, 30, nullptr);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(places_[c.room].x, 777);
    }
    // The cut lead byte and the missing glyph take no room.
    places_.fill(GlyphPlacement{});
    g_TextureControl.RenderGlyphs(t, "A\x82", places_, 15, 30, nullptr);
    EXPECT_EQ(places_[1].width, 0);
    // The record after "A" still gets a position, the pen's place after the first glyph.
    EXPECT_EQ(places_[1].x, places_[0].width);
    g_TextureControl.RenderGlyphs(t,
                                  "\x85\x40"
                                  "A",
                                  places_, 15, 30, nullptr);
    EXPECT_EQ(places_[0].width, 0);
    EXPECT_EQ(places_[1].x, 0);
    // A face name with no NUL in its first 32 bytes falls back to the default face.
    const std::string longName(40, 'Q');
    EXPECT_EQ(g_TextureControl.RenderGlyphs(t, "A", places_, 15, 30, longName.c_str()), 1);
    EXPECT_EQ(places_[0].width, 15);
}

}  // namespace
