// The choice menu: which options show, where their buttons and texts stand, their marks, their
// texts' bounds, and the menu across rebuilds of the message bar.
#include "graphics/message/rq_sys_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "graphics/font/testing/text_test_env.h"
#include "system/data/record_codec.h"

namespace {

// Checks the choice menu from the save record's switches to what stands on screen and what is
// written back to the system data. Most tests drive the global g_SysSelect in the order its
// callers need: SetCounts, then AddChoice, then ShowChoices, after which widgets, hot spots and
// glyph layers are inspected. The menu outlives a test, so the fixture closes it and clears its
// texts both before and after. MapChoices and TextLeft are static and are called directly, and the
// last test uses a menu of its own to watch the destructor.
class MenuTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        WriteSheets();
        // The buttons take their image from this sheet, starting at (2, 2) and 1022 pixels wide,
        // so it has to be at least 1024 across.
        WritePng("spSelect", 0xFF406080u, 1024, 278);
        stage_.mode = PLAYMODE_SELECT;
        g_SysSelect.SetCounts(-1, -1);
        g_FontControl.ClearText(GROUP_CHOICE_TEXT);
    }

    void TearDown() override {
        // The menu is closed before the base class takes its environment down, since SetCounts and
        // ClearText work on globals that the next test uses too.
        g_SysSelect.SetCounts(-1, -1);
        g_FontControl.ClearText(GROUP_CHOICE_TEXT);
        TextTest::TearDown();
    }

    // A menu of the texts with ids 0, 1, ..., put on screen.
    static void Show(const std::vector<std::string>& texts) {
        const auto n = static_cast<int32_t>(texts.size());
        // The counts come first: AddChoice rejects an index at or past the shown count and takes
        // the button's top from the layout row of that count.
        g_SysSelect.SetCounts(n, n);
        for (int32_t i = 0; i < n; ++i) {
            g_SysSelect.AddChoice(i, i, texts[static_cast<size_t>(i)].c_str());
        }
        g_SysSelect.ShowChoices();
    }

    // The choice texts' own glyphs (not their shadows), by layer number.
    static std::vector<const LayerRecord*> TextGlyphs() {
        std::vector<const LayerRecord*> out;
        for (const LayerRecord* r : Group(GROUP_CHOICE_TEXT)) {
            // Shadows are black, so a colour of zero marks them. Alpha is masked off because it
            // says nothing about which of the two a layer is.
            if ((r->vertices[0].diffuse & 0x00FFFFFFu) != 0) {
                out.push_back(r);
            }
        }
        return out;
    }

    static std::vector<int> ChoiceWidgets() {
        std::vector<int> ids;
        for (int id : WidgetIds()) {
            // The bar's own buttons have ids 0 to 11, below CHOICE_BUTTON_FIRST.
            if (id >= CHOICE_BUTTON_FIRST) {
                ids.push_back(id);
            }
        }
        return ids;
    }

    // Encodes the whole system data, so that a comparison also catches a write that landed outside
    // the marks.
    static std::array<uint8_t, kSystemDataBytes> SystemBytes() {
        std::array<uint8_t, kSystemDataBytes> out{};
        EncodeSystemData(g_SysConfig.GetData(), out);
        return out;
    }
};

