// The deferred start and the click-wait cursor that the message text asks for.
#include <gtest/gtest.h>

#include <string>

#include "graphics/anime/testing/anime_test_env.h"

namespace {

// Both definitions use the grid sheet but begin on different cells, CursorAnime on cell 0 and
// Other on cell 1, so the picture tells which one started. The tests then drive the layers and the
// slots by hand, frame by frame.
class CursorTest : public AnimeTest {
protected:
    static constexpr int kFrameMs = 16;

    void SetUp() override {
        AnimeTest::SetUp();
        WriteSheets();
        Add(Def("CursorAnime", "grid", {0, 1}, {.wait = 1000}));
        Add(Def("Other", "grid", {1}));
        // Fixes the layers' step at one tick per frame, so the runs below depend on the number of
        // frames and not on real time.
        g_GraSystem.SetFrameTicks(1.0f);
    }

    // A group-0 layer that stays busy until removed.
    static void MakeGroupZeroBusy() {
        LayerRecord r = Quad(LAYER_TEXT_BASE, GROUP_MESSAGE_TEXT, 0, 0, 8, 8);
        r.animFlags = LANIM_DELAYED | LANIM_FADE_IN | LANIM_ALPHA;
        // The delay is far longer than the test runs, so the group goes idle only when the test
        // removes the layer.
        r.delay = 1000000;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(r));
    }

    // Frames of one tick: the layers step, then the slots. Returns the milliseconds run until
    // group 0 is idle; slot 91 must stay idle until then.
    static int RunUntilTextIdle(int limit) {
        for (int frame = 0; frame < limit; ++frame) {
            plat::AdvanceManualClock(kFrameMs);
            g_2DLayerControl.UpdateLayers();
            // Read after the layers have stepped and before Update, because that is the state
            // Update sees. The first frame that reads idle is therefore also the one whose Update
            // may start the cursor.
            const bool busy = g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT);
            g_SysAnime.Update();
            if (busy) {
                EXPECT_FALSE(g_SysAnime.IsActive(91)) << "frame " << frame;
            } else {
                // Counts only the frames before this one: idle first seen at frame 13 gives 13 *
                // 16 = 208 ms.
                return frame * kFrameMs;
            }
        }
        // ADD_FAILURE does not end the function, so a value must still be returned.
        ADD_FAILURE() << "the text never came to rest";
        return limit;
    }
};

TEST_F(CursorTest, RequestsWaitForTheTextAndTheLastOneCounts) {
    MakeGroupZeroBusy();
    g_SysAnime.RequestDeferredStart("CursorAnime", 1142, 647, 40, 40, 91, false);
    g_SysAnime.Update();
    EXPECT_FALSE(g_SysAnime.IsActive(91));
    EXPECT_TRUE(g_SysAnime.GetDeferredStart().pending);

    g_SysAnime.RequestDeferredStart("Other", 10, 20, 40, 40, 92, true);
    // Ends the wait at once. Only the second request may start now, since there is room for a
    // single pending one.
    g_2DLayerControl.RemoveLayer(LAYER_TEXT_BASE);
    g_SysAnime.Update();
    EXPECT_FALSE(g_SysAnime.IsActive(91));
    EXPECT_TRUE(g_SysAnime.IsActive(92));
    // A start behind the window shows on layer 503 + slot, here 595.
    EXPECT_EQ(Layer(503 + 92).x, 10.0f);
    EXPECT_FALSE(g_SysAnime.GetDeferredStart().pending);

    // A cancelled request, an unknown name and a refused name leave nothing behind.
    g_SysAnime.RequestDeferredStart("CursorAnime", 1142, 647, 40, 40, 91, false);
    g_SysAnime.CancelDeferredStart();
    g_SysAnime.Update();
    EXPECT_FALSE(g_SysAnime.IsActive(91));
    // The name is unknown, so nothing can start, yet the update must still use up the request.
    // Otherwise it would be tried again on every frame.
    g_SysAnime.RequestDeferredStart("nothing", 0, 0, 40, 40, 91, false);
    g_SysAnime.Update();
    EXPECT_FALSE(g_SysAnime.GetDeferredStart().pending);
    // 159 characters and the terminator exactly fill the 160 bytes of the stored name; one
    // character more leaves no room for the terminator.
    const std::string longest(159, 'n');
    const std::string tooLong(160, 'n');
    g_SysAnime.RequestDeferredStart(longest.c_str(), 0, 0, 40, 40, 91, false);
    EXPECT_TRUE(g_SysAnime.GetDeferredStart().pending);
    // The longest name is still pending here, so this also shows that a refused request clears the
    // earlier one.
    g_SysAnime.RequestDeferredStart(tooLong.c_str(), 0, 0, 40, 40, 91, false);
    EXPECT_FALSE(g_SysAnime.GetDeferredStart().pending);
    g_SysAnime.RequestDeferredStart(nullptr, 0, 0, 40, 40, 91, false);
    EXPECT_FALSE(g_SysAnime.GetDeferredStart().pending);
}

