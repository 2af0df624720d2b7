/*
 * Checks what the layer table stores and how its operations treat stored records. A commit turns
 * position, source rectangle and colour into vertices, and durations into steps and end times,
 * which the tests compare with values worked out by hand. Other tests prepare table records, some
 * by writing to them directly, then call the search, group and removal functions and look at the
 * records, texture slots and player calls that result. The table, textures and clock are global,
 * so steps within a test depend on their order.
 */
#include "graphics/layer/rq_2d_layer_control.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "graphics/device/testing/graphics_test_env.h"

namespace {

class LayerTableTest : public GraphicsTest {
protected:
    LayerRecord& At(int32_t n) { return *g_2DLayerControl.GetLayer(n); }

    // Frames of `ms` each, with the ticks the device would count for them.
    void Update(uint32_t ms = 16) {
        plat::AdvanceManualClock(ms);
        g_GraSystem.SetFrameTicks(static_cast<float>(ms / 16));
        g_2DLayerControl.UpdateLayers();
    }

    void Commit(LayerRecord r) { ASSERT_TRUE(g_2DLayerControl.SetLayer(r)); }

    // Tests inUse as well as the group, because a record that has gone out of use can keep its
    // group number.
    int InUseInGroup(int32_t group) {
        int count = 0;
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            count += (At(n).inUse != 0 && At(n).group == group) ? 1 : 0;
        }
        return count;
    }
};

