// The message window: where a line stands, how it types, redraws, the window sprites, the bar and
// the choice texts.
#include "graphics/message/rq_sys_message.h"

#include <gtest/gtest.h>

#include "graphics/font/testing/text_test_env.h"

namespace {

// Checks the message window through what it leaves behind: text layers, widgets, window sprites
// and backlog entries. A test calls g_SysMessage and then looks layers up by slot or glyph number,
// so the expectations are pixel positions, colours and counts. The fixture starts in skip mode,
// which puts text up complete; the test about typing sets the mode itself. Shadow and text layers
// alternate from LAYER_TEXT_BASE, which makes glyph g the layer at offset 2g + 1. Settings, save
// record and font list are globals written just before the call they influence.
class MessageTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        WriteSheets();
        stage_.mode = PLAYMODE_SKIP;  // instant unless a test says otherwise
    }

    // The text layer of glyph g of the message (every message glyph has a shadow).
    static const LayerRecord& Glyph(int32_t g) { return Layer(LAYER_TEXT_BASE + 2 * g + 1); }
    // Lines are compared by their bottoms because glyph layers differ in height, while the bottom
    // is the value the layout fixes.
    static float Bottom(const LayerRecord& r) { return r.y + static_cast<float>(r.height); }
};

// Glyphs count through name and text together: 0 is the space, 1 and 2 the name, 3 the bracket.
// Text index 29 is therefore glyph 32, the first one that no longer fits: 30 characters of 30
// pixels need 900, more than 898.
TEST_F(MessageTest, LinePositionsWithAndWithoutSpeaker) {
    // 31 full-width characters: 29 fit in 898 pixels, the 30th wraps.
    std::string text = SJ_OPEN;
    for (int i = 0; i < 30; ++i) {
        text += SJ_KAN;
    }
    g_SysMessage.ShowMessage(nullptr, SJ_KAN SJ_JI, text.c_str());
    EXPECT_EQ(Glyph(0).x, 172.0f);  // the full-width space before the name
    EXPECT_EQ(Bottom(Glyph(0)), 558.0f);
    EXPECT_EQ(Glyph(1).x, 202.0f);
    EXPECT_EQ(Glyph(3).x, 172.0f);  // "「"
    EXPECT_EQ(Bottom(Glyph(3)), 607.0f);
    EXPECT_EQ(Glyph(3 + 29).x, 172.0f + 30.0f);  // wrapped under the text after the bracket
    EXPECT_EQ(Bottom(Glyph(3 + 29)), 607.0f + 46.0f);
    // The backlog keeps the name with its leading full-width space, while an empty name is stored
    // empty, without that space.
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).name, SJ_SPACE SJ_KAN SJ_JI);

    g_FontControl.ClearText(0);
    g_SysMessage.ShowMessage(nullptr, "", SJ_KAN SJ_KAN);
    // Without a speaker the space still takes the first line, so the text begins one line step
    // lower, at 558 + 46 = 604, and both lines start at 200 instead of 172.
    EXPECT_EQ(Glyph(0).x, 200.0f);
    EXPECT_EQ(Bottom(Glyph(0)), 558.0f);
    EXPECT_EQ(Glyph(1).x, 200.0f);
    EXPECT_EQ(Bottom(Glyph(1)), 604.0f);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).name, "");
}

