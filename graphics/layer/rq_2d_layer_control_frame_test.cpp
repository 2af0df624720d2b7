/*
 * Runs committed layer records through simulated frames and checks where their animations leave
 * them. A test builds a record, commits it to the global layer control, then moves a manual clock
 * and the tick count forward together before each update, and reads the result back from the
 * table. Positions are read from the vertices, which lie half a pixel up and left of the record's
 * own coordinates. Clock, ticks, table and save record are global, so each step in a test builds
 * on the ones before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "system/data/rq_sys_save.h"

namespace {

// Changes made through At act on an animation already running, whereas a commit works out its
// steps and end times afresh. ShakeTest reuses these helpers.
class AnimationTest : public GraphicsTest {
protected:
    LayerRecord& At(int32_t n) { return *g_2DLayerControl.GetLayer(n); }
    // Takes the record by value because SetLayer can write to its argument; the caller's record
    // stays as built and can be committed again. A failing ASSERT leaves only this helper, not the
    // calling test.
    void Commit(LayerRecord r) { ASSERT_TRUE(g_2DLayerControl.SetLayer(r)); }

    // One frame of `ms`, with the ticks the device would count.
    void Update(uint32_t ms) {
        // Clock and ticks must both be set before UpdateLayers, since delays follow the clock
        // while moves step by ticks. The division drops the remainder, so 100 ms counts as 6
        // ticks.
        plat::AdvanceManualClock(ms);
        g_GraSystem.SetFrameTicks(static_cast<float>(ms / 16));
        g_2DLayerControl.UpdateLayers();
    }

    LayerRecord Moving(float toX, float toY, uint32_t ms) {
        LayerRecord r = Quad(600, GROUP_SCENE, 100.0f, 50.0f, 40, 20);
        r.animFlags = LANIM_MOVE;
        r.targetX = toX;
        r.targetY = toY;
        r.duration = ms;
        return r;
    }
};

TEST_F(AnimationTest, MovesStepPerTickAndSnapToTheTarget) {
    // Zero distance: over on the first update, on the target rectangle.
    Commit(Moving(100.0f, 50.0f, 160));
    Update(16);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_FLOAT_EQ(At(600).vertices[2].x, 139.5f);

    // 100 ms = 6 steps of 10 pixels; a 48-ms frame takes three at once.
    Commit(Moving(160.0f, 50.0f, 100));
    Update(48);
    EXPECT_FLOAT_EQ(At(600).vertices[0].x, 129.5f);
    EXPECT_EQ(At(600).animFlags, LANIM_MOVE);
    // Six ticks have now covered the 60 pixels, but only 96 of the 100 ms have passed; the extra
    // frame takes the clock beyond the end time.
    Update(48);
    Update(16);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_FLOAT_EQ(At(600).x, 160.0f);
    EXPECT_FLOAT_EQ(At(600).vertices[0].x, 159.5f);

    // A tick budget snaps to the unzoomed target wherever the vertices are.
    LayerRecord budget = Moving(400.0f, 50.0f, 1600);
    // 1600 ms make 100 steps of 3 pixels, so two ticks alone would cover only 6 pixels. The budget
    // runs out within this one frame and the layer jumps the rest of the way.
    budget.moveTicks = 2.0f;
    budget.zoom = 2.0f;
    Commit(budget);
    Update(32);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_EQ(At(600).moveTicks, 0.0f);
    EXPECT_FLOAT_EQ(At(600).vertices[0].x, 399.5f);
    EXPECT_FLOAT_EQ(At(600).vertices[2].x, 439.5f);
    EXPECT_FLOAT_EQ(At(600).x, 100.0f) << "x keeps the start";
}

TEST_F(AnimationTest, AxisMoveAcceleratesUpToItsLimitAndBrakesDownToIt) {
    LayerRecord r = Quad(600, GROUP_SCENE, 0.0f, 0.0f, 10, 10);
    r.animFlags = LANIM_AXIS_MOVE;
    r.targetX = 100.0f;
    r.targetY = 0.0f;
    r.accelX = 2.0f;
    r.limitX = 5.0f;
    r.doneY = 1;
    Commit(r);
    Update(48);  // speeds 2, 4, 5 (capped)
    EXPECT_FLOAT_EQ(At(600).speedX, 5.0f);
    // Acceleration is added before the step, so the first tick already moves 2 pixels: 2 + 4 + 5 =
    // 11.
    EXPECT_FLOAT_EQ(At(600).vertices[0].x, -0.5f + 11.0f);

    // Written straight into the table so that the speed of 5 and the distance covered so far carry
    // over.
    At(600).accelX = -1.0f;  // braking: the limit is now the least speed
    At(600).limitX = 3.0f;
    Update(48);  // 4, 3, 3
    EXPECT_FLOAT_EQ(At(600).speedX, 3.0f);
    EXPECT_FLOAT_EQ(At(600).vertices[0].x, 10.5f + 10.0f);

    At(600).speedX = 200.0f;  // passes the target: snaps and ends
    At(600).accelX = 0.0f;
    At(600).limitX = 200.0f;
    Update(16);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_FLOAT_EQ(At(600).vertices[1].x, 109.5f);
    EXPECT_FLOAT_EQ(At(600).x, 100.0f);
}

TEST_F(AnimationTest, DelayedFadeOutLeavesUseWithTheFirstTickAfterItsDelay) {
    Commit(Quad(1001, GROUP_OLD_SCENE, 0, 0, 10, 10));
    g_2DLayerControl.FadeOutGroupDelayed(GROUP_OLD_SCENE, 100, true);
    Update(96);
    EXPECT_EQ(At(1001).inUse, 1) << "before the delay";
    EXPECT_EQ(At(1001).alpha, 1.0f);
    Update(16);
    EXPECT_EQ(At(1001).inUse, 0);
    EXPECT_EQ(At(1001).animFlags, 0u);
}

TEST_F(AnimationTest, DelayThatCrossesTheClockWrapStillWaits) {
    plat::SetManualClock(0xFFFFFFC0u);
    LayerRecord r = Quad(600, GROUP_SCENE, 0, 0, 10, 10);
    r.animFlags = LANIM_DELAYED | LANIM_FADE_OUT | LANIM_ALPHA;
    r.delay = 100;  // ends at 0x24, after the wrap
    r.duration = 16;
    Commit(r);
    // After 48 ms the clock reads 0xFFFFFFF0, numerically far above 0x24 although 52 ms remain, so
    // the order has to come from the wrapped difference. Another 64 ms bring it to 0x30, 12 ms
    // past the end.
    Update(48);
    EXPECT_EQ(At(600).animFlags & LANIM_DELAYED, LANIM_DELAYED) << "an unsigned compare ends here";
    Update(64);
    EXPECT_EQ(At(600).animFlags & LANIM_DELAYED, 0u);
}

TEST_F(AnimationTest, StageCoverHoldsOneFrameAfterItsFadeIn) {
    LayerRecord cover = Quad(LAYER_STAGE_COVER, GROUP_SCREEN, 0, 0, 1280, 720);
    cover.alpha = 0.0f;
    cover.targetAlpha = 1.0f;
    cover.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
    cover.duration = 32;
    Commit(cover);
    Update(32);
    EXPECT_EQ(At(LAYER_STAGE_COVER).animFlags, LANIM_HOLD_FRAME);
    EXPECT_EQ(At(LAYER_STAGE_COVER).vertices[0].diffuse >> 24, 255u);
    Update(16);
    EXPECT_EQ(At(LAYER_STAGE_COVER).animFlags, 0u);
}

TEST_F(AnimationTest, ColorTweensRunThroughTheKeysAndEndOnTheColor) {
    LayerRecord r = Quad(600, GROUP_SCENE, 0, 0, 10, 10);
    r.animFlags = LANIM_COLOR_ONCE;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.colorKeys = {LayerColor{0, 0, 0, 255}, LayerColor{255, 0, 0, 255}, LayerColor{0, 255, 0, 255},
                   LayerColor{0, 0, 255, 255}};
    r.duration = 400;
    Commit(r);
    Update(100);  // a quarter in: at K0
    EXPECT_EQ(At(600).vertices[0].diffuse, 0xFF000000u);
    // At 250 of 400 ms the elapsed share is 0.625, and r is the share left. That lies midway
    // between K1 at 0.5 and K2 at 0.75, so red and green are 127.5 each, cut to 0x7F.
    Update(150);  // r = 0.375: between K1 and K2
    EXPECT_EQ(At(600).vertices[0].diffuse, 0xFF7F7F00u);
    Update(200);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_EQ(At(600).vertices[0].diffuse, 0xFFFFFFFFu) << "ends on the colour, not the last key";

    At(600).animFlags = LANIM_COLOR_CYCLE;  // a period of zero length ends at once
    // In a committed record duration holds the end time, not a length, so equal values make a
    // period of zero, which must not be divided by.
    At(600).startTime = At(600).duration = plat::timeGetTime();
    Update(16);
    EXPECT_EQ(At(600).animFlags, 0u);
    EXPECT_EQ(At(600).vertices[0].diffuse, 0xFFFFFFFFu);

    r.animFlags = LANIM_COLOR_ONCE;  // keys beyond 0-255 are clamped, not wrapped
    // Clamping gives 0xFF, 0x00 and 0xFF; wrapped bytes would turn 300 into 0x2C and -20 into
    // 0xEC.
    r.colorKeys[0] = {300.0f, -20.0f, 255.0f, 255.0f};
    r.duration = 400;
    Commit(r);
    Update(100);
    EXPECT_EQ(At(600).vertices[0].diffuse, 0xFFFF00FFu);
}

TEST_F(AnimationTest, ZoomGrowsFromTheTopLeftCornerToItsTarget) {
    LayerRecord r = Quad(600, GROUP_SCENE, 10.0f, 10.0f, 100, 50);
    r.animFlags = LANIM_SCALE | LANIM_SCALE_UP;
    r.zoom = 1.0f;
    r.zoomTarget = 2.0f;
    r.duration = 64;
    Commit(r);
    Update(32);
    EXPECT_FLOAT_EQ(At(600).zoom, 1.5f);
    EXPECT_FLOAT_EQ(At(600).vertices[2].x, 9.5f + 150.0f);
    // This frame ends at 96 ms, 32 past the end, so the zoom has to stop at 2 instead of running
    // on to 2.5.
    Update(64);
    EXPECT_FLOAT_EQ(At(600).zoom, 2.0f);
    EXPECT_FLOAT_EQ(At(600).vertices[2].y, 9.5f + 100.0f);
    EXPECT_EQ(At(600).animFlags, 0u);
}

TEST_F(AnimationTest, ScreenRotationTurnsAboutItsCentreUntilItsEndUnlessKept) {
    // The half-pixel offset puts vertex 0 exactly on (640, 360), the centre of a 1280 x 720
    // screen, and vertex 1 at (740, 360). The turn leaves the first in place and swings the second
    // to (640, 460).
    LayerRecord r = Quad(600, GROUP_SCENE, 640.5f, 360.5f, 100, 0);
    r.animFlags = LANIM_ROTATE_SCREEN;
    r.angle = 180.0f;  // a half turn of the roll quaternion: a quarter turn of the vertex
    r.duration = 32;
    Commit(r);
    Update(16);
    EXPECT_NEAR(At(600).vertices[1].x, 640.0f, 1e-3);
    EXPECT_NEAR(At(600).vertices[1].y, 460.0f, 1e-3);
    EXPECT_NEAR(At(600).vertices[0].x, 640.0f, 1e-3) << "the centre stays put";
    EXPECT_NEAR(At(600).vertices[0].y, 360.0f, 1e-3);
    Update(16);
    EXPECT_EQ(At(600).animFlags, 0u);
    // The end time has been reached by now, so without the keep flag this update would clear the
    // animation as the last one did.
    At(600).animFlags = LANIM_ROTATE_SCREEN | LANIM_KEEP;
    Update(16);
    EXPECT_EQ(At(600).animFlags, LANIM_ROTATE_SCREEN | LANIM_KEEP);
}

// Each operation commits the waiting layer a second time. By then the table holds its delay as a
// clock time, and adding the current time to it again would push the start far back.
TEST_F(AnimationTest, CommittingAgainKeepsAPendingDelayedStart) {
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"FadeInLayer", [] { g_2DLayerControl.FadeInLayer(600, 16); }},
        {"FadeInGroup", [] { g_2DLayerControl.FadeInGroup(GROUP_SCENE, 16); }},
        {"MoveGroup", [] { g_2DLayerControl.MoveGroup(GROUP_SCENE, 16, 5.0f, 0.0f); }},
        {"RotateGroup", [] { g_2DLayerControl.RotateGroup(GROUP_SCENE, 16, 1.0f); }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        LayerRecord r = Quad(600, GROUP_SCENE, 0, 0, 10, 10);
        r.animFlags = LANIM_DELAYED | LANIM_SHAKE | LANIM_SHAKE_X;
        r.shakeDuration = 100.0f;
        r.shakeInterval = 1;
        r.delay = 32;
        Commit(r);
        op();
        EXPECT_EQ(At(600).delay, plat::timeGetTime() + 32);
        Update(32);
        EXPECT_EQ(At(600).animFlags & LANIM_DELAYED, 0u) << "started on time";
    }
}

// A fade commits its layers again; a layer moved on a tick budget (a cut-in) keeps x and y at the
// start of its move, and must still stay where the move has taken it.
TEST_F(AnimationTest, FadesLeaveAMovedLayerWhereItsMoveTookIt) {
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"FadeInLayer", [] { g_2DLayerControl.FadeInLayer(600, 10); }},
        {"FadeInGroup", [] { g_2DLayerControl.FadeInGroup(GROUP_SCENE, 10); }},
        {"FadeOutGroup", [] { g_2DLayerControl.FadeOutGroup(GROUP_SCENE, 320, false); }},
        {"FadeOutGroupDelayed",
         [] { g_2DLayerControl.FadeOutGroupDelayed(GROUP_SCENE, 320, false); }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        // From (100, 50) to (400, 250) in 20 ticks: 15 and 10 pixels a tick.
        LayerRecord r = Moving(400.0f, 250.0f, 320);
        r.moveTicks = 20.0f;
        Commit(r);
        Update(80);
        op();
        EXPECT_FLOAT_EQ(At(600).vertices[0].x, 174.5f) << "where the move stands";
        EXPECT_FLOAT_EQ(At(600).vertices[2].y, 119.5f);
        // Whether the move goes on depends on the fade, so its pace is checked only where the move
        // flag is still set.
        if ((At(600).animFlags & LANIM_MOVE) != 0) {
            Update(80);
            EXPECT_FLOAT_EQ(At(600).vertices[0].x, 249.5f) << "the move goes on at its pace";
            EXPECT_FLOAT_EQ(At(600).vertices[0].y, 149.5f);
        }

        // r still has its original start and length, so the move begins again from (100, 50). 336
        // ms are 21 ticks, one more than the budget.
        Commit(r);
        Update(336);
        ASSERT_EQ(At(600).animFlags & LANIM_MOVE, 0u);
        // x is still 100 here; a commit that rebuilt the quad from it would throw the layer back
        // to 99.5.
        op();
        EXPECT_FLOAT_EQ(At(600).vertices[0].x, 399.5f) << "a finished move stays on its target";
        EXPECT_FLOAT_EQ(At(600).vertices[2].y, 269.5f);
        EXPECT_FLOAT_EQ(At(600).x, 100.0f) << "the record keeps its start";
        Update(16);
        EXPECT_FLOAT_EQ(At(600).vertices[0].x, 399.5f);
    }
}

class ShakeTest : public AnimationTest {
protected:
    LayerRecord Shaking(float amplitude, int32_t interval, int32_t seed) {
        LayerRecord r = Quad(501, GROUP_SCENE, 0.0f, 0.0f, 1280, 720);
        r.animFlags = LANIM_SHAKE | LANIM_SHAKE_X | LANIM_SHAKE_Y;
        r.shakeAmplitudeX = r.shakeAmplitudeY = amplitude;
        r.shakeInterval = interval;
        r.shakeSeed = seed;
        // Counted in ticks, not milliseconds: after 160 ms, or 10 ticks, a shake still runs, and
        // after 21 ticks it is over.
        r.shakeDuration = 20.0f;
        return r;
    }
    // Returns x and y of the top-left vertex in turn, two values a frame. A frame is 2 ticks, so
    // five frames stay well within the 20-tick shake.
    std::vector<float> Offsets(int frames) {
        std::vector<float> out;
        for (int i = 0; i < frames; ++i) {
            Update(32);
            out.push_back(At(501).vertices[0].x);
            out.push_back(At(501).vertices[0].y);
            plat::rand();  // other users of the generator in between
        }
        return out;
    }
};

TEST_F(ShakeTest, SameSeedGivesTheSameOffsets) {
    Commit(Shaking(16.0f, 1, 12345));
    std::vector<float> first = Offsets(5);
    plat::srand(999);
    Commit(Shaking(16.0f, 1, 12345));
    EXPECT_EQ(Offsets(5), first);
    for (float v : first) {
        // Amplitude 16 gives offsets from -8 to 7, which the half pixel turns into -8.5 to 6.5.
        EXPECT_GE(v, -8.5f);
        EXPECT_LE(v, 6.5f);
    }
}

TEST_F(ShakeTest, IntervalBelowOneAndAmplitudeBelowOneAreHarmless) {
    Commit(Shaking(0.5f, 0, 0));
    Update(32);
    EXPECT_EQ(At(501).shakeCount, 1);
    EXPECT_FLOAT_EQ(At(501).vertices[0].x, -0.5f) << "no offset from a zero amplitude";
    EXPECT_FLOAT_EQ(At(501).vertices[2].y, 719.5f);
}

TEST_F(ShakeTest, EndReturnsToRestAndClearsTheSavedShake) {
    // Non-zero values are planted first, so the zeros read at the end show that the finished shake
    // cleared them.
    g_SysSave.GetCurrentRecord()->savedEffect.type = EFFECT_SHAKE;
    g_SysSave.GetCurrentRecord()->savedEffect.shakeInterval = 3;
    LayerRecord r = Shaking(16.0f, 1, 0);
    // The layer comes to rest on this base, not on its x of 0: left edge 4 - 0.5, right edge 1284
    // - 0.5.
    r.shakeBaseX = 4.0f;
    Commit(r);
    Update(160);
    EXPECT_NE(At(501).animFlags, 0u);
    Update(176);
    EXPECT_EQ(At(501).animFlags, 0u);
    EXPECT_FLOAT_EQ(At(501).vertices[0].x, 3.5f);
    EXPECT_FLOAT_EQ(At(501).vertices[2].x, 1283.5f);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->savedEffect.type, 0);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->savedEffect.shakeInterval, 0);
}

// Each case gives the fade-out a different companion. The finished fade must win even over the
// keep flag, or the group would go on counting as animating and the texture would hold its slot.
TEST_F(AnimationTest, FinishedFadeOutEndsTheLayerWhateverElseItCarried) {
    struct Case {
        const char* what;
        uint32_t extra;
    };
    for (Case c :
         {Case{"crossfade", 0}, Case{"slide", LANIM_MOVE}, Case{"rotate-out", LANIM_ROTATE_SCREEN},
          Case{"kept rotation", LANIM_ROTATE_SCREEN | LANIM_KEEP}}) {
        SCOPED_TRACE(c.what);
        ClearLayers();
        LayerRecord r = Quad(1001, GROUP_OLD_SCENE, 0, 0, 10, 10);
        r.texture = SolidTexture(8, 8, 0xFFFFFFFF, "old");
        r.animFlags = c.extra | LANIM_FADE_OUT | LANIM_ALPHA;
        r.targetX = 5000.0f;
        r.duration = 32;
        r.freeWhenDone = 1;
        Commit(r);
        Update(32);
        EXPECT_EQ(At(1001).inUse, 0);
        EXPECT_EQ(At(1001).animFlags, 0u);
        EXPECT_FALSE(g_2DLayerControl.IsGroupAnimating(GROUP_OLD_SCENE));
        EXPECT_EQ(At(1001).freeWhenDone, 0) << "cleaned by the same update";
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0) << "its texture slot is free again";
    }
}

TEST_F(AnimationTest, UpdateAdvancesPlayersAndListsVisibleLayersFrom100) {
    RecordingPlayer player;
    Commit(Quad(50, GROUP_SCENE, 0, 0, 10, 10));
    Commit(Quad(2304, GROUP_ANIME, 0, 0, 10, 10));
    At(2304).emotePlayer = &player;
    LayerRecord hidden = Quad(600, GROUP_SCENE, 0, 0, 10, 10);
    hidden.visible = 0;
    Commit(hidden);
    Commit(Quad(9999, GROUP_SCENE, 0, 0, 10, 10));
    Update(32);
    std::vector<int32_t> list(g_2DLayerControl.GetDrawList().begin(),
                              g_2DLayerControl.GetDrawList().end());
    EXPECT_EQ(list, (std::vector<int32_t>{2304, 9999}));
    ASSERT_EQ(player.calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // call begins with "Advance" and leaves its arguments open.
    EXPECT_EQ(player.calls[0].rfind("Advance", 0), 0u);
}

}  // namespace