// The right edge is 10 + 100 x scale - 0.5, so scale 2 gives 209.5. Texture coordinates are texels
// over texture size: 64 / 256 and 32 / 128 are both 0.25, repeat 2 doubles them, and source x 64
// shifts the span to 0.25 to 0.5. Without a texture there is no size to divide by and they stay 0.
TEST_F(LayerTableTest, CommitBuildsTheQuadFromPositionScaleSourceAndRepeat) {
    plat::IDirect3DTexture9* texture = SolidTexture(256, 128, 0xFFFFFFFF);
    struct Case {
        const char* what;
        float scale;
        uint32_t repeat, srcX;
        bool textured;
        float right, bottom, uLeft, uRight, vBottom;
    };
    // A 100 x 50 quad at (10, 20) showing 64 x 32 texels.
    for (Case c : {Case{"scale 0 is 1", 0.0f, 1, 0, true, 109.5f, 69.5f, 0.0f, 0.25f, 0.25f},
                   Case{"scale 2", 2.0f, 1, 0, true, 209.5f, 119.5f, 0.0f, 0.25f, 0.25f},
                   Case{"repeat 0 is 1", 1.0f, 0, 0, true, 109.5f, 69.5f, 0.0f, 0.25f, 0.25f},
                   Case{"repeat 2", 1.0f, 2, 0, true, 109.5f, 69.5f, 0.0f, 0.5f, 0.5f},
                   Case{"source x 64", 1.0f, 1, 64, true, 109.5f, 69.5f, 0.25f, 0.5f, 0.25f},
                   Case{"no texture", 1.0f, 1, 64, false, 109.5f, 69.5f, 0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.what);
        LayerRecord r = Quad(600, GROUP_SCENE, 10.0f, 20.0f, 100, 50);
        r.scale = c.scale;
        r.repeatU = r.repeatV = c.repeat;
        r.srcX = c.srcX;
        r.srcWidth = 64;
        r.srcHeight = 32;
        r.color = {16.0f, 32.0f, 64.0f, 128.0f};
        r.texture = c.textured ? texture : nullptr;
        Commit(r);
        const auto& v = At(600).vertices;
        EXPECT_EQ(At(600).inUse, 1);
        EXPECT_FLOAT_EQ(v[0].x, 9.5f);
        EXPECT_FLOAT_EQ(v[0].y, 19.5f);
        EXPECT_FLOAT_EQ(v[1].x, c.right);
        EXPECT_FLOAT_EQ(v[2].y, c.bottom);
        EXPECT_FLOAT_EQ(v[3].x, 9.5f);
        EXPECT_FLOAT_EQ(v[0].u, c.uLeft);
        EXPECT_FLOAT_EQ(v[2].u, c.uRight);
        EXPECT_FLOAT_EQ(v[2].v, c.vBottom);
        for (const LayerVertex& p : v) {
            // The colour is given as red, green, blue, alpha but packed with alpha on top: 128
            // becomes 0x80, followed by 0x10, 0x20 and 0x40.
            EXPECT_EQ(p.diffuse, 0x80102040u);
            EXPECT_EQ(p.rhw, 1.0f);
        }
    }
}

// The step count is the duration over 16, rounded down: 100 ms give 6 steps of 60 / 6 = 10 pixels,
// while 10 ms give none and the whole way is one step. With a delay pending, the duration stays a
// length and only the delay becomes a clock time. Without animation bits, both are dropped.
TEST_F(LayerTableTest, TimingTurnsDurationsIntoStepsAndEndTimes) {
    // Read once for the whole table of cases: the manual clock stands still between commits, so
    // the end times can be compared exactly.
    const uint32_t now = plat::timeGetTime();
    struct Case {
        const char* what;
        uint32_t flags, duration, delay;
        float stepX, stepAlpha;
        uint32_t startTime, end, delayAt;
    };
    // From x 0 to 60 and alpha 1 to 0.
    for (Case c :
         {Case{"0 steps: the whole way", LANIM_MOVE | LANIM_ALPHA, 10, 0, 60.0f, -1.0f, now,
               now + 10, 0},
          Case{"100 ms: 6 steps", LANIM_MOVE | LANIM_ALPHA, 100, 0, 10.0f, -1.0f / 6, now,
               now + 100, 0},
          Case{"delayed", LANIM_MOVE | LANIM_DELAYED, 96, 500, 10.0f, 0.0f, 0, 96, now + 500},
          Case{"no bits", 0, 96, 500, 0.0f, 0.0f, 0, 0, 0}}) {
        SCOPED_TRACE(c.what);
        LayerRecord r = Quad(700, GROUP_SCENE, 0.0f, 0.0f, 10, 10);
        r.animFlags = c.flags;
        r.targetX = 60.0f;
        r.targetAlpha = 0.0f;
        r.duration = c.duration;
        r.delay = c.delay;
        Commit(r);
        EXPECT_FLOAT_EQ(At(700).stepX, c.stepX);
        EXPECT_FLOAT_EQ(At(700).stepAlpha, c.stepAlpha);
        EXPECT_EQ(At(700).startTime, c.startTime);
        EXPECT_EQ(At(700).duration, c.end);
        EXPECT_EQ(At(700).delay, c.delayAt);
    }
}

TEST_F(LayerTableTest, TakeFreeAboveMovesToTheFirstFreeNumberAndReportsIt) {
    Commit(Quad(3500, 0, 0, 0, 10, 10));
    Commit(Quad(3501, 0, 0, 0, 10, 10));
    LayerRecord glyph = Quad(3500, 0, 5, 0, 10, 10);
    glyph.takeFreeAbove = 1;
    // Calls SetLayer directly, because Commit works on a copy and the number written back into
    // glyph would be lost.
    ASSERT_TRUE(g_2DLayerControl.SetLayer(glyph));
    EXPECT_EQ(glyph.layer, 3502);
    EXPECT_EQ(At(3502).x, 5.0f);
    EXPECT_EQ(At(3500).x, 0.0f);
    LayerRecord over = Quad(3500, 0, 7, 0, 10, 10);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(over));
    EXPECT_EQ(over.layer, 3500);
    EXPECT_EQ(At(3500).x, 7.0f) << "without takeFreeAbove the record is overwritten";
}

TEST_F(LayerTableTest, FreeSearchNeverGoesBelowItsStartOrBelow100) {
    // Leaves three numbers free, each for one rule: 50 lies below the floor of 100, 4000 below
    // some of the starts, and 5299 above them all.
    for (int32_t n = 0; n < LAYER_ALLOC_LIMIT; ++n) {
        if (n != 50 && n != 4000 && n != 5299) {
            At(n).inUse = 1;
        }
    }
    EXPECT_EQ(g_2DLayerControl.FindFreeLayer(4500), 5299);
    // Has to follow the search from 4500: a start of 0 resumes at the number found last, which is
    // why the free 4000 is passed over.
    EXPECT_EQ(g_2DLayerControl.FindFreeLayer(0), 5299) << "the hint stays on the number found";
    EXPECT_EQ(g_2DLayerControl.FindFreeLayer(10), 4000) << "never below 100";
    At(5299).inUse = 1;
    EXPECT_EQ(g_2DLayerControl.FindFreeLayer(4001), -1) << "no wrap below the start";

    LayerRecord glyph = Quad(4500, 0, 3, 0, 10, 10);
    glyph.takeFreeAbove = 1;
    const LayerRecord before = At(4500);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(g_2DLayerControl.SetLayer(glyph));
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty()) << "a line is logged";
    EXPECT_EQ(glyph.layer, 4500);
    EXPECT_EQ(std::memcmp(&At(4500), &before, sizeof(LayerRecord)), 0) << "nothing written";
}