// Typing shows in the glyph's layer: it starts invisible with LANIM_DELAYED set, while instant
// text is visible at once. Skip mode wins over a speed of 30, and speed 1 makes even normal play
// instant.
TEST_F(MessageTest, PlayModeAndTextSpeedChooseTheStyle) {
    struct Case {
        int32_t mode;
        int32_t speed;
        bool typing;
    };
    const Case cases[] = {
        {PLAYMODE_SKIP, 30, false},
        {PLAYMODE_AUTO, 30, true},
        {PLAYMODE_RUN, 30, true},
        {PLAYMODE_RUN, 1, false},
        {-1, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_FontControl.ClearText(0);
        stage_.mode = c.mode;
        g_SysConfig.GetData().textSpeed = c.speed;
        g_SysMessage.ShowMessage(nullptr, SJ_KAN, SJ_JI);
        EXPECT_EQ(Glyph(0).visible, c.typing ? 0 : 1);
        EXPECT_EQ((Glyph(0).animFlags & LANIM_DELAYED) != 0, c.typing);
    }
    // A screen index without a screen counts as no play mode.
    g_FontControl.ClearText(0);
    // The last case left the speed at 30, so the line has to come out typing here as well.
    g_SysMain.SetStageIndex(STAGE_ENDING_LIST);
    g_SysMessage.ShowMessage(nullptr, SJ_KAN, SJ_JI);
    EXPECT_EQ(Glyph(0).visible, 0);
}

TEST_F(MessageTest, LinesShownInOneStepReplaceEachOther) {
    // A text block: a long line with ruby, then a short plain one, with nothing cleared between.
    g_SysMessage.ShowMessage(nullptr, SJ_KAN, SJ_KAN SJ_KAN SJ_KAN "@[" SJ_JI ":" SJ_KA "]");
    ASSERT_FALSE(Group(kRubySlot).empty());
    g_SysMessage.ShowMessage(nullptr, "", SJ_JI);
    // The second line has no ruby of its own, so ruby still found here would be a leftover of the
    // first line.
    EXPECT_TRUE(Group(kRubySlot).empty());
    // The full-width space of the first line and the one character, each with its shadow.
    EXPECT_EQ(Group(GROUP_MESSAGE_TEXT).size(), 4u);
    EXPECT_EQ(Glyph(1).x, 200.0f);
    // Replacing a line on screen does not replace it in the backlog: the first line moved to entry
    // 1, with its ruby markup stored as it was given.
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(1).text, SJ_KAN SJ_KAN SJ_KAN "@[" SJ_JI ":" SJ_KA "]");
}

// Clearing the backlog also empties the current text, which is what leaves the redraw with nothing
// to draw. The ruby in the message makes sure that both slot 0 and slot 1 hold layers beforehand.
TEST_F(MessageTest, RedrawOfAnEmptyTextClearsTheSlotsOnly) {
    g_SysMessage.ShowMessage(nullptr, SJ_KAN, "@[" SJ_JI ":" SJ_KA "]");
    ASSERT_FALSE(Group(0).empty());
    ASSERT_FALSE(Group(1).empty());
    g_SysMessage.ClearBacklog();
    g_SysMessage.RedrawMessage();
    EXPECT_TRUE(Group(0).empty());
    EXPECT_TRUE(Group(1).empty());
    EXPECT_TRUE(WidgetIds().empty());  // the bar was not rebuilt
}

// A redraw must not take an "@m" inside the text for the end of a speaker's name. The first
// glyph's x tells the two apart: 200 without a speaker, 172 with one, as the last lines confirm.
TEST_F(MessageTest, RedrawKeepsASpeakerlessLineInPlace) {
    // The text's own "@m", and "　m" whose trail byte reads as "@".
    for (const char* text : {SJ_KAN "@m" SJ_JI, SJ_SPACE "m" SJ_JI}) {
        g_FontControl.ClearText(0);
        g_SysMessage.ShowMessage(nullptr, nullptr, text);
        ASSERT_EQ(Glyph(0).x, 200.0f);
        g_SysMessage.RedrawMessage();
        EXPECT_EQ(Glyph(0).x, 200.0f);
        EXPECT_EQ(Glyph(0).visible, 1);
        // Unlike the redraw of an empty text, this one does rebuild the bar, all 12 buttons of it.
        EXPECT_EQ(WidgetIds().size(), 12u);
    }
    g_SysMessage.ShowMessage(nullptr, SJ_KAN, SJ_JI);
    g_SysMessage.RedrawMessage();
    EXPECT_EQ(Glyph(0).x, 172.0f);
}

