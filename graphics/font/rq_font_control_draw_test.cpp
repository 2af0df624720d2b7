// The renderer on the fixed-metrics face: 30 x 30 double-byte cells, 15 x 30 single-byte ones.
#include <gtest/gtest.h>

#include "graphics/font/testing/text_test_env.h"

namespace {

// Each test draws a short marked-up text through the fixture and then reads the resulting layers
// back by number or by group. The first part checks positions, delays, fades and limits; the
// second checks how the ruby table fills, drains and restarts. Configuration, layers and the ruby
// table are global objects, so a test that draws several times clears what the previous draw left
// before it looks again. Expected positions follow from a line pitch of 46, which is 30 of height
// and 16 of spacing, and from a text origin that is the bottom of the first line.
constexpr uint32_t kNow = 100000;  // the fixture's start clock

using RendererTest = TextTest;

TEST_F(RendererTest, TypingDelaysAndFades) {
    struct Case {
        int32_t speed;
        int32_t baseDelay;
        int32_t delayOverride;
        uint32_t perGlyph;
        uint32_t first;
        uint32_t fade;
    };
    // Speed 30 steps by 30 - 5 = 25 ms and speed 6 by 1 ms, the smallest step there is. Speed 3
    // has no step, only the base delay of 7 and the short fade. An override of 40 replaces the
    // step for all four glyphs, and a base delay of 5 shifts the first glyph and those after it.
    const Case cases[] = {
        {30, 0, 0, 25, 0, 200},  {6, 0, 0, 1, 0, 200},   {3, 7, 0, 0, 7, 10},
        {30, 0, 40, 0, 40, 200}, {30, 5, 0, 25, 5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        ClearLayers();
        // Set before the draw, because DrawText reads the speed once for the whole text.
        g_SysConfig.GetData().textSpeed = c.speed;
        TextStyle style = Style(100, 100, TEXTMODE_TYPING);
        style.baseDelay = c.baseDelay;
        DrawOptions o;
        o.delayOverride = c.delayOverride;
        Draw(SJ_KAN SJ_JI SJ_KA SJ_N, style, o);
        for (uint32_t g = 0; g < 4; ++g) {
            const LayerRecord& r = Layer(LAYER_TEXT_BASE + static_cast<int32_t>(g));
            ASSERT_EQ(r.inUse, 1);
            EXPECT_EQ(r.visible, 0);
            EXPECT_EQ(r.alpha, 0.0f);
            EXPECT_EQ(r.animFlags, LANIM_DELAYED | LANIM_FADE_IN | LANIM_ALPHA);
            // The stored delay is a point on the clock, so the start time is taken off before
            // comparing.
            EXPECT_EQ(r.delay - kNow, c.first + c.perGlyph * g) << g;
            EXPECT_EQ(r.duration, c.fade);
        }
    }
}

TEST_F(RendererTest, TypedGlyphsEndOpaqueWhateverTheirColourAlpha) {
    Draw("@c80FFFFFF" SJ_KAN SJ_JI, Style(100, 100, TEXTMODE_TYPING));
    // The second glyph starts after 25 ms and fades for 200, so the clock now stands beyond the
    // end of both fades.
    plat::AdvanceManualClock(25 + 200 + 32);
    g_GraSystem.SetFrameTicks(1.0f);
    for (int i = 0; i < 40; ++i) {
        g_2DLayerControl.UpdateLayers();
    }
    for (int32_t g = 0; g < 2; ++g) {
        const LayerRecord& r = Layer(LAYER_TEXT_BASE + g);
        EXPECT_EQ(r.visible, 1);
        EXPECT_EQ(r.alpha, 1.0f);
        // The fade ends at its target alpha of 1.0, so the 0x80 of the colour no longer shows. The
        // next test has the opposite result for instant text.
        EXPECT_EQ(r.vertices[0].diffuse >> 24, 0xFFu);
    }
}

TEST_F(RendererTest, InstantGlyphsShowAtOnceWithTheirColourAlpha) {
    Draw("@c80FFFFFF" SJ_KAN "a", Style());
    const auto layers = Group(0);
    ASSERT_EQ(layers.size(), 2u);
    for (const LayerRecord* r : layers) {
        EXPECT_EQ(r->visible, 1);
        EXPECT_EQ(r->animFlags, 0u);
        EXPECT_EQ(r->vertices[0].diffuse >> 24, 0x80u);
    }
    // Cells of the fixed face: a double-byte glyph 30 wide, a single-byte one 15.
    EXPECT_EQ(layers[0]->width, 30u);
    EXPECT_EQ(layers[1]->width, 15u);
    // The second glyph starts where the first cell ends, at 100 + 30. The top at 70 further down
    // is the style's y of 100 less the line height of 30.
    EXPECT_EQ(layers[1]->x, 130.0f);
    EXPECT_EQ(layers[0]->height, 30u);
    EXPECT_EQ(layers[0]->y, 70.0f);
}

TEST_F(RendererTest, ShadowComesFirstOnePixelOffInItsColour) {
    Draw(SJ_KAN SJ_JI, Style(100, 100, TEXTMODE_INSTANT, 1));
    for (int32_t g = 0; g < 2; ++g) {
        // A shadowed glyph g has its shadow at 2g and its text at 2g + 1, so the shadow has the
        // lower number of the pair.
        const LayerRecord& shade = Layer(LAYER_TEXT_BASE + 2 * g);
        const LayerRecord& text = Layer(LAYER_TEXT_BASE + 2 * g + 1);
        ASSERT_EQ(shade.inUse, 1);
        ASSERT_EQ(text.inUse, 1);
        EXPECT_EQ(shade.x, text.x + 1.0f);
        EXPECT_EQ(shade.y, text.y + 1.0f);
        EXPECT_EQ(shade.vertices[0].diffuse, 0xFF000000u);
        EXPECT_EQ(text.vertices[0].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(text.x, 100.0f + 30.0f * static_cast<float>(g));
    }
}

// x and y (top) of glyph g without a shadow, relative to the style origin (100, 100).
struct Pos {
    float x;
    float y;
    bool operator==(const Pos&) const = default;
};
// The origin is the bottom of the first line, so a 30-pixel glyph on that line has a y of -30, and
// one on the next line has -30 + 46 = 16. Glyph numbers match layer numbers only without a shadow.
Pos At(int32_t g) {
    const LayerRecord& r = *g_2DLayerControl.GetLayer(LAYER_TEXT_BASE + g);
    return {r.x - 100.0f, r.y - 100.0f};
}

TEST_F(RendererTest, HangingPunctuation) {
    DrawOptions o;
    o.wrap = 90;
    Draw(SJ_KAN SJ_KAN SJ_KAN SJ_MARU SJ_KAN, Style(), o);
    // Three glyphs fill the 90 pixels exactly. The mark would reach 120, but it may hang, so it
    // keeps its place at 90.
    EXPECT_EQ(At(3), (Pos{90, -30}));  // hangs past the width
    EXPECT_EQ(At(4), (Pos{0, 16}));    // the next glyph wraps

    ClearLayers();
    o.hang = 0;
    Draw(SJ_KAN SJ_KAN SJ_KAN SJ_MARU, Style(), o);
    // With hanging off, the mark itself wraps to the second line.
    EXPECT_EQ(At(3), (Pos{0, 16}));

    // "@n" does not renew the allowance: only a wrap does.
    ClearLayers();
    o.hang = 1;
    Draw(SJ_KAN SJ_KAN SJ_KAN SJ_MARU "@n" SJ_KAN SJ_KAN SJ_KAN SJ_MARU, Style(), o);
    EXPECT_EQ(At(3), (Pos{90, -30}));
    // The first mark has spent the allowance, so this one wraps. The "@n" and the wrap each add
    // 46: -30 + 46 + 46 = 62.
    EXPECT_EQ(At(7), (Pos{0, 16 + 46}));
}

TEST_F(RendererTest, NameBreakHeightAndWidthMarkup) {
    DrawOptions o;
    o.wrap = 90;
    // After "@m" wrapped lines and "@n" lines start at the width of "「" (30 on this face).
    Draw(SJ_KAN "@m" SJ_KAN SJ_KAN SJ_KAN SJ_KAN "@n" SJ_KAN, Style(), o);
    // The name break goes down 30 + 16 + 3 = 49 and starts at the left edge. Three glyphs then
    // fill the 90 pixels, and the fourth opens an indented line.
    EXPECT_EQ(At(1), (Pos{0, -30 + 49}));
    EXPECT_EQ(At(4), (Pos{30, -30 + 49 + 46}));
    EXPECT_EQ(At(5), (Pos{30, -30 + 49 + 46 + 46}));
    EXPECT_EQ(g_TextureControl.GetBracketWidth(), 30);

    // "@h3C": taller sprites and wraps, while "@n" keeps the style's pitch.
    ClearLayers();
    Draw("@h3C" SJ_KAN SJ_KAN SJ_KAN SJ_KAN "@n" SJ_KAN, Style(), o);
    EXPECT_EQ(At(0), (Pos{0, -60}));
    EXPECT_EQ(Layer(LAYER_TEXT_BASE).height, 60u);
    // 0x3C is 60, so a wrap goes down 60 + 16 = 76, and the sprite's top is 60 above that. The
    // "@n" after it adds only 46.
    EXPECT_EQ(At(3), (Pos{0, 76 - 60}));
    EXPECT_EQ(At(4), (Pos{0, 76 + 46 - 60}));

    // "@w40" moves only the wrap point: glyphs still step by their own width.
    ClearLayers();
    o.wrap = 120;
    Draw("@w40" SJ_KAN SJ_KAN SJ_KAN SJ_KAN, Style(), o);
    EXPECT_EQ(At(1), (Pos{30, -30}));
    // 0x40 is 64: the glyph at pen 30 reaches 94 and fits, the one at 60 reaches 124 and wraps at
    // 120. The glyph before it stands at 30, not 64, as the step is the cell width.
    EXPECT_EQ(At(2), (Pos{0, 16}));
    EXPECT_EQ(At(3), (Pos{30, 16}));
}

TEST_F(RendererTest, HalfLineGoesHalfTheStylePitch) {
    Draw(SJ_KAN "@b" SJ_KAN, Style());
    // Half of the 46-pixel pitch is 23.
    EXPECT_EQ(At(1), (Pos{0, -30 + 23}));
}

TEST_F(RendererTest, MaxLinesClipTopAndSingleLine) {
    const std::string text = SJ_KAN SJ_KAN SJ_KAN SJ_KAN SJ_KAN SJ_KAN SJ_KAN;
    DrawOptions o;
    o.wrap = 60;
    o.maxLines = 2;
    Draw(text, Style(), o);
    // Two glyphs fit in 60 pixels, so two lines hold four of the seven.
    EXPECT_EQ(Group(0).size(), 4u);

    ClearLayers();
    o.maxLines = 0;
    o.clipTop = 71;  // the first line's top is at 70
    Draw(text, Style(), o);
    EXPECT_EQ(Layer(LAYER_TEXT_BASE).inUse, 0);
    EXPECT_EQ(Layer(LAYER_TEXT_BASE + 1).inUse, 0);
    EXPECT_EQ(At(2), (Pos{0, 16}));  // clipped glyphs still advanced and wrapped
    // Seven glyphs less the two on the clipped first line.
    EXPECT_EQ(Group(0).size(), 5u);

    ClearLayers();
    o.clipTop = 0;
    o.singleLine = 1;
    Draw(text, Style(), o);
    // The third glyph would need a second line, which ends a single-line text at once.
    EXPECT_EQ(Group(0).size(), 2u);
}

TEST_F(RendererTest, MeasuringCountsLinesAndCommitsNothing) {
    g_SysMessage.SetMeasuring(true);
    const int usedBefore = g_TextureControl.UsedSlotCount();
    // The expected value is one more than the lines laid out: a single line gives 2, and an "@n"
    // makes it 3. In the last case the name, two glyphs and the wrapped third make three lines, so
    // 4.
    const std::vector<std::pair<std::string, int>> cases = {
        {SJ_KAN SJ_KAN, 2},
        {SJ_KAN "@n" SJ_KAN, 3},
        {SJ_KAN "@[" SJ_JI ":" SJ_KA SJ_N "]", 2},
        {"a@m" SJ_KAN SJ_KAN SJ_KAN, 4},  // name, then a wrap at 60
    };
    for (const auto& [text, lines] : cases) {
        SCOPED_TRACE(text);
        // -1 is no result the count can give, so a value left over from the case before cannot
        // pass as this one's.
        g_SysMessage.SetMeasuredLines(-1);
        DrawOptions o;
        o.wrap = text[0] == 'a' ? 60 : 898;
        const int totalBefore = g_SysMessage.GetMeasuredTotal();
        Draw(text, Style(100, 100, TEXTMODE_INSTANT, 1), o);
        // Counted once, by the base text alone.
        EXPECT_EQ(g_SysMessage.GetLastMeasured(), lines);
        EXPECT_EQ(g_SysMessage.GetMeasuredTotal() - totalBefore, lines);
    }
    EXPECT_TRUE(Group(0).empty());
    EXPECT_TRUE(Group(1).empty());
    // Measuring still renders into a texture to learn the glyph widths; an unchanged slot count
    // shows that each one was released.
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), usedBefore);
}

TEST_F(RendererTest, RubyStandsCentredOnItsBaseWithTheBaseDelay) {
    Draw(SJ_KAN SJ_KAN "@[" SJ_KAN SJ_JI ":" SJ_KA SJ_N SJ_JI2 "]",
         Style(100, 100, TEXTMODE_TYPING));
    const auto ruby = Group(1);
    ASSERT_EQ(ruby.size(), 6u);  // three characters with their shadows
    // Rubies have a shadow, so the first character's text layer is 4400 + 1 and the second one's
    // is 4403.
    const LayerRecord& first = Layer(4401);
    ASSERT_EQ(first.inUse, 1);
    // Base start 60; (60 div 12 - 3) x 6 = 12 to the right; bottom at the base line's top (70).
    EXPECT_EQ(first.x, 100.0f + 60.0f + 12.0f);
    EXPECT_EQ(first.y + static_cast<float>(first.height), 70.0f);
    EXPECT_EQ(first.height, 12u);
    EXPECT_EQ(first.delay - kNow, 25u * 2);
    // The second ruby character has the same delay as the first: both start with glyph 2, the
    // first of the base.
    EXPECT_EQ(Layer(4403).delay - kNow, 25u * 2);
    EXPECT_EQ(Layer(4403).x, first.x + 12.0f);
}

TEST_F(RendererTest, GlyphsAtLayer5300AndAboveAreNotCommitted) {
    const std::string text(950, 'a');
    DrawOptions o;
    // Wide enough to keep all 950 glyphs on one line, so only the layer limit can hold any back.
    o.wrap = 100000;
    // At 15 x 30, 950 cells would take 28 rows of 34, or 840 pixels, more than the 512-pixel
    // texture is high. At 6 x 12 they take 12 rows, or 144 pixels.
    o.fontWidth = 6;
    o.fontHeight = 12;
    Draw(text, Style(0, 100, TEXTMODE_INSTANT, 1), o);
    const auto layers = Group(0);
    for (const LayerRecord* r : layers) {
        EXPECT_LT(r->layer, kGlyphLayerLimit);
    }
    // 3500 + 2g + 1 < 5300 for g up to 899: every one of those glyphs and its shadow.
    EXPECT_EQ(layers.size(), 1800u);
}

TEST_F(RendererTest, NoGlyphTextureCommitsNothing) {
    std::vector<plat::IDirect3DTexture9*> filler;
    // Creates textures until no more can be had, so that the one DrawText asks for fails. They are
    // released at the end because the texture control is shared with the other tests.
    while (plat::IDirect3DTexture9* t = g_TextureControl.CreateTexture(device_, 1, 1, "fill")) {
        filler.push_back(t);
    }
    Draw(SJ_KAN SJ_JI, Style());
    EXPECT_TRUE(Group(0).empty());
    for (plat::IDirect3DTexture9* t : filler) {
        g_TextureControl.ReleaseTexture(t);
    }
}

TEST_F(RendererTest, HugeTextSpeedKeepsDelaysInRange) {
    g_SysConfig.GetData().textSpeed = INT32_MAX;
    Draw(SJ_KAN SJ_KAN SJ_KAN, Style(100, 100, TEXTMODE_TYPING));
    EXPECT_EQ(Layer(LAYER_TEXT_BASE).delay - kNow, 0u);
    // Glyph 1 waits one full step, INT32_MAX - 5. Two steps for glyph 2 would pass INT32_MAX, so
    // its delay stops there.
    EXPECT_EQ(Layer(LAYER_TEXT_BASE + 1).delay - kNow, static_cast<uint32_t>(INT32_MAX - 5));
    EXPECT_EQ(Layer(LAYER_TEXT_BASE + 2).delay - kNow, static_cast<uint32_t>(INT32_MAX));
}

// The ruby table between ClearText calls.
using RubyLifecycleTest = TextTest;

TEST_F(RubyLifecycleTest, ManyTextsWithoutClearTextEachDrawTheirOwnRuby) {
    const std::string rubies[] = {SJ_KA, SJ_KA SJ_N, SJ_KA SJ_N SJ_JI2};
    // 150 draws exceed the 100 entries, so the table has to start over on the way; it can, because
    // each ruby has been drawn before the next is parsed.
    for (int cycle = 0; cycle < 150; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string& ruby = rubies[cycle % 3];
        Draw("@[" SJ_KAN ":" + ruby + "]", Style(100, 100, TEXTMODE_INSTANT, 1));
        // The size is in bytes: half of it is the number of characters, and each one has a shadow
        // and a text layer.
        EXPECT_EQ(Group(1).size(), 2 * ruby.size() / 2);
        EXPECT_EQ(g_FontControl.GetRubyNextIndex(), g_FontControl.GetRubyFillCount());
        // The groups are removed directly because ClearText would also reset the ruby table, and
        // it would then never fill up.
        g_2DLayerControl.RemoveGroup(0);
        g_2DLayerControl.RemoveGroup(1);
    }
}

TEST_F(RubyLifecycleTest, OnlyTheFirstHundredRubiesOfOneTextAreRubies) {
    std::string text;
    for (int i = 0; i < 120; ++i) {
        text += "@[" SJ_KAN ":" SJ_KA "]";
    }
    // Nothing is drawn during this one parse, so the 100 stored entries are all still waiting and
    // none may be overwritten by the 101st.
    g_FontControl.ParseMarkup(text.c_str(), codes_, plain_, 30);
    const auto rubyCodes = std::count(codes_.begin(), codes_.end(), MARKUP_RUBY);
    EXPECT_EQ(rubyCodes, 100);
    // 120 bases of two bytes each, whether or not their ruby found an entry.
    EXPECT_EQ(std::strlen(plain_.data()), 240u);  // the other 20 bases stay as plain characters
    g_FontControl.DrawText(Style(), codes_, 0, plain_, glyphs_, 100000, LAYER_TEXT_BASE, 15, 30,
                           plat::kFixedTestFace, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(g_FontControl.GetRubyNextIndex(), 100);
}

TEST_F(RubyLifecycleTest, ARubyInsideARubyIsDrawnOnceAsText) {
    struct Case {
        std::string text;
        std::string stored;
        size_t rubyLayers;
    };
    const Case cases[] = {
        {"@[" SJ_KAN ":@[" SJ_JI ":" SJ_JI2 "]]", "@[" SJ_JI ":" SJ_JI2, 3},  // 字:じ
        {"@[" SJ_KAN ":@[" SJ_JI "]", "@[" SJ_JI, 1},
    };
    for (const Case& c : cases) {
        // Slot 1 holds the rubies of the previous case; clearing it removes their layers and
        // restarts the table, so both counters begin at 0.
        g_FontControl.ClearText(1);
        Draw(c.text, Style());
        // Drawing the stored text parses it with rubies off, so its inner "@[" takes no second
        // entry.
        EXPECT_EQ(g_FontControl.GetRubyFillCount(), 1);
        EXPECT_EQ(g_FontControl.GetRubyNextIndex(), 1);
        EXPECT_STREQ(g_FontControl.GetRubyEntry(0).text.data(), c.stored.c_str());
        EXPECT_EQ(Group(1).size(), 2 * c.rubyLayers);
    }
}

TEST_F(RubyLifecycleTest, EarlyEndsUseUpTheRubiesTheySkip) {
    DrawOptions o;
    o.wrap = 60;
    o.singleLine = 1;
    Draw(SJ_KAN SJ_KAN SJ_KAN "@[" SJ_JI ":" SJ_JI2 SJ_JI2 SJ_JI2 "]", Style(), o);
    // The third glyph ends the single line before the ruby is reached, yet its entry is passed
    // over and counted as used.
    EXPECT_EQ(g_FontControl.GetRubyNextIndex(), 1);
    Draw("@[" SJ_JI ":" SJ_KA "]", Style());
    // The skipped ruby has three characters and would give six layers; two show that this text got
    // its own.
    EXPECT_EQ(Group(1).size(), 2u);  // its own one-character ruby, not the skipped one

    // Colour operands that look like a ruby and an end are read as operands.
    g_FontControl.ClearText(1);
    // The halves 0xFF09 and 0xFFFE have the values of MARKUP_RUBY and MARKUP_END. Two ruby
    // characters with shadows make the four layers expected next.
    Draw("@cFF09FFFE@[" SJ_KAN ":" SJ_KA SJ_KA "]", Style());
    EXPECT_EQ(Group(1).size(), 4u);
    g_FontControl.ClearText(1);
    o.singleLine = 0;
    o.maxLines = 1;
    // The third glyph would open a second line and ends the text, so the colour code and the ruby
    // behind it are handled by the loop that passes over the rest.
    Draw(SJ_KAN SJ_KAN SJ_KAN "@cFF09FFFE@[" SJ_JI ":" SJ_KA "]", Style(), o);
    EXPECT_EQ(g_FontControl.GetRubyNextIndex(), 1);
}

TEST_F(RubyLifecycleTest, ClearTextOfAnySlotRestartsTheTable) {
    Draw("@[" SJ_KAN ":" SJ_KA "]", Style());
    Draw("@[" SJ_JI ":" SJ_JI2 "]", Style(100, 200));
    EXPECT_EQ(g_FontControl.GetRubyFillCount(), 2);
    EXPECT_STREQ(g_FontControl.GetRubyEntry(1).text.data(), SJ_JI2);
    // No text was drawn into slot 77; the table restarts whichever slot is named.
    g_FontControl.ClearText(77);
    EXPECT_EQ(g_FontControl.GetRubyFillCount(), 0);
    EXPECT_EQ(g_FontControl.GetRubyNextIndex(), 0);
}

}  // namespace