TEST_F(LayerTableTest, NumbersOutsideTheTableAreRefusedEverywhere) {
    EmoteValue row;
    std::strcpy(row.name.data(), "body_UD");
    // These are the nearest number below the table, the first one past it and the largest
    // possible. The void calls have no result to check; they pass by returning without reaching
    // outside the table.
    for (int32_t n : {-1, 10000, INT32_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(g_2DLayerControl.GetLayer(n), nullptr);
        LayerRecord r = Quad(n, 0, 0, 0, 1, 1);
        // Even with the free search allowed, a number outside the table is refused, not exchanged
        // for a free one.
        r.takeFreeAbove = 1;
        EXPECT_FALSE(g_2DLayerControl.SetLayer(r));
        g_2DLayerControl.RemoveLayer(n);
        g_2DLayerControl.ClearTexture(n);
        g_2DLayerControl.FadeInLayer(n, 100);
        g_2DLayerControl.FadeOutLayer(n, 100, true);
        g_2DLayerControl.StepAnimation(n);
        g_2DLayerControl.SetEmoteVariables(n, std::span(&row, 1), 0, 0.0f);
    }
}

TEST_F(LayerTableTest, FadeOutOfARecordStillFadingInEndsAndFreesIt) {
    // Colour fill still fading in when the next transition fades its group out.
    for (bool delayedFirst : {false, true}) {
        SCOPED_TRACE(delayedFirst ? "after a pending delayed fade-out" : "while fading in");
        ClearLayers();
        plat::IDirect3DTexture9* texture = SolidTexture(8, 8, 0xFFFFFFFF, "fill");
        LayerRecord r = Quad(LAYER_COLOR_FILL, GROUP_OLD_SCENE, 0, 0, 8, 8);
        r.texture = texture;
        r.alpha = 0.0f;
        r.targetAlpha = 1.0f;
        r.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
        r.duration = 160;
        Commit(r);
        Update(48);
        EXPECT_NEAR(At(LAYER_COLOR_FILL).alpha, 0.3f, 1e-5);
        if (delayedFirst) {
            g_2DLayerControl.FadeOutGroupDelayed(GROUP_OLD_SCENE, 10000, true);
        }
        // Takes over from whatever the record was doing: a fade-in at 0.3 in one pass, a fade-out
        // still waiting for its 10-second delay in the other. The new fade lasts 48 ms, so it
        // still runs after 32 and is over after 64.
        g_2DLayerControl.FadeOutGroup(GROUP_OLD_SCENE, 48, true);
        Update(32);
        EXPECT_EQ(At(LAYER_COLOR_FILL).inUse, 1) << "still fading";
        Update(32);
        EXPECT_EQ(At(LAYER_COLOR_FILL).inUse, 0);
        EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_OLD_SCENE));
        EXPECT_EQ(At(LAYER_COLOR_FILL).texture, nullptr) << "freed by the update it ended in";
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0);
    }
}

TEST_F(LayerTableTest, GroupOperationsRecommitInPlace) {
    LayerRecord glyph = Quad(3500, 0, 0, 0, 10, 10);
    // If a group operation obeyed this flag again on its recommit, it would find 3500 taken and
    // put a second copy on 3501. The count of one below rules that out.
    glyph.takeFreeAbove = 1;
    Commit(glyph);
    g_2DLayerControl.FadeInGroup(0, 100);
    g_2DLayerControl.MoveGroup(0, 100, 5.0f, 0.0f);
    g_2DLayerControl.RotateGroup(0, 100, 1.0f);
    g_2DLayerControl.FadeOutGroup(0, 100, false);
    EXPECT_EQ(InUseInGroup(0), 1);
    EXPECT_EQ(At(3500).animFlags & LANIM_FADE_OUT, LANIM_FADE_OUT);
}