// The opacity becomes the alpha byte of the sprites' vertices: 204 is 0xCC, over plain white.
TEST_F(MessageTest, ShowWindowBuildsOnceAndThenOnlyHides) {
    g_SysConfig.GetData().windowOpacity = 204;
    g_SysMessage.ShowWindow(1);
    for (int32_t n = LAYER_MESSAGE_WINDOW; n <= LAYER_MESSAGE_WINDOW + 2; ++n) {
        ASSERT_NE(Layer(n).texture, nullptr) << n;
        EXPECT_EQ(Layer(n).visible, 1);
        EXPECT_EQ(Layer(n).vertices[0].diffuse, 0xCCFFFFFFu);
    }
    EXPECT_EQ(Layer(LAYER_MESSAGE_WINDOW + 2).x, 1150.0f);
    EXPECT_EQ(WidgetIds().size(), 12u);
    EXPECT_TRUE(g_SysMessage.IsWindowVisible());

    // The texture pointer is kept to compare later: the same pointer after hiding and showing
    // again means that the sprites stayed in place and only their visibility changed.
    plat::IDirect3DTexture9* sheet = Layer(LAYER_MESSAGE_WINDOW).texture;
    g_SysMessage.ShowWindow(0);
    EXPECT_FALSE(g_SysMessage.IsWindowVisible());
    EXPECT_EQ(Layer(LAYER_MESSAGE_WINDOW).texture, sheet);
    EXPECT_EQ(Layer(LAYER_MESSAGE_WINDOW + 1).inUse, 1);
    g_SysMessage.ShowWindow(1);
    EXPECT_TRUE(g_SysMessage.IsWindowVisible());
    EXPECT_EQ(Layer(LAYER_MESSAGE_WINDOW).texture, sheet);
}

// The argument of CreateButtons arrives as the check state of BAR_DICWORD, 1 or 0, whereas
// BAR_SAVE carries -1. A replay drops buttons 0, 1, 8 and 9.
TEST_F(MessageTest, BarButtonsByReplayAndWordList) {
    g_SysMessage.CreateButtons(1);
    EXPECT_EQ(WidgetIds(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_NE(Widget(BAR_DICWORD), nullptr);
    EXPECT_EQ(Widget(BAR_DICWORD)->check, 1);
    EXPECT_EQ(Widget(BAR_DICWORD)->group, 0);
    EXPECT_EQ(Widget(BAR_SAVE)->check, -1);
    EXPECT_EQ(Widget(BAR_HIDE)->width, 32);
    g_SysMessage.CreateButtons(0);
    EXPECT_EQ(Widget(BAR_DICWORD)->check, 0);

    const std::vector<int> replayBar{2, 3, 4, 5, 6, 7, 10, 11};
    g_SysSave.GetCurrentRecord()->replayScene = 3;
    g_SysMessage.CreateButtons(0);
    EXPECT_EQ(WidgetIds(), replayBar);
    // Reset first, so that endingListNo alone has to bring about the shorter bar.
    g_SysSave.GetCurrentRecord()->replayScene = 0;
    g_SysSave.GetCurrentRecord()->endingListNo = 1;
    g_SysMessage.CreateButtons(0);
    EXPECT_EQ(WidgetIds(), replayBar);
}

TEST_F(MessageTest, BarIsLeftAloneDuringTheOneEntryView) {
    g_SysMessage.CreateButtons(0);
    // The missing button is the probe: a rebuild would bring BAR_SAVE back and set the check of
    // BAR_DICWORD to 1.
    g_UserInterface.Remove(BAR_SAVE);
    stage_.state = kPlayStateLogPage;
    g_SysMessage.CreateButtons(1);
    EXPECT_EQ(Widget(BAR_SAVE), nullptr);
    EXPECT_EQ(Widget(BAR_DICWORD)->check, 0);
}

// Ruby of a choice goes into the choice slot itself, at layers from 4400 up. Two ruby characters
// with their shadows make the 4 layers expected first.
TEST_F(MessageTest, ChoiceRubyRebuildsDoNotPileUp) {
    const char* choice = "@[" SJ_KAN ":" SJ_KA SJ_N "]" SJ_JI;
    auto rubyLayers = [] {
        size_t n = 0;
        for (const LayerRecord* r : Group(GROUP_CHOICE_TEXT)) {
            n += r->layer >= 4400 ? 1 : 0;
        }
        return n;
    };
    g_SysMessage.DrawChoiceText(-1, choice, 500, 300);
    const size_t firstRuby = rubyLayers();
    EXPECT_EQ(firstRuby, 4u);
    const int slots = g_TextureControl.UsedSlotCount();
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        // Removes the layers the way ShowChoices does before it draws again, without ClearText. An
        // unchanged texture slot count shows that the rebuild took no additional textures.
        g_2DLayerControl.RemoveGroup(GROUP_CHOICE_TEXT);
        g_SysMessage.DrawChoiceText(-1, choice, 500, 300);
        EXPECT_EQ(rubyLayers(), firstRuby);
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), slots);
    }
    EXPECT_TRUE(Group(kRubySlot).empty());
    g_FontControl.ClearText(GROUP_CHOICE_TEXT);
    EXPECT_TRUE(Group(GROUP_CHOICE_TEXT).empty());
}

