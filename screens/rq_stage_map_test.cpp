/*
 * Checks the map stage in two ways: its two static calculations directly, and the whole screen in
 * a running program with a game folder made for the test. The fixture writes plain sheets of known
 * size, and Enter sets the local flags on the way into the map, so expected positions and sheet
 * cells can be worked out by hand. The screen tests then send pointer and key input, run some
 * frames and look at widgets, layers, the marker's slot and the current stage.
 */
#include "screens/rq_stage_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_save.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

TEST(MapValues, IconRowsStayInsideTheSheet) {
    struct Case {
        int32_t flag;
        uint32_t sheetHeight;
        int32_t row;
    };
    // A 1024 high sheet has rows 0 to 3, so 77 ends at 3 and negative values at 0. The last two
    // cases stand on either side of the point where row 1 fits: 800 + 50 + 48 = 898.
    for (const Case& c : {Case{-5, 1024, 0}, Case{0, 1024, 0}, Case{2, 1024, 2}, Case{77, 1024, 3},
                          Case{INT32_MIN, 1024, 0}, Case{INT32_MAX, 1024, 3}, Case{2, 0, 0},
                          Case{1, 897, 0}, Case{1, 898, 1}}) {
        EXPECT_EQ(RQStageMap::IconRow(c.flag, c.sheetHeight), c.row)
            << c.flag << " on a sheet " << c.sheetHeight << " high";
    }
}

TEST(MapValues, CounterStaysThreeDigits) {
    struct Case {
        int32_t f10;
        int32_t shown;
    };
    // Covers both ends: 101 would give -1 and shows 0, -900 would give 1000 and shows 999. The two
    // extreme values check that the subtraction does not overflow.
    for (const Case& c : {Case{37, 63}, Case{0, 100}, Case{100, 0}, Case{101, 0}, Case{-900, 999},
                          Case{INT32_MIN, 999}, Case{INT32_MAX, 0}}) {
        EXPECT_EQ(RQStageMap::CounterValue(c.f10), c.shown) << c.f10;
    }
}

class MapScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen_test::WriteGame(folder_.Path(), ""));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "pMap", 1280, 720, 0xFF204060u, {}));
        // The height of 1024 matters: it makes row 3 the last icon row, which the status test
        // counts on.
        ASSERT_TRUE(WriteSheet(folder_.Path(), "pMAP_Button", 1024, 1024, 0xFF808080u, {}));
        run_ = std::make_unique<StageRun>(folder_.Path());
    }
    // The run ends here, before folder_ is destroyed, so the program is gone while its files still
    // exist.
    void TearDown() override { run_.reset(); }

    // Flags as the scenario sets them before its LorinSelect.
    static void SetFlags() {
        // Flags 71 to 78 belong to destinations 0 to 7. Only 72 and 76 are 1, so destinations 1
        // and 5 must appear; the other values set here check that nonzero is not enough.
        auto& f = g_SysSave.GetCurrentRecord()->localFlags;
        f[71] = 0;
        f[72] = 1;
        f[73] = 2;
        f[74] = -1;
        f[75] = INT32_MAX;
        f[76] = 1;
        f[81] = 1;
        f[82] = 2;
        f[83] = 77;
        f[84] = INT32_MIN;
        f[10] = 37;
    }
    bool Enter() { return run_->Enter(STAGE_MAP, STAGE_PLAY, SetFlags); }
    Harness& H() { return run_->H(); }
    static const LayerRecord& Layer(int n) { return *g_2DLayerControl.GetLayer(n); }
    const LayerRecord& MarkerLayer() { return Layer(RQSysAnime::LayerOf(95, false)); }

    GameFolder folder_{"velmora_map"};
    std::unique_ptr<StageRun> run_;
};

TEST_F(MapScreen, ShowsOnlyDestinationsFlaggedOneAndTheStatus) {
    ASSERT_TRUE(Enter());
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(FindWidget(k) != nullptr, k == 1 || k == 5) << "destination " << k;
    }
    for (int id : {101, 102, 103}) {
        EXPECT_NE(FindWidget(id), nullptr) << id;
    }
    // Icon rows from 1, 2, 77 (clamped to the sheet's last row, 3) and INT32_MIN.
    EXPECT_EQ(Layer(2625).srcY, 850u);
    EXPECT_EQ(Layer(2626).srcY, 900u);
    EXPECT_EQ(Layer(2627).srcY, 950u);
    EXPECT_EQ(Layer(2628).srcY, 800u);
    // Icon 1 is cut from column 2 + 50 * 1.
    EXPECT_EQ(Layer(2626).srcX, 52u);
    // 100 - 37 = 063.
    EXPECT_EQ(Layer(2632).srcX, 2u);
    // Digit 6 is cut from 2 + 30 * 6, and the 3 after it from 2 + 30 * 3.
    EXPECT_EQ(Layer(2633).srcX, 182u);
    EXPECT_EQ(Layer(2634).srcX, 92u);
    // The last digit stands at 199 + 28 * 2.
    EXPECT_FLOAT_EQ(Layer(2634).x, 255.0f);
}