TEST_F(LayerTableTest, FadeInGroupLeavesRecordsThatAreFadingOut) {
    Commit(Quad(600, GROUP_SCENE, 0, 0, 10, 10));
    Commit(Quad(601, GROUP_SCENE, 0, 0, 10, 10));
    g_2DLayerControl.FadeOutLayer(601, 100, false);
    // Layer 600 drops to alpha 0 at once to begin its fade. Layer 601 still has alpha 1 because no
    // update has run since its fade-out was set up.
    g_2DLayerControl.FadeInGroup(GROUP_SCENE, 100);
    EXPECT_EQ(At(600).animFlags, LANIM_FADE_IN | LANIM_ALPHA);
    EXPECT_EQ(At(600).alpha, 0.0f);
    EXPECT_EQ(At(601).animFlags, LANIM_FADE_OUT | LANIM_ALPHA);
    EXPECT_EQ(At(601).alpha, 1.0f);
}

TEST_F(LayerTableTest, SetGroupAlphaWritesAlphaAndEndsFadeInsItReaches) {
    Commit(Quad(600, GROUP_SCENE, 0, 0, 10, 10));
    LayerRecord fading = Quad(601, GROUP_SCENE, 0, 0, 10, 10);
    fading.animFlags = LANIM_FADE_IN | LANIM_ALPHA | LANIM_DELAYED;
    fading.alpha = 0.0f;
    fading.targetAlpha = 0.5f;
    fading.color = {10.0f, 20.0f, 30.0f, 255.0f};
    Commit(fading);
    At(600).visible = 0;
    At(602).group = GROUP_SCENE;  // out of use

    // A negative alpha changes only visibility and reaches records out of use as well; a real
    // alpha value, as in the next call, skips those.
    g_2DLayerControl.SetGroupAlpha(GROUP_SCENE, -1.0f);
    EXPECT_EQ(At(600).visible, 1);
    EXPECT_EQ(At(602).visible, 1) << "in use or not";
    EXPECT_EQ(At(600).alpha, 1.0f) << "nothing but visible";
    EXPECT_EQ(At(601).animFlags, LANIM_FADE_IN | LANIM_ALPHA | LANIM_DELAYED);

    // The colour's alpha becomes 255 x 0.25 = 63.75, cut to 0x3F in the vertices, which are
    // rewritten without waiting for an update. The fade-in flag stays because 0.25 is still short
    // of the target of 0.5.
    g_2DLayerControl.SetGroupAlpha(GROUP_SCENE, 0.25f);
    EXPECT_EQ(At(601).alpha, 0.25f);
    EXPECT_EQ(At(601).color[3], 63.75f);
    EXPECT_EQ(At(601).vertices[2].diffuse, 0x3F0A141Eu);
    EXPECT_EQ(At(601).animFlags, LANIM_FADE_IN | LANIM_ALPHA) << "the delay is dropped";
    EXPECT_EQ(At(602).alpha, 0.0f) << "out of use";

    g_2DLayerControl.SetGroupAlpha(GROUP_SCENE, 0.5f);
    EXPECT_EQ(At(601).animFlags, 0u) << "at the fade-in target the fade is over";
}

TEST_F(LayerTableTest, ShakingLayersAloneDoNotKeepTheirGroupBusy) {
    LayerRecord shake = Quad(501, GROUP_SCENE, 0, 0, 10, 10);
    shake.animFlags = LANIM_SHAKE | LANIM_SHAKE_X;
    shake.shakeDuration = 1000.0f;
    shake.shakeInterval = 1;
    Commit(shake);
    EXPECT_TRUE(g_2DLayerControl.IsGroupAnimating(GROUP_SCENE));
    EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_SCENE));
    At(501).animFlags |= LANIM_ALPHA | LANIM_FADE_OUT;
    EXPECT_TRUE(g_2DLayerControl.IsGroupBusy(GROUP_SCENE));
    // Back to a shake alone, so the busy result below can come only from the move on layer 639.
    At(501).animFlags = LANIM_SHAKE;
    LayerRecord move = Quad(639, GROUP_SCENE, 0, 0, 10, 10);
    move.animFlags = LANIM_MOVE;
    move.targetX = 100.0f;
    move.duration = 1600;
    Commit(move);
    EXPECT_TRUE(g_2DLayerControl.IsGroupBusy(GROUP_SCENE));
}