TEST_F(MessageTest, ColoursOfChoicesAndTheOneEntryView) {
    auto textColour = [](int32_t group) {
        const auto layers = Group(group);
        // Shadow first, then the text.
        return layers.size() >= 2 ? layers[1]->vertices[0].diffuse : 0u;
    };
    // The first argument is the choice's mark: 0 already tints the text, and -1 leaves it white.
    g_SysMessage.DrawChoiceText(0, SJ_KAN, 500, 300);
    EXPECT_EQ(textColour(GROUP_CHOICE_TEXT), 0xFF8888FFu);  // (136, 136, 255)
    g_FontControl.ClearText(GROUP_CHOICE_TEXT);
    g_SysMessage.DrawChoiceText(-1, SJ_KAN, 500, 300);
    EXPECT_EQ(textColour(GROUP_CHOICE_TEXT), 0xFFFFFFFFu);
    g_FontControl.ClearText(GROUP_CHOICE_TEXT);
    g_SysMessage.DrawChoiceText(0, "", 500, 300);
    EXPECT_TRUE(Group(GROUP_CHOICE_TEXT).empty());

    g_SysMessage.AddBacklogEntry(nullptr, nullptr, SJ_KAN);
    ASSERT_TRUE(g_SysMessage.DrawBacklogEntry(0, 172, 558));
    EXPECT_EQ(textColour(kBacklogFirstSlot), 0xFFCC8888u);  // (204, 136, 136)
}

// The kept text may be 998 or 999 bytes, depending on where the character boundary falls. A split
// kanji would leave a lone lead byte at the end, so the last two bytes would not equal SJ_KAN. The
// backlog entry is not subject to this limit and holds all 1501 bytes.
TEST_F(MessageTest, LongComposedLineIsCutOnACharacterBoundary) {
    std::string text = "a";  // odd, so the kanji that follow sit across byte 999
    while (text.size() < 1500) {
        text += SJ_KAN;
    }
    g_SysMessage.ShowMessage("v01", SJ_KAN SJ_JI, text.c_str());
    const std::string current = g_SysMessage.GetCurrentText();
    EXPECT_LE(current.size(), 999u);
    EXPECT_GE(current.size(), 998u);
    EXPECT_EQ(current.substr(current.size() - 2), SJ_KAN);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, text);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).voice, "v01");
}

TEST_F(MessageTest, InitListsTheInstalledFontsStably) {
    g_SysMessage.Init();
    ASSERT_GT(g_FontNameCount, 0);
    // "ＭＳ ゴシック" stays selectable as a family of its own.
    EXPECT_STREQ(g_FontNames[0].GetText(), kDefaultFontName);
    std::vector<std::string> first;
    for (int i = 0; i < g_FontNameCount; ++i) {
        first.emplace_back(g_FontNames[i].GetText());
    }
    // A second Init must rebuild the list rather than append to it, with the same names in the
    // same order.
    g_SysMessage.Init();
    ASSERT_EQ(static_cast<size_t>(g_FontNameCount), first.size());
    for (int i = 0; i < g_FontNameCount; ++i) {
        EXPECT_EQ(first[static_cast<size_t>(i)], g_FontNames[i].GetText());
    }
    // The count is a global, so it is set back for whatever runs next in the process.
    g_FontNameCount = 0;
}

TEST_F(MessageTest, MessageFaceIsReadOnlyUpToANulInsideItsField) {
    SetMessageFace("Abc");
    EXPECT_STREQ(MessageFaceName(), "Abc");
    // With the whole field filled there is no NUL to end the name, and reading it as a string
    // would run past the field. An empty name gives null as well.
    g_SysConfig.GetData().fontName.fill('X');
    EXPECT_EQ(MessageFaceName(), nullptr);
    g_SysConfig.GetData().fontName.fill('\0');
    EXPECT_EQ(MessageFaceName(), nullptr);
}

}  // namespace