// The option count is cut to the ten switches before the loop, so 12 and INT32_MAX both stop after
// switch 9, and 0 or -1 runs no pass. With all ten on, enabled still counts to 10 while shown
// stops at 6.
TEST_F(MenuTest, MapChoicesFollowsTheSwitches) {
    struct Case {
        int32_t count;
        std::vector<int32_t> switches;
        int32_t enabled;
        std::vector<int32_t> options;
    };
    const std::vector<int32_t> allOn(10, 1);
    const Case cases[] = {
        {3, {1, 0, 1}, 2, {0, 2}},
        {3, {1, 2, 1}, 2, {0, 2}},  // only exactly 1 enables
        {3, {1, -1, 1}, 2, {0, 2}},
        {12, allOn, 10, {0, 1, 2, 3, 4, 5}},
        {3, {0, 0, 0}, 0, {}},
        {0, allOn, 0, {}},
        {-1, allOn, 0, {}},
        {INT32_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, {9}},
        {5, {0, 1, 0, 1, 1, 1}, 3, {1, 3, 4}},  // the sixth switch is past the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", enabled " << c.enabled);
        SaveRecord record;
        // Copies just the listed switches. Each case lists at least as many as MapChoices will
        // read, so the record's defaults do not decide a result.
        std::copy(c.switches.begin(), c.switches.end(), record.choiceEnabled.begin());
        const ChoiceMap map = RQSysSelect::MapChoices(record, c.count);
        EXPECT_EQ(map.enabled, c.enabled);
        ASSERT_EQ(map.shown, static_cast<int32_t>(c.options.size()));
        for (size_t k = 0; k < map.option.size(); ++k) {
            // Entries past the shown ones must hold -1, because 0 would be a valid option number.
            EXPECT_EQ(map.option[k], k < c.options.size() ? c.options[k] : -1) << k;
        }
    }
}

TEST_F(MenuTest, ButtonsAndTextsFollowTheLayout) {
    // The tops are written out here instead of being asked from ButtonTop, so that a changed
    // layout table fails the test.
    const std::vector<std::vector<int32_t>> tops = {
        {208},
        {122, 252},
        {67, 197, 327},
        {10, 140, 270, 400},
        {0, 100, 204, 312, 420},
        {0, 84, 168, 252, 336, 420},
    };
    for (size_t n = 1; n <= tops.size(); ++n) {
        SCOPED_TRACE(n);
        // Hot spots and widgets of the previous, smaller menu are dropped, so what is found below
        // belongs to this count.
        g_InputControl.ClearHotSpots();
        g_UserInterface.RemoveAll();
        Show(std::vector<std::string>(n, SJ_KAN));
        std::vector<int> expected;
        for (size_t i = 0; i < n; ++i) {
            const int id = CHOICE_BUTTON_FIRST + static_cast<int>(i);
            expected.push_back(id);
            const WidgetRecord* w = Widget(id);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->x, 131.0f);
            EXPECT_EQ(w->y, static_cast<float>(tops[n - 1][i]));
            EXPECT_EQ(w->width, 1022);
            EXPECT_EQ(w->height, 90);
            EXPECT_EQ(w->sheet, "spSelect");
            EXPECT_EQ(w->sources[0].x, 2.0f);
            EXPECT_EQ(w->sources[0].y, 2.0f);
            EXPECT_EQ(g_InputControl.GetHotSpot(id)->enabled, 1);
            // Each choice is a single kanji, so glyph i belongs to choice i. Its bottom stands 60
            // below the button's top: for the second of three, 197 + 60 = 257.
            const LayerRecord* glyph = TextGlyphs()[i];
            EXPECT_EQ(glyph->y + static_cast<float>(glyph->height),
                      static_cast<float>(tops[n - 1][i] + 60));
        }
        EXPECT_EQ(ChoiceWidgets(), expected);
        // The sixth row overlaps its neighbours, where the upper button's hot spot wins.
        if (n == 6) {
            EXPECT_EQ(tops[5][1] - (tops[5][0] + 90), -6);
        }
    }
}