TEST_F(LayerTableTest, RemoveOldSceneReleasesTexturesOfRecordsAlreadyOutOfUse) {
    plat::IDirect3DTexture9* faded = SolidTexture(8, 8, 0xFFFFFFFF, "faded");
    plat::IDirect3DTexture9* live = SolidTexture(8, 8, 0xFFFFFFFF, "live");
    plat::IDirect3DTexture9* target = g_TextureControl.CreateRenderTargetTexture(device_, 8, 8);
    LayerRecord a = Quad(1001, GROUP_OLD_SCENE, 0, 0, 8, 8);
    a.texture = faded;
    Commit(a);
    At(1001).inUse = 0;  // faded out of use, picture still held
    LayerRecord b = Quad(1035, GROUP_OLD_SCENE, 0, 0, 8, 8);
    b.texture = live;
    Commit(b);
    LayerRecord c = Quad(1036, GROUP_OLD_SCENE, 0, 0, 8, 8);
    c.texture = target;
    Commit(c);
    RecordingPlayer player;
    At(1036).emotePlayer = &player;

    // Removal has to go by group and not by inUse, or layer 1001 would go on holding its texture
    // slot. A render target is treated differently: the record lets go of its pointer, but the
    // texture keeps its slot.
    g_2DLayerControl.RemoveGroup(GROUP_OLD_SCENE);
    EXPECT_EQ(At(1001).texture, nullptr);
    EXPECT_EQ(At(1035).texture, nullptr);
    EXPECT_EQ(At(1035).inUse, 0);
    EXPECT_EQ(At(1036).emotePlayer, nullptr);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"FinishMotions", "Destroy"}));
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 1) << "only the render target is left";
    EXPECT_EQ(At(1036).texture, nullptr);
    bool targetKept = false;
    for (int i = 0; i < kTextureSlotCount; ++i) {
        targetKept = targetKept || g_TextureControl.GetSlot(i).texture == target;
    }
    EXPECT_TRUE(targetKept);
}

TEST_F(LayerTableTest, EmoteVariablesGoToThePlayerUpToTheFirstEmptyName) {
    RecordingPlayer player;
    Commit(Quad(2304, GROUP_ANIME, 0, 0, 10, 10));
    At(2304).emotePlayer = &player;
    std::array<EmoteValue, 3> rows{};
    std::strcpy(rows[0].name.data(), "face_eye_LR");
    rows[0].value = 1.5f;
    std::strcpy(rows[2].name.data(), "never");
    // 500 ms reach the player as 30, a rate of 60 a second. With a duration of 0, as in the next
    // call, the last argument arrives as 0 too, although 2 was passed. The third row stands behind
    // an empty name and is not sent.
    g_2DLayerControl.SetEmoteVariables(2304, rows, 500, 2.0f);
    g_2DLayerControl.SetEmoteVariables(2304, std::span(rows).first(1), 0, 2.0f);
    // Fills the name to its last byte, so reading it has to stop at the size of the array.
    std::memset(rows[1].name.data(), 'x', rows[1].name.size());  // no NUL at all
    g_2DLayerControl.SetEmoteVariables(2304, std::span(rows).first(2), 0, 0.0f);
    ASSERT_EQ(player.calls.size(), 4u);
    EXPECT_EQ(player.calls[0], "SetVariableTo face_eye_LR 1.500000 30.000000 2.000000");
    EXPECT_EQ(player.calls[1], "SetVariableTo face_eye_LR 1.500000 0.000000 0.000000");
    // The name takes 100 characters, and each of the three numbers a space and 8 characters, as in
    // " 0.000000": 3 x 9 = 27.
    EXPECT_EQ(player.calls[3].size(), std::string("SetVariableTo ").size() + 100 + 27);
    At(2304).inUse = 0;
    g_2DLayerControl.SetEmoteVariables(2304, rows, 0, 0.0f);
    EXPECT_EQ(player.calls.size(), 4u) << "only for a layer in use";
}

}  // namespace
