// The backlog: the store, the list's scroll mapping and page layout, and the one-entry view.
#include <gtest/gtest.h>

#include "graphics/font/testing/text_test_env.h"
#include "graphics/message/rq_sys_message.h"

namespace {

class BacklogTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        WriteSheets();
    }

    // Pushes entries given newest first, as the list shows them from the bottom.
    struct Line {
        bool speaker;
        bool voiced;
    };
    static void PushNewestFirst(const std::vector<Line>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            g_SysMessage.AddBacklogEntry(it->voiced ? "voice" : nullptr,
                                         it->speaker ? SJ_SPACE SJ_KAN : nullptr, SJ_JI SJ_KA);
        }
    }

    // The bottom of the first drawn line of a text slot (its glyphs have shadows).
    static float FirstBottom(int32_t slot) {
        const auto layers = Group(slot);
        if (layers.size() < 2) {
            return -1.0f;
        }
        float top = layers[1]->y;
        for (const LayerRecord* r : layers) {
            top = std::min(top, r->y);
        }
        return top + static_cast<float>(layers[1]->height);
    }

    // Every entry counts its lines plus the gap: speaker + one line 3, a plain line 2.
    static std::vector<Line> PageFixture() {
        return {{true, true},  {false, false}, {true, true},
                {true, false}, {true, false},  {false, false}};
    }
};

TEST_F(BacklogTest, PushKeepsTheNewestHundred) {
    EXPECT_FALSE(g_SysMessage.HasBacklog());
    for (int i = 0; i < 101; ++i) {
        g_SysMessage.AddBacklogEntry(nullptr, nullptr, std::to_string(i).c_str());
    }
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), 100);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, "100");
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(99).text, "1");
    EXPECT_TRUE(g_SysMessage.HasBacklog());
    g_SysMessage.ClearBacklog();
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), 0);
    EXPECT_FALSE(g_SysMessage.HasBacklog());
    EXPECT_STREQ(g_SysMessage.GetCurrentText(), "");
}

TEST_F(BacklogTest, ScrollStepsReachEveryLine) {
    struct Case {
        std::vector<Line> lines;
        int total;
        int steps;
        int top;  // counted lines below the page at the top value
    };
    std::vector<Line> plain56(56, Line{false, false});
    std::vector<Line> speaker100(100, Line{true, false});
    const Case cases[] = {
        {std::vector<Line>(4, Line{false, false}), 8, 1, 0},
        {PageFixture(), 16, 4, 3},
        {plain56, 112, 100, 99},
        {speaker100, 300, 100, 287},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        g_SysMessage.ClearBacklog();
        g_UserInterface.RemoveAll();
        PushNewestFirst(c.lines);
        g_SysMessage.OpenBacklog();
        int total = 0;
        for (int e = 0; e < g_SysMessage.GetEntryCount(); ++e) {
            total += g_SysMessage.GetLineCount(e);
        }
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(g_SysMessage.GetScrollSteps(), c.steps);
        EXPECT_EQ(g_SysMessage.ScrollLinesForValue(c.steps - 1), c.top);
        EXPECT_EQ(g_UserInterface.GetValue(LIST_SCROLL), 0);
    }
    // The last case: at the top value the oldest entry is the page's top row, name line whole.
    g_UserInterface.SetValue(LIST_SCROLL, 99);
    g_SysMessage.DrawBacklogPage();
    EXPECT_EQ(FirstBottom(kBacklogFirstSlot + 4), 97.0f);
    EXPECT_TRUE(Group(kBacklogFirstSlot + 5).empty());
}

