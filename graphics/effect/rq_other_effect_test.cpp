// The frame-strip effects: stepping, refusals and the environment stop.
#include "graphics/effect/rq_other_effect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/testing/graphics_test_env.h"

namespace {

class FrameStripTest : public GraphicsTest {
protected:
    void SetUp() override {
        // The base comes first: it installs the clock and resets the services that the lines below
        // then set up.
        GraphicsTest::SetUp();
        g_OtherEffect.Init();
        // Layer animations advance by frame ticks, and no EndFrame has measured any here, so one
        // tick per update is fixed by hand.
        g_GraSystem.SetFrameTicks(1.0f);
    }

    void TearDown() override {
        g_OtherEffect.Init();
        GraphicsTest::TearDown();
    }

    // The time is absolute, counted from the fixture's start clock, not from the previous call: an
    // effect added at the start with interval 100 is first due at 100.
    static void UpdateAt(uint32_t ms) {
        plat::SetManualClock(kStartClock + ms);
        g_OtherEffect.Update();
    }

    static const LayerRecord& Layer(int32_t n) { return *g_2DLayerControl.GetLayer(n); }
};

TEST_F(FrameStripTest, StepsThroughTheStripAndWraps) {
    // "strip": eight 128-pixel frames of 1024 x 64, each a flat colour.
    plat::IDirect3DTexture9* strip = g_TextureControl.CreateTexture(device_, 1024, 64, "strip");
    ASSERT_NE(strip, nullptr);
    // Frame n gets blue (n + 1) * 0x1F, so a pixel tells which frame is shown; the eighth reaches
    // 248 and still fits the byte.
    Fill(strip, [](uint32_t x, uint32_t) { return 0xFF000000u | (x / 128 + 1) * 0x1F; });
    LayerRecord r = Quad(520, GROUP_SCENE, 0, 0, 128, 64);
    r.texture = strip;
    ASSERT_TRUE(g_2DLayerControl.SetLayer(r));
    ASSERT_TRUE(g_OtherEffect.Add(520, 8, 128, 100));
    EXPECT_EQ(Layer(520).srcX, 0u);  // Add changes no layer

    UpdateAt(99);
    EXPECT_EQ(Layer(520).srcX, 0u);
    uint32_t t = 100;
    for (uint32_t frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        UpdateAt(t);
        EXPECT_EQ(Layer(520).srcX, (frame % 8) * 128);
        EXPECT_EQ(Layer(520).srcY, 0u);
        // The same record committed elsewhere samples the same texels.
        LayerRecord copy = Layer(520);
        copy.layer = 4000;
        // The copy keeps the position of layer 520 and would otherwise be drawn in the same place
        // by DrawFrame below.
        copy.visible = 0;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(copy));
        for (int v = 0; v < 4; ++v) {
            // Compares the four bytes of each float, so even a last-bit difference between the two
            // layers fails.
            EXPECT_EQ(std::memcmp(&Layer(4000).vertices[v].u, &Layer(520).vertices[v].u, 4), 0);
            EXPECT_EQ(std::memcmp(&Layer(4000).vertices[v].v, &Layer(520).vertices[v].v, 4), 0);
        }
        t += 100;
    }
    // After a long stall, one frame per update, the next due an interval from now.
    UpdateAt(t + 1000);
    EXPECT_EQ(Layer(520).srcX, 128u);
    // t is 900 here. The step at 1900 set the next time to 2000, so a second update at 1900
    // changes nothing and the one at 2000 shows frame 2, at 2 * 128 = 256.
    UpdateAt(t + 1000);
    EXPECT_EQ(Layer(520).srcX, 128u);
    UpdateAt(t + 1100);
    EXPECT_EQ(Layer(520).srcX, 256u);

    DrawFrame();
    EXPECT_EQ(BackBufferPixel(0, 0), 3u * 0x1F);
    // The last pixel of the quad must still show frame 2; coordinates reaching too far would bring
    // in the colour of frame 3.
    EXPECT_EQ(BackBufferPixel(127, 63), 3u * 0x1F);
}

TEST_F(FrameStripTest, LayerWithoutTextureGetsNoCoordinates) {
    LayerRecord r = Quad(530, GROUP_SCENE, 0, 0, 128, 64);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(r));
    ASSERT_TRUE(g_OtherEffect.Add(530, 4, 128, 10));
    // The highest layer number Add accepts, never committed as a layer. Its srcX becomes 1 << 30
    // at 10 ms, and at 20 ms the second step wraps to frame 0.
    ASSERT_TRUE(g_OtherEffect.Add(LAYER_COUNT - 1, 2, 1 << 30, 10));
    UpdateAt(10);
    UpdateAt(20);
    EXPECT_EQ(Layer(530).srcX, 256u);
    for (const LayerVertex& v : Layer(530).vertices) {
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
    EXPECT_EQ(Layer(LAYER_COUNT - 1).srcX, 0u);  // wrapped back after 2 frames
}