// The excess is reported in a single line when the counts are set; AddChoice then ignores indices
// 6 and 7 silently. Only the shown count is cut, so the option count remains 8.
TEST_F(MenuTest, SixRecordsAtMost) {
    testing::internal::CaptureStderr();
    g_SysSelect.SetCounts(8, 8);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_EQ(g_SysSelect.GetShownCount(), 6);
    EXPECT_EQ(g_SysSelect.GetOptionCount(), 8);
    const char* texts[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (int32_t i = 0; i < 8; ++i) {
        // Ids start at 100 so that a mix-up of id and index would show in the records.
        g_SysSelect.AddChoice(100 + i, i, texts[i]);
    }
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g_SysSelect.GetRecord(i).choiceId, 100 + i);
        EXPECT_STREQ(g_SysSelect.GetChoiceText(i), texts[i]);
    }
    g_SysSelect.ShowChoices();
    EXPECT_EQ(ChoiceWidgets(), (std::vector<int>{13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(TextGlyphs().size(), 6u);
}

TEST_F(MenuTest, AddChoiceIgnoresIndicesOutsideTheMenuAndNullTexts) {
    g_SysSelect.SetCounts(2, 2);
    g_SysSelect.AddChoice(1, 0, "A");
    g_SysSelect.AddChoice(2, 1, "B");
    // Index -1 and index 2 lie just outside a menu of two. The null text goes to a valid index,
    // and it must be turned down before the id is written, or record 1 would read 9.
    g_SysSelect.AddChoice(9, -1, "X");
    g_SysSelect.AddChoice(9, 2, "X");
    g_SysSelect.AddChoice(9, 1, nullptr);
    EXPECT_EQ(g_SysSelect.GetRecord(0).choiceId, 1);
    EXPECT_EQ(g_SysSelect.GetRecord(1).choiceId, 2);
    EXPECT_STREQ(g_SysSelect.GetChoiceText(1), "B");
    EXPECT_EQ(g_SysSelect.GetRecord(2).choiceId, 0);
    // A stale record of a bigger earlier menu is never read back.
    EXPECT_STREQ(g_SysSelect.GetChoiceText(2), "");
    EXPECT_STREQ(g_SysSelect.GetChoiceText(-1), "");
    g_SysSelect.SetCounts(-1, -1);
    EXPECT_STREQ(g_SysSelect.GetChoiceText(0), "");
}

// Centring uses integer division: 59 bytes give (1280 - 885) / 2 = 197. At 85 bytes 2 pixels
// remain; at 86 the result would be -5, so the text starts at (1280 - 898) / 2 = 191 instead.
TEST_F(MenuTest, TextsAreCentredUnlessTheyWouldStartOffTheScreen) {
    const struct {
        int bytes;
        int32_t left;
    } cases[] = {
        {0, 640},  {40, 340},  {59, 197},  {60, 190}, {85, 2},  // centred, 15 pixels a byte
        {86, 191}, {120, 191}, {299, 191},                      // where a full line would start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(RQSysSelect::TextLeft(std::string(static_cast<size_t>(c.bytes), 'a').c_str()),
                  c.left);
    }

    // Kanji take two bytes each, so these texts measure 40 and 120 bytes and start at 340 and 191.
    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        twenty += SJ_KAN;
    }
    std::string sixty;
    for (int i = 0; i < 60; ++i) {
        sixty += SJ_KAN;
    }
    Show({twenty, sixty});
    const auto glyphs = TextGlyphs();
    ASSERT_EQ(glyphs.size(), 80u);
    // Glyphs stand at the line's x plus the default face's left bearing, the same for both.
    EXPECT_EQ(glyphs[0]->x - glyphs[20]->x, 340.0f - 191.0f);
    EXPECT_NEAR(glyphs[0]->x, 340.0f, 2.0f);
    // The long text's first line stays inside its button.
    const float lineTop = glyphs[20]->y;
    for (size_t g = 20; g < glyphs.size(); ++g) {
        // The 60 kanji wrap. As all are the same character, an equal y is enough to pick out the
        // first line.
        if (glyphs[g]->y != lineTop) {
            continue;
        }
        EXPECT_GE(glyphs[g]->x, 131.0f) << g;
        EXPECT_LE(glyphs[g]->x + static_cast<float>(glyphs[g]->width), 131.0f + 1022.0f) << g;
    }
}