TEST_F(BacklogTest, PageLayout) {
    struct Case {
        int s;
        std::vector<float> bottoms;  // slot 70 + r: first drawn line's bottom, -1 not drawn
        std::vector<std::pair<int, float>> voiceButtons;
    };
    const Case cases[] = {
        {0, {557, 465, 327, 189, 51 + 51, -1}, {{0, 531}, {2, 301}}},
        {1, {603, 511, 373, 235, 97, -1}, {{0, 577}, {2, 347}}},
        {3, {-1, 603, 465, 327, 189, 97}, {{2, 439}}},
    };
    PushNewestFirst(PageFixture());
    g_SysMessage.OpenBacklog();
    ASSERT_EQ(g_SysMessage.GetScrollSteps(), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        g_UserInterface.SetValue(LIST_SCROLL, c.s);  // one step per line here
        g_SysMessage.DrawBacklogPage();
        for (size_t r = 0; r < c.bottoms.size(); ++r) {
            EXPECT_EQ(FirstBottom(kBacklogFirstSlot + static_cast<int32_t>(r)), c.bottoms[r]) << r;
        }
        std::vector<std::pair<int, float>> buttons;
        for (int id = 0; id < 100; ++id) {
            if (const WidgetRecord* w = Widget(id)) {
                buttons.emplace_back(id, w->y);
                EXPECT_EQ(w->text, "voice");
            }
        }
        EXPECT_EQ(buttons, c.voiceButtons);
        for (const LayerRecord* r : Group(kBacklogFirstSlot + 4)) {
            EXPECT_GE(r->y + 1.0f, 52.0f);  // clipped at 52 (shadows stand one pixel lower)
        }
    }
    // At s = 1 the bottom entry loses only its gap: name and text are both there.
    g_SysMessage.DrawBacklogPageAt(1);
    EXPECT_EQ(Group(kBacklogFirstSlot).size(), 2u * 4);
}

TEST_F(BacklogTest, ChoiceLineHasNoNameAndNoVoiceButton) {
    g_SysMessage.AddBacklogEntry(nullptr, nullptr, SJ_SENTAKU SJ_KAN);
    g_SysMessage.OpenBacklog();
    g_SysMessage.DrawBacklogPage();
    EXPECT_EQ(g_SysMessage.GetLineCount(0), 2);
    EXPECT_EQ(Widget(0), nullptr);
    EXPECT_EQ(FirstBottom(kBacklogFirstSlot), 695.0f - 92.0f);
}

TEST_F(BacklogTest, MeasuringManyRubiesStaysInBounds) {
    for (int i = 0; i < 100; ++i) {
        g_SysMessage.AddBacklogEntry(nullptr, SJ_SPACE SJ_KAN,
                                     "@[" SJ_KAN ":" SJ_KA SJ_N "]a@[" SJ_JI ":" SJ_JI2 "]");
    }
    g_SysMessage.OpenBacklog();
    EXPECT_FALSE(g_SysMessage.IsMeasuring());
    for (int e = 0; e < 100; ++e) {
        EXPECT_EQ(g_SysMessage.GetLineCount(e), 3) << e;
    }
    g_SysMessage.DrawBacklogPage();
    // The rubies of a list row stand in the row's own slot.
    const auto row = Group(kBacklogFirstSlot);
    EXPECT_TRUE(
        std::any_of(row.begin(), row.end(), [](const LayerRecord* r) { return r->layer >= 4400; }));
    EXPECT_TRUE(Group(kRubySlot).empty());
    g_SysMessage.CloseBacklog();
    for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
        EXPECT_TRUE(Group(slot).empty());
    }
}

TEST_F(BacklogTest, OneEntryView) {
    g_SysMessage.AddBacklogEntry("v02", nullptr, SJ_KAN);
    ASSERT_TRUE(g_SysMessage.DrawBacklogEntry(0, 172, 558));
    const auto layers = Group(kBacklogFirstSlot);
    ASSERT_EQ(layers.size(), 4u);  // " " and the kanji, with shadows
    EXPECT_EQ(layers[1]->x, 200.0f);
    // The default face's bearing puts the kanji a pixel or two right of its line start.
    EXPECT_GE(layers[3]->x, 200.0f);
    EXPECT_LT(layers[3]->x, 204.0f);
    EXPECT_EQ(layers[3]->y + static_cast<float>(layers[3]->height), 558.0f + 46.0f);

    g_SysMessage.AddBacklogEntry("v03", nullptr, nullptr);
    EXPECT_FALSE(g_SysMessage.DrawBacklogEntry(0, 172, 558));
    for (int entry : {-1, 100}) {
        EXPECT_FALSE(g_SysMessage.DrawBacklogEntry(entry, 172, 558));
        EXPECT_FALSE(g_SysMessage.ReplayBacklogVoice(entry));
    }
    EXPECT_TRUE(g_SysMessage.ReplayBacklogVoice(1));
    EXPECT_FALSE(g_SysMessage.ReplayBacklogVoice(5));
}

}  // namespace