TEST_F(FrameStripTest, AddRefusesBadEffectsAndAFullPool) {
    EXPECT_FALSE(g_OtherEffect.Add(520, 0, 128, 100));
    EXPECT_FALSE(g_OtherEffect.Add(520, 8, -1, 100));
    EXPECT_FALSE(g_OtherEffect.Add(LAYER_COUNT, 8, 128, 100));
    EXPECT_FALSE(g_OtherEffect.Add(-1, 8, 128, 100));
    EXPECT_EQ(g_OtherEffect.GetCount(), 0);
    for (int i = 0; i < kFrameStripPoolSize; ++i) {
        // One frame and a width of 0 are the smallest values accepted. Add does not ask for an
        // environment layer, so numbers above 635 pass as well.
        ASSERT_TRUE(g_OtherEffect.Add(600 + i, 1, 0, 100)) << i;
    }
    EXPECT_FALSE(g_OtherEffect.Add(520, 8, 128, 100));
    EXPECT_EQ(g_OtherEffect.GetCount(), kFrameStripPoolSize);
    // Emptied, the pool takes nodes again.
    g_OtherEffect.StopAll();
    EXPECT_TRUE(g_OtherEffect.Add(520, 8, 128, 100));
}

TEST_F(FrameStripTest, StopAllSettlesTheEnvironmentRangesOnly) {
    // A move in every border layer around the ranges; only those inside jump.
    const int32_t layers[] = {514, 515, 574, 575, 576, 635, 636, 1045, 1046, 1105, 1106};
    // Runs parallel to layers. 575 is outside because it is the single layer between the first two
    // ranges.
    const bool inside[] = {false, true, true, false, true, true, false, false, true, true, false};
    for (int32_t n : layers) {
        LayerRecord r = Quad(n, GROUP_SCENE, 0, 0, 8, 8);
        r.animFlags = LANIM_MOVE;
        r.targetX = 300;
        r.targetY = 200;
        r.duration = 10000;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(r));
    }
    // A fade-out in range, and a fade-in there that does not move.
    LayerRecord in = Quad(1048, GROUP_SCENE, 40, 50, 8, 8);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(in));
    g_2DLayerControl.FadeInLayer(1048, 10000);
    LayerRecord fading = Quad(1047, GROUP_SCENE, 0, 0, 8, 8);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(fading));
    g_2DLayerControl.FadeOutLayer(1047, 10000, false);

    g_OtherEffect.StopAll();
    for (size_t i = 0; i < std::size(layers); ++i) {
        SCOPED_TRACE(layers[i]);
        const LayerRecord& r = Layer(layers[i]);
        EXPECT_EQ(r.x, inside[i] ? 300.0f : 0.0f);
        EXPECT_EQ(r.y, inside[i] ? 200.0f : 0.0f);
        // StopAll writes only position and alpha; the flags are left for UpdateLayers below to
        // clear.
        EXPECT_EQ(r.animFlags, LANIM_MOVE);  // the flags stay
    }
    EXPECT_EQ(Layer(1047).alpha, 0.0f);
    EXPECT_EQ(Layer(1048).alpha, 1.0f);
    EXPECT_EQ(Layer(1048).x, 40.0f);
    EXPECT_EQ(Layer(1048).y, 50.0f);

    g_2DLayerControl.UpdateLayers();
    for (size_t i = 0; i < std::size(layers); ++i) {
        const LayerRecord& r = Layer(layers[i]);
        // One tick is far too little to finish a move of this duration, so the layers outside keep
        // their flag, while those inside already stand at their targets and end.
        EXPECT_EQ(r.animFlags == 0, inside[i]) << layers[i];
        if (inside[i]) {
            // The corners follow only in this update, half a pixel to the left of x: 299.5 for a
            // layer at 300.
            EXPECT_EQ(r.vertices[0].x, 300.0f - 0.5f) << layers[i];
        }
    }
    // A finished fade-out frees its layer, whereas a finished fade-in leaves it in use and merely
    // ends the animation.
    EXPECT_EQ(Layer(1047).inUse, 0);
    EXPECT_EQ(Layer(1048).inUse, 1);
    EXPECT_EQ(Layer(1048).animFlags, 0u);
    EXPECT_EQ(Layer(1048).vertices[0].x, 40.0f - 0.5f);
}

TEST_F(FrameStripTest, StopAllEmptiesTheList) {
    LayerRecord r = Quad(520, GROUP_SCENE, 0, 0, 128, 64);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(r));
    ASSERT_TRUE(g_OtherEffect.Add(520, 8, 128, 100));
    // Layer 521 was never committed: Add checks only the number, and StopAll drops the node
    // whatever state its layer is in.
    ASSERT_TRUE(g_OtherEffect.Add(521, 8, 128, 100));
    g_OtherEffect.StopAll();
    EXPECT_EQ(g_OtherEffect.GetHead(), nullptr);
    // Ten intervals later both effects would have been due, so an unchanged srcX shows that Update
    // finds nothing to step.
    UpdateAt(1000);
    EXPECT_EQ(Layer(520).srcX, 0u);
}

}  // namespace