// Ids -1, 300 and INT32_MAX have no mark: they are drawn white like a choice not yet made, and
// choosing them must leave the system data untouched.
TEST_F(MenuTest, ChosenMarksTintAndOnlyIdsOfTheMarksAreWritten) {
    auto& marks = g_SysConfig.GetData().choiceMarks;
    marks[1] = 1;
    marks[0] = -1;
    marks[299] = -1;
    g_SysSelect.SetCounts(5, 5);
    const int32_t ids[] = {0, 1, -1, 300, INT32_MAX};
    for (int32_t i = 0; i < 5; ++i) {
        g_SysSelect.AddChoice(ids[i], i, SJ_KAN);
    }
    g_SysSelect.ShowChoices();
    const auto glyphs = TextGlyphs();
    ASSERT_EQ(glyphs.size(), 5u);
    const uint32_t expected[] = {0xFFFFFFFFu, 0xFF8888FFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(glyphs[i]->vertices[0].diffuse, expected[i]) << i;
    }

    const auto before = SystemBytes();
    // MarkChosen reports each of the three ids it cannot mark. The capture merely keeps those
    // lines out of the test's output.
    testing::internal::CaptureStderr();
    for (int32_t i = 2; i < 5; ++i) {
        g_SysSelect.MarkChosen(i);
    }
    g_SysSelect.MarkChosen(5);  // past the shown ones
    g_SysSelect.MarkChosen(-1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(SystemBytes(), before);

    // 299 is the last id that has a mark, the upper edge of what may be written.
    g_SysSelect.SetCounts(1, 1);
    g_SysSelect.AddChoice(299, 0, "A");
    g_SysSelect.MarkChosen(0);
    const auto after = SystemBytes();
    std::vector<size_t> changed;
    for (size_t b = 0; b < after.size(); ++b) {
        if (after[b] != before[b]) {
            changed.push_back(b);
        }
    }
    EXPECT_EQ(marks[299], 1);
    ASSERT_FALSE(changed.empty());
    // Only the four bytes of one mark changed.
    EXPECT_LE(changed.back() - changed.front(), 3u);
    // Putting the mark back must restore the earlier bytes exactly, which shows that nothing else
    // was altered on the way.
    marks[299] = -1;
    EXPECT_EQ(SystemBytes(), before);
}

// A two-byte character is kept only if both bytes fit within the 299. At offset 298 a kanji would
// need byte 299, the place of the NUL, so 298 bytes stay. A lead byte directly before the NUL is
// dropped, since taking it as a pair would step over the end of the text.
TEST_F(MenuTest, TextsAreCutAt299BytesOnACharacterBoundary) {
    g_SysSelect.SetCounts(1, 1);
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
    };
    std::string kanji;
    while (kanji.size() < 400) {
        kanji += SJ_KAN;
    }
    // 300 bytes without a NUL, in a buffer of exactly that size: the copy must not read on.
    std::vector<char> unterminated(300, 'a');
    const Case cases[] = {
        {"299 ASCII", std::string(299, 'a'), 299},
        {"400 bytes of kanji", kanji, 298},
        {"lead byte at byte 299", std::string(298, 'a') + SJ_KAN + "b", 298},
        {"lead byte at byte 300", std::string(299, 'a') + SJ_KAN, 299},
        {"lead byte before the NUL", std::string(10, 'a') + "\x8a", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases reuse record 0, so a short text after a longer one also proves that the new
        // NUL hides the old remainder.
        g_SysSelect.AddChoice(0, 0, c.text.c_str());
        EXPECT_EQ(std::string(g_SysSelect.GetChoiceText(0)), c.text.substr(0, c.kept));
    }
    g_SysSelect.AddChoice(0, 0, unterminated.data());
    EXPECT_EQ(std::string(g_SysSelect.GetChoiceText(0)), std::string(299, 'a'));
}

// Three options of which two are shown: the caller numbers the shown ones 0 and 1, and the tops
// come from the two-button row of the layout, 122 and 252.
TEST_F(MenuTest, DisabledOptionsLeaveNoGap) {
    g_SysSelect.SetCounts(2, 3);
    g_SysSelect.AddChoice(5, 0, "A");
    g_SysSelect.AddChoice(7, 1, "C");
    g_SysSelect.ShowChoices();
    EXPECT_EQ(Widget(13)->y, 122.0f);
    EXPECT_EQ(Widget(14)->y, 252.0f);
    EXPECT_EQ(Widget(15), nullptr);
    EXPECT_STREQ(g_SysSelect.GetChoiceText(1), "C");
    EXPECT_EQ(g_SysSelect.GetOptionCount(), 3);
}

TEST_F(MenuTest, RebuildingTheBarWithAMenuUpKeepsTheMenuAndNoText) {
    g_SysMessage.ShowMessage(nullptr, nullptr, SJ_KAN SJ_JI);
    // Takes the message text off screen while it remains the current text, so a redraw would have
    // something to bring back if it ignored the open menu.
    g_FontControl.ClearText(0);
    Show({"A", SJ_KAN SJ_JI});
    std::vector<int> expected;
    for (int id = 0; id < 12; ++id) {
        expected.push_back(id);
    }
    expected.push_back(13);
    expected.push_back(14);
    std::vector<size_t> layers;
    std::vector<int> slots;
    // Two passes are needed: the first gives the reference for layers and texture slots, and the
    // second must match it, or rebuilds would pile up.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        g_SysMessage.RedrawMessage();
        EXPECT_TRUE(Group(GROUP_MESSAGE_TEXT).empty());
        EXPECT_EQ(WidgetIds(), expected);
        layers.push_back(Group(GROUP_CHOICE_TEXT).size());
        slots.push_back(g_TextureControl.UsedSlotCount());
    }
    EXPECT_EQ(layers[0], layers[1]);
    EXPECT_EQ(slots[0], slots[1]);
    // One glyph for "A" and two for the kanji.
    EXPECT_EQ(TextGlyphs().size(), 3u);
}