TEST_F(CursorTest, TypedMessageShowsTheCursorOnceTheLastGlyphHasFadedIn) {
    stage_.mode = PLAYMODE_RUN;
    g_SysMessage.ShowMessage(nullptr, nullptr, SJ_KAN SJ_JI);
    ASSERT_TRUE(g_SysAnime.GetDeferredStart().pending);
    EXPECT_GT(RunUntilTextIdle(200), 200);  // the last glyph's delay and most of its fade
    ASSERT_TRUE(g_SysAnime.IsActive(91));
    // Slot 91 is at or above 90 and not behind, so its layer is 3000 + 91.
    const LayerRecord& r = Layer(3091);
    EXPECT_EQ(r.inUse, 1);
    EXPECT_EQ(r.x, 1142.0f);
    EXPECT_EQ(r.y, 647.0f);
    EXPECT_EQ(r.width, 40u);
    EXPECT_EQ(r.height, 40u);
    DrawFrame();
    // Ten columns into cell 0 the sheet's red is 60. Cell 1 would give green, so this also proves
    // which frame is shown.
    EXPECT_EQ(BackBufferPixel(1142 + 10, 647 + 5), (6u * 10) << 16);
}

TEST_F(CursorTest, WhichMessagesAskForTheCursor) {
    struct Case {
        int32_t mode;
        int32_t speed;
        bool pending;
    };
    const Case cases[] = {
        {PLAYMODE_SKIP, 30, false},
        {PLAYMODE_AUTO, 30, false},
        {PLAYMODE_RUN, 1, true},
        {PLAYMODE_RUN, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A request left by the case before would make a case that expects none fail.
        g_SysAnime.CancelDeferredStart();
        g_FontControl.ClearText(0);
        stage_.mode = c.mode;
        g_SysConfig.GetData().textSpeed = c.speed;
        g_SysMessage.ShowMessage(nullptr, nullptr, SJ_KAN);
        EXPECT_EQ(g_SysAnime.GetDeferredStart().pending, c.pending);
    }
    // Drawn at once: the cursor starts at the next update.
    g_FontControl.ClearText(0);
    g_SysAnime.CancelDeferredStart();
    stage_.mode = PLAYMODE_RUN;
    g_SysConfig.GetData().textSpeed = 1;
    g_SysMessage.ShowMessage(nullptr, nullptr, SJ_KAN);
    g_SysAnime.Update();
    EXPECT_TRUE(g_SysAnime.IsActive(91));
    // A redraw always asks, whatever the mode.
    g_SysAnime.StopAnime(91);
    stage_.mode = PLAYMODE_SKIP;
    // The update above used up the last request and skip mode asks for none through ShowMessage,
    // so a pending start can only come from the redraw.
    g_SysMessage.RedrawMessage();
    EXPECT_TRUE(g_SysAnime.GetDeferredStart().pending);
}

TEST_F(CursorTest, ClearingTheMessageFirstKeepsTheCursorAway) {
    stage_.mode = PLAYMODE_RUN;
    g_SysMessage.ShowMessage(nullptr, nullptr, SJ_KAN SJ_JI);
    for (int frame = 0; frame < 5; ++frame) {
        plat::AdvanceManualClock(kFrameMs);
        g_2DLayerControl.UpdateLayers();
        g_SysAnime.Update();
    }
    // Had the text already come to rest, the cursor would have started and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT));
    // The play screen's clear before the script runs on.
    g_SysAnime.CancelDeferredStart();
    g_SysAnime.StopAnime(91);
    g_FontControl.ClearText(0);
    g_FontControl.ClearText(1);
    // 200 frames are 3200 ms, well past the time in which the typed text would have come to rest.
    for (int frame = 0; frame < 200; ++frame) {
        plat::AdvanceManualClock(kFrameMs);
        g_2DLayerControl.UpdateLayers();
        g_SysAnime.Update();
        ASSERT_FALSE(g_SysAnime.IsActive(91)) << frame;
    }
}

}  // namespace
