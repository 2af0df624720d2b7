// The slots: timing, loops, frame modes, layers, restarts, stops, guards and the sampling of the
// frames that are stepped in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "graphics/anime/testing/anime_test_env.h"

namespace {

using SlotTest = AnimeTest;

// Where the grid sheet's cells lie (two columns).
struct Cell {
    uint32_t x;
    uint32_t y;
};
// Cells are 40 pixels wide with a gap of 2, so they lie 42 apart. With two columns, cell 2 wraps
// to column 0 of the second row.
constexpr Cell kGridCell[] = {{0, 0}, {42, 0}, {0, 42}};

TEST_F(SlotTest, FirstFrameHoldsForTheWaitAndTheOthersForTheDelay) {
    Add(Def("a", "grid", {0, 1, 2}, {.wait = 500, .frameDelay = 100}));
    g_SysAnime.StartAnime("a", 10, 20, 40, 40, 3, false, 1.0);
    struct Step {
        uint32_t t;
        int cell;
    };
    // A step needs the clock to be past the due time, not equal to it. Each due time is counted
    // from the one before, not from the update: 500, then 600 and 700 by the delay, then 1200,
    // because frame 0 takes the wait again on every pass.
    const Step steps[] = {{500, 0}, {501, 1}, {600, 1},  {601, 2},
                          {700, 2}, {701, 0}, {1200, 0}, {1201, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        UpdateAt(s.t);
        EXPECT_EQ(SlotLayer(3).srcX, kGridCell[s.cell].x);
        EXPECT_EQ(SlotLayer(3).srcY, kGridCell[s.cell].y);
    }
}

TEST_F(SlotTest, LateUpdatesCatchUpOneFramePerUpdate) {
    Add(Def("a", "grid", {0, 1, 2}, {.wait = 100, .frameDelay = 100}));
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 0, false, 1.0);
    // The due time moves from 100 to 200 only, although the clock reads 1000, so the second update
    // at the same time steps again.
    UpdateAt(1000);  // a stall: one frame only
    EXPECT_EQ(SlotLayer(0).srcX, 42u);
    UpdateAt(1000);  // the next step was due at 200, long past
    EXPECT_EQ(SlotLayer(0).srcY, 42u);
}

TEST_F(SlotTest, RandomWaitAddsUpTo299ToTheFirstHold) {
    Add(Def("a", "grid", {0, 1}, {.wait = 500, .randomWait = 300}));
    std::set<uint32_t> holds;
    for (int run = 0; run < 50; ++run) {
        // Starts lie 2000 ms apart, longer than the longest hold of 799, so the clock only moves
        // forward from run to run.
        const uint32_t start = static_cast<uint32_t>(run) * 2000;
        UpdateAt(start);
        g_SysAnime.StartAnime("a", 0, 0, 40, 40, 5, false, 1.0);
        uint32_t t = start + 499;
        // Cell 0 has source x 0 and cell 1 has 42, so the loop ends on the first step. The bound
        // keeps a slot that never steps from hanging the test; it would record a hold of 899 and
        // fail the upper limit.
        while (SlotLayer(5).srcX == 0 && t < start + 900) {
            UpdateAt(++t);
        }
        // The step comes one millisecond after the hold ends: a flip at 501 means a hold of 500.
        holds.insert(t - start - 1);
    }
    EXPECT_GE(*holds.begin(), 500u);
    EXPECT_LE(*holds.rbegin(), 799u);
    // Fifty equal draws out of 300 values would mean that the random part is not applied.
    EXPECT_GT(holds.size(), 1u);
}

TEST_F(SlotTest, LoopCounts) {
    // Frames 0, 1 every 10 ms: each update at +11 ms is one step; every second step ends a pass.
    struct Case {
        int32_t loops;
        int steps;
        bool active;
        uint32_t srcX;
    };
    // Count -1 runs on without end. Count 0 stops at the first due step. Count 1 plays one pass
    // and then stays active on its last frame, source x 42. Count 2 plays two passes, and the
    // fourth step stops the slot and removes its layer.
    const Case cases[] = {
        {-1, 6, true, 0}, {-1, 7, true, 42}, {0, 1, false, 0}, {1, 1, true, 42}, {1, 2, true, 42},
        {1, 7, true, 42}, {2, 2, true, 0},   {2, 3, true, 42}, {2, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loops " << c.loops << ", steps " << c.steps);
        g_SysAnime.ClearDefinitions();
        Add(Def("a", "grid", {0, 1}, {.wait = 10, .frameDelay = 10, .loopCount = c.loops}));
        UpdateAt(0);
        g_SysAnime.StartAnime("a", 0, 0, 40, 40, 7, false, 1.0);
        // Noted before the steps, so that the layer can still be checked after the slot has
        // stopped itself.
        const int32_t layer = g_SysAnime.GetSlot(7).layer;
        for (int i = 1; i <= c.steps; ++i) {
            // The due times are 10, 20, 30 and so on. Update i at 11 * i is past the i-th of them
            // and short of the next, up to 77 against 70 and 80 for the longest case.
            UpdateAt(static_cast<uint32_t>(11 * i));
        }
        EXPECT_EQ(g_SysAnime.IsActive(7), c.active);
        EXPECT_EQ(Layer(layer).inUse, c.active ? 1 : 0);
        if (c.active) {
            EXPECT_EQ(Layer(layer).srcX, c.srcX);
        }
        g_SysAnime.StopAnime(7);
    }
}

TEST_F(SlotTest, FrameModes) {
    WriteSheet("wide", 256, 256, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    struct Case {
        int32_t mode;
        Cell at[3];
    };
    // In these modes a frame value is a pixel position in the sheet and not a cell number: mode 1
    // takes it as source x, mode 2 as source y.
    const Case cases[] = {
        {1, {{0, 0}, {64, 0}, {128, 0}}},
        {2, {{0, 0}, {0, 64}, {0, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_SysAnime.ClearDefinitions();
        Add(Def("a", "wide", {0, 64, 128}, {.frameDelay = 10, .frameMode = c.mode}));
        UpdateAt(0);
        g_SysAnime.StartAnime("a", 0, 0, 40, 40, 1, false, 1.0);
        for (uint32_t i = 0; i < 3; ++i) {
            if (i > 0) {
                // The wait is 0, so the first step is due at the start itself: the update at 11
                // passes 0 and the one at 22 passes 10.
                UpdateAt(11 * i);
            }
            EXPECT_EQ(SlotLayer(1).srcX, c.at[i].x) << i;
            EXPECT_EQ(SlotLayer(1).srcY, c.at[i].y) << i;
        }
    }
    // A first frame follows the mode too; in a grid, cell 1 is the second column.
    g_SysAnime.ClearDefinitions();
    Add(Def("x", "wide", {30}, {.frameMode = 1}));
    Add(Def("g", "grid", {1}));
    g_SysAnime.StartAnime("x", 0, 0, 40, 40, 1, false, 1.0);
    // No update has run since the start, so StartAnime itself must place the source of the first
    // frame.
    EXPECT_EQ(SlotLayer(1).srcX, 30u);
    g_SysAnime.StartAnime("g", 0, 0, 40, 40, 1, false, 1.0);
    EXPECT_EQ(SlotLayer(1).srcX, 42u);
    EXPECT_EQ(SlotLayer(1).srcY, 0u);
}

TEST_F(SlotTest, LayersOfTheSlots) {
    Add(Def("a", "grid", {0, 1}));
    struct Case {
        int slot;
        bool behind;
        double scale;
        int32_t layer;
        uint32_t size;
    };
    // Behind gives 503 + slot, even for slot 99. In front it is 2200 + slot below 90 and 3000 +
    // slot from 90 on. The scaled size is cut to whole pixels: 40 * 0.99 = 39.6 gives 39.
    const Case cases[] = {
        {7, true, 1.0, 510, 40},   {89, false, 1.0, 2289, 40}, {90, false, 1.0, 3090, 40},
        {0, false, 1.5, 2200, 60}, {99, true, 1.0, 602, 40},   {95, false, 0.99, 3095, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        g_SysAnime.StartAnime("a", 100, 200, 40, 40, c.slot, c.behind, c.scale);
        const LayerRecord& r = Layer(c.layer);
        EXPECT_EQ(r.inUse, 1);
        EXPECT_EQ(r.visible, 1);
        EXPECT_EQ(r.group, GROUP_ANIME);
        EXPECT_EQ(r.x, 100.0f);
        EXPECT_EQ(r.y, 200.0f);
        EXPECT_EQ(r.width, c.size);
        EXPECT_EQ(r.height, c.size);
        // The scale changes only the size on screen; the source stays one full cell.
        EXPECT_EQ(r.srcWidth, 40u);
        EXPECT_EQ(r.vertices[0].diffuse, 0xFFFFFFFFu);
        // Direct3D 9 has pixel centres at whole coordinates, so the quad is shifted by half a
        // pixel to line texels up with pixels. At size 40 the right edge is 139.5.
        EXPECT_EQ(r.vertices[2].x, 100.0f - 0.5f + static_cast<float>(c.size));
        EXPECT_EQ(r.texture, g_SysAnime.GetSlot(c.slot).texture);
        EXPECT_NE(r.texture, nullptr);
    }
}

TEST_F(SlotTest, RestartReplacesTheRunningAnimation) {
    Add(Def("a", "grid", {0, 1}));
    Add(Def("b", "grid", {1, 0}));
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 4, false, 1.0);
    g_SysAnime.StartAnime("b", 50, 60, 40, 40, 4, false, 1.0);
    const AnimeSlot& s = g_SysAnime.GetSlot(4);
    EXPECT_EQ(s.frames[0], 1);
    EXPECT_EQ(SlotLayer(4).srcX, 42u);
    EXPECT_EQ(SlotLayer(4).x, 50.0f);
    // Both animations use the same sheet, so a restart that failed to give back the old reference
    // would leave 2 here.
    EXPECT_EQ(RefCount(s.texture), 1);
    // Restarting behind moves the slot to its other layer and frees the old one.
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 4, true, 1.0);
    EXPECT_EQ(Layer(2204).inUse, 0);
    EXPECT_EQ(Layer(507).inUse, 1);
    EXPECT_EQ(RefCount(g_SysAnime.GetSlot(4).texture), 1);
}

TEST_F(SlotTest, StopReleasesOnceAndLeavesAnIdleSlotsLayerAlone) {
    Add(Def("a", "grid", {0, 1}));
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 10, false, 1.0);
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 11, false, 1.0);
    // Taken from slot 11, which keeps running, so the pointer stays valid after slot 10 stops.
    plat::IDirect3DTexture9* sheet = g_SysAnime.GetSlot(11).texture;
    ASSERT_EQ(RefCount(sheet), 2);

    g_SysAnime.StopAnime(10);
    // A second release here would take away the reference that slot 11 still holds.
    g_SysAnime.StopAnime(10);
    EXPECT_FALSE(g_SysAnime.IsActive(10));
    EXPECT_EQ(Layer(2210).inUse, 0);
    EXPECT_EQ(Layer(2210).texture, nullptr);
    EXPECT_EQ(RefCount(sheet), 1);
    EXPECT_EQ(Layer(2211).inUse, 1);
    EXPECT_EQ(Layer(2211).texture, sheet);
    DrawFrame();
    // Slot 11 draws at the same place, so its column 1, with red 6, must still show.
    EXPECT_EQ(BackBufferPixel(1, 1), 0x060000u);

    // Someone else's layer now at the stopped slot's number survives another stop.
    LayerRecord other = Quad(2210, GROUP_SCENE, 0, 0, 8, 8);
    ASSERT_TRUE(g_2DLayerControl.SetLayer(other));
    g_SysAnime.StopAnime(10);
    EXPECT_EQ(Layer(2210).inUse, 1);
    EXPECT_EQ(Layer(2210).group, GROUP_SCENE);
}

TEST_F(SlotTest, GuardsAgainstDamagedDefinitionsAndScriptValues) {
    // Always uses slot 2, so each start also replaces what the block before left there. With the
    // default delay of 100 and no wait, the four updates make one step each.
    auto startAndStep = [](const AnimeDefinition& d, int width, double scale) {
        g_SysAnime.ClearDefinitions();
        Add(d);
        UpdateAt(0);
        g_SysAnime.StartAnime(d.name.data(), 0, 0, width, 40, 2, false, scale);
        for (uint32_t i = 1; i <= 4; ++i) {
            UpdateAt(101 * i);
        }
    };
    {
        SCOPED_TRACE("cell width 0: one column");
        AnimeDefinition d = Def("a", "grid", {0, 1, 2});
        d.cellWidth = 0;
        // Cell 1 now lies below cell 0 instead of beside it, which gives source y 42.
        startAndStep(d, 40, 1.0);
        EXPECT_TRUE(g_SysAnime.IsActive(2));
        EXPECT_EQ(SlotLayer(2).srcY, 42u);  // frame 1 of 4 steps: the list went 1, 2, 0, 1
    }
    {
        SCOPED_TRACE("cell wider than the sheet: one column");
        AnimeDefinition d = Def("a", "grid", {1});
        // The sheet is only 84 wide, so not even one cell fits in a row. One column is still
        // assumed, and cell 1 goes to the second row.
        d.cellWidth = 100;
        startAndStep(d, 40, 1.0);
        EXPECT_EQ(SlotLayer(2).srcX, 0u);
        EXPECT_EQ(SlotLayer(2).srcY, 42u);
    }
    {
        SCOPED_TRACE("missing sheet: one box, an untextured quad");
        // Empties the record first, so the count covers this start and its four updates: the box
        // must not come again with each step.
        plat::WinClearRecordedMessageBoxes();
        startAndStep(Def("a", "nosuch", {0, 1, 2}), 40, 1.0);
        EXPECT_EQ(plat::WinRecordedMessageBoxes().size(), 1u);
        EXPECT_TRUE(g_SysAnime.IsActive(2));
        EXPECT_EQ(SlotLayer(2).texture, nullptr);
        for (const LayerVertex& v : SlotLayer(2).vertices) {
            EXPECT_EQ(v.u, 0.0f);
            EXPECT_EQ(v.v, 0.0f);
        }
    }
    {
        SCOPED_TRACE("frame count 600 without a -1: 499 frames kept");
        AnimeDefinition d = Def("a", "grid", {});
        d.frameCount = 600;
        // Overwrites every entry, the -1 included, so nothing in the list itself marks its end.
        d.frames.fill(0);
        d.frames[1] = 1;
        d.frameDelay = 1;
        startAndStep(d, 40, 1.0);
        const AnimeSlot& s = g_SysAnime.GetSlot(2);
        EXPECT_EQ(s.frameCount, kAnimeMaxFrames);
        // The last entry of the slot's copy is kept for the end mark, whatever count the
        // definition claims.
        EXPECT_EQ(s.frames[kAnimeMaxFrames], -1);
        // The due time lags far behind the clock, so every update steps once. 1200 steps cross the
        // end of the 499 frames more than twice.
        for (uint32_t t = 0; t < 1200; ++t) {
            UpdateAt(1000 + t);
        }
        EXPECT_TRUE(g_SysAnime.IsActive(2));
        EXPECT_LT(s.frameIndex, kAnimeMaxFrames);
    }
    {
        SCOPED_TRACE("empty list: nothing starts, the slot is still stopped");
        startAndStep(Def("a", "grid", {0, 1}), 40, 1.0);
        // The slot has to be running here, or the checks below would pass without any stop.
        ASSERT_TRUE(g_SysAnime.IsActive(2));
        Add(Def("empty", "grid", {}));
        g_SysAnime.StartAnime("empty", 0, 0, 40, 40, 2, false, 1.0);
        EXPECT_FALSE(g_SysAnime.IsActive(2));
        EXPECT_EQ(Layer(2202).inUse, 0);
    }
    {
        SCOPED_TRACE("sizes: negative, NaN and huge scales");
        const struct {
            int width;
            double scale;
            // The product is limited to the range of uint32_t before it is converted: -40 and -80
            // give 0, and so does NaN. Converting a double outside that range is undefined in C++.
            uint32_t size;
        } sizes[] = {{-40, 1.0, 0},
                     {40, std::nan(""), 0},
                     {40, -2.0, 0},
                     {std::numeric_limits<int>::max(), 1e10, std::numeric_limits<uint32_t>::max()}};
        for (const auto& c : sizes) {
            startAndStep(Def("a", "grid", {0}), c.width, c.scale);
            EXPECT_EQ(SlotLayer(2).width, c.size) << c.width << " x " << c.scale;
        }
    }
    {
        SCOPED_TRACE("slots outside 0-99 and null names");
        // Slot 2 is still active from the sizes above and would fail the sweep over all slots at
        // the end.
        g_SysAnime.ForgetSlots();
        Add(Def("ok", "grid", {0}));
        for (int slot : {-1, 100, std::numeric_limits<int>::max()}) {
            g_SysAnime.StartAnime("ok", 0, 0, 40, 40, slot, false, 1.0);
            g_SysAnime.StopAnime(slot);
            g_SysAnime.RequestDeferredStart("ok", 0, 0, 40, 40, slot, false);
            EXPECT_FALSE(g_SysAnime.IsActive(slot));
            EXPECT_FALSE(g_SysAnime.GetDeferredStart().pending);
        }
        g_SysAnime.StartAnime(nullptr, 0, 0, 40, 40, 3, false, 1.0);
        g_SysAnime.StartAnime("unknown", 0, 0, 40, 40, 3, false, 1.0);
        EXPECT_FALSE(g_SysAnime.IsActive(3));
        // Covers every valid slot, so a refused number that was wrapped or clamped into 0-99 would
        // show up.
        for (int slot = 0; slot < kAnimeSlotCount; ++slot) {
            EXPECT_FALSE(g_SysAnime.IsActive(slot)) << slot;
        }
    }
}

TEST_F(SlotTest, StepsOnTimeAcrossTheClockWrap) {
    Add(Def("a", "grid", {0, 1}, {.wait = 500}));
    // The due time, start + 500, wraps round to 400. Comparing the plain values would find the
    // clock far past it and step at once, so the comparison has to work on the difference.
    const uint32_t start = 0xFFFFFFFFu - 99;  // 100 ms before the clock reads 0 (as 1)
    plat::SetManualClock(start);
    g_SysAnime.StartAnime("a", 0, 0, 40, 40, 0, false, 1.0);
    for (uint32_t t : {1u, 99u, 100u, 101u, 499u, 500u}) {
        plat::SetManualClock(start + t);
        g_SysAnime.Update();
        EXPECT_EQ(SlotLayer(0).srcX, 0u) << t;
    }
    // The clock now reads 401, one past the due time.
    plat::SetManualClock(start + 501);
    g_SysAnime.Update();
    EXPECT_EQ(SlotLayer(0).srcX, 42u);
}

TEST_F(SlotTest, FramesSteppedInPlaceSampleAsACommitDoes) {
    Add(Def("a", "grid", {0, 1, 0}, {.frameDelay = 10}));
    UpdateAt(0);
    g_SysAnime.StartAnime("a", 100, 100, 40, 40, 20, false, 1.0);
    std::vector<std::vector<uint32_t>> blocks;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            UpdateAt(11 * i);
        }
        // The same record committed elsewhere gives the same coordinates, bit for bit.
        LayerRecord copy = SlotLayer(20);
        copy.layer = 4000;
        // Hidden, so that the copy is not drawn over the slot in the frame read back below.
        copy.visible = 0;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(copy));
        for (int v = 0; v < 4; ++v) {
            // Compares bytes because == on floats would accept 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&Layer(4000).vertices[v].u, &SlotLayer(20).vertices[v].u, 4), 0);
            EXPECT_EQ(std::memcmp(&Layer(4000).vertices[v].v, &SlotLayer(20).vertices[v].v, 4), 0);
        }
        DrawFrame();
        std::vector<uint32_t> block;
        for (int y = 100; y < 140; ++y) {
            for (int x = 100; x < 140; ++x) {
                block.push_back(BackBufferPixel(x, y));
            }
        }
        blocks.push_back(block);
    }
    for (int x = 0; x < 40; ++x) {
        // The gap beside each cell is blue, so a source shifted past the cell's edge would change
        // the colours of the outer columns.
        EXPECT_EQ(blocks[0][static_cast<size_t>(x)], (6u * static_cast<uint32_t>(x)) << 16) << x;
        EXPECT_EQ(blocks[1][static_cast<size_t>(39 * 40 + x)], 0x00FF00u) << x;
    }
    // The third frame is cell 0 again; equal blocks show that stepping back leaves no drift in the
    // coordinates.
    EXPECT_EQ(blocks[2], blocks[0]);
}

}  // namespace