TEST_F(MenuTest, ClosingTheMenuTakesItsButtonsAndTexts) {
    Show({"A", "B"});
    ASSERT_FALSE(Group(GROUP_CHOICE_TEXT).empty());
    // SetCounts changes numbers only. The texts go with ClearText and the buttons with the rebuild
    // of the bar, which must come after the counts, because a rebuild with a menu still up puts
    // the choice buttons back.
    g_SysSelect.SetCounts(-1, -1);
    g_FontControl.ClearText(GROUP_CHOICE_TEXT);
    g_SysMessage.CreateButtons(0);
    EXPECT_TRUE(ChoiceWidgets().empty());
    EXPECT_TRUE(Group(GROUP_CHOICE_TEXT).empty());
    EXPECT_EQ(g_SysSelect.GetShownCount(), -1);

    // With no menu up, ShowChoices only removes the choice texts.
    Show({"A"});
    // With a shown count of 0 the loop in ShowChoices does not run, but the removal of the text
    // group ahead of it still does.
    g_SysSelect.SetCounts(0, 3);
    g_UserInterface.RemoveAll();
    g_SysSelect.ShowChoices();
    EXPECT_TRUE(Group(GROUP_CHOICE_TEXT).empty());
    EXPECT_TRUE(ChoiceWidgets().empty());
}

// Hot spots 12 and 19 frame the six choice ids, 13 to 18, so a destructor that disabled one too
// many at either end would be noticed.
TEST(RQSysSelect, ConstructionAndTheDestructorsHotSpots) {
    g_InputControl.ClearHotSpots();
    for (int id = 12; id <= 19; ++id) {
        g_InputControl.SetHotSpot(id, 0, 0, 10, 10);
    }
    {
        // The destructor returns early for g_SysSelect alone, so this local menu does disable its
        // hot spots when the block ends.
        RQSysSelect menu;
        // A new menu counts 0 shown, not the -1 of a closed one; both mean that no choice can be
        // read.
        EXPECT_EQ(menu.GetShownCount(), 0);
        EXPECT_STREQ(menu.GetChoiceText(0), "");
    }
    EXPECT_EQ(g_InputControl.GetHotSpot(12)->enabled, 1);
    for (int id = 13; id <= 18; ++id) {
        EXPECT_EQ(g_InputControl.GetHotSpot(id)->enabled, 0) << id;
    }
    EXPECT_EQ(g_InputControl.GetHotSpot(19)->enabled, 1);
    // The table is global and this test has no fixture, so it empties the table itself.
    g_InputControl.ClearHotSpots();
}

}  // namespace