TEST_F(MapScreen, MarkerFollowsTheHoveredSideButton) {
    ASSERT_TRUE(Enter());
    // Inside side button 101, which covers 65 to 169 across and 91 to 121 down.
    H().Move(100, 100, false);
    H().Run(2);
    ASSERT_TRUE(g_SysAnime.IsActive(95));
    EXPECT_FLOAT_EQ(MarkerLayer().x, 35.0f);
    EXPECT_FLOAT_EQ(MarkerLayer().y, 92.0f);
    EXPECT_EQ(MarkerLayer().width, 32u);
    EXPECT_EQ(MarkerLayer().height, 28u);
    const uint32_t started = g_SysAnime.GetSlot(95).nextTime;
    H().Move(101, 101, false);  // the same button: the marker runs on
    H().Run(1);
    // An unchanged nextTime is taken as the sign that the animation was not started again.
    EXPECT_EQ(g_SysAnime.GetSlot(95).nextTime, started);
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/map_marker.png"));

    // Now inside button 102, so the marker has to stop and start again 37 pixels lower.
    H().Move(100, 140, false);
    H().Run(2);
    ASSERT_TRUE(g_SysAnime.IsActive(95));
    EXPECT_FLOAT_EQ(MarkerLayer().y, 129.0f);

    // No button of this screen covers this point.
    H().Move(640, 700, false);
    H().Run(2);
    EXPECT_FALSE(g_SysAnime.IsActive(95));
}

TEST_F(MapScreen, PickInTheSamePassAsTheMoveReturnsToPlayWithoutTheMarker) {
    ASSERT_TRUE(Enter());
    H().Move(100, 100, false);
    H().Run(2);
    ASSERT_TRUE(g_SysAnime.IsActive(95));
    // Destination 5 at (539, 97).
    H().Move(600, 150, false);
    // No frame runs between the move and the click, so UpdateMarker gets no chance to stop the
    // marker that button 101 started. Stopping it is left to ReturnToPlay.
    H().ButtonDown(1, 600, 150);
    H().ButtonUp(1, 600, 150);
    H().Run(30);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[70], 5);
    EXPECT_FALSE(g_SysAnime.IsActive(95));
    EXPECT_FALSE(LayerInUse(3095));
    EXPECT_EQ(g_SysMain.GetStage(STAGE_PLAY)->GetReturnCode(), STAGE_MAP);
}

TEST_F(MapScreen, KeysAndSideButtonsOpenTheirScreensAndComeBack) {
    ASSERT_TRUE(Enter());
    struct Case {
        int key;  // 0: click at the point
        int x, y;
        int target;
        int back;  // the leave code of the target's own back
    };
    // 83, 76 and 89 are the key codes of S, L and Y. The three points lie in side buttons 101, 102
    // and 103, so each screen is reached once by key and once by click.
    for (const Case& c : {Case{83, 0, 0, STAGE_SAVE, LEAVE_SAVE_FROM_MAP},
                          Case{76, 0, 0, STAGE_LOAD, LEAVE_LOAD_FROM_MAP},
                          Case{89, 0, 0, STAGE_FLOW, LEAVE_FLOW_FROM_MAP},
                          Case{0, 100, 100, STAGE_SAVE, LEAVE_SAVE_FROM_MAP},
                          Case{0, 100, 140, STAGE_LOAD, LEAVE_LOAD_FROM_MAP},
                          Case{0, 100, 180, STAGE_FLOW, LEAVE_FLOW_FROM_MAP}}) {
        SCOPED_TRACE(c.target);
        if (c.key != 0) {
            H().KeyDown(c.key);
            H().KeyUp(c.key);
        } else {
            H().Move(c.x, c.y, false);
            // One frame between the move and the click, so the button is already hovered when it
            // is pressed.
            H().Run(1);
            H().ButtonDown(1, c.x, c.y);
            H().ButtonUp(1, c.x, c.y);
        }
        H().Run(30);
        ASSERT_EQ(g_SysMain.GetStageIndex(), c.target);
        EXPECT_EQ(g_SysMain.GetStage(c.target)->GetReturnCode(), STAGE_MAP);
        EXPECT_FALSE(g_SysAnime.IsActive(95));
        // Comes back with the target's own leave code, without going through that screen's
        // buttons.
        g_SysMain.RequestStage(STAGE_MAP, c.back, true);
        H().Run(3);
        ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP);
        // State 2 is STATE_IDLE, so the map has been built again. Destination 5 below shows that
        // its flag is still set after the trip.
        EXPECT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetState(), 2);
        EXPECT_NE(FindWidget(5), nullptr);
    }
}

TEST_F(MapScreen, EscapeAndRightClickDoNothing) {
    ASSERT_TRUE(Enter());
    H().KeyDown(27);
    H().KeyUp(27);
    // The point lies within destination 1, which spans 473 to 641 and 293 to 463, so this also
    // checks that a right click is not taken as a pick.
    H().ButtonDown(2, 640, 360);
    H().ButtonUp(2, 640, 360);
    H().Run(30);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP);
    EXPECT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetState(), 2);
    EXPECT_FALSE(g_SysMain.IsStageChangePending());
}

TEST_F(MapScreen, AfterALoadOnTheMapPlayLearnsItComesFromTheMap) {
    ASSERT_TRUE(run_->Enter(STAGE_MAP, LEAVE_LOAD, [] {
        SetFlags();
        // Mode 1 is STATE_BUILD_AFTER_LOAD, the state in which Step informs the play stage before
        // it builds.
        g_SysMain.GetStage(STAGE_MAP)->SetMode(1);
    }));
    const auto& log = run_->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "6.SetPlayState(9)"), log.end());
    EXPECT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetState(), 2);
    // The ordinary build must follow in the same state, so the destinations are there as well.
    EXPECT_NE(FindWidget(1), nullptr);
}

}  // namespace
