/*
 * Runs each transition against a real layer table under a manual clock and checks it at three
 * depths: the layer records just after the commit, the state once the updates have run out, and
 * pixels of the back buffer at chosen times. Most tests first build an old and a new scene, start
 * one effect and read the clock. Since time moves only when a test advances it, absolute times in
 * the records can be compared exactly with that reading plus an offset. Tables of rows hold the
 * expected numbers, and the layers and textures are cleared between runs where leftovers would
 * count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/effect/testing/scene_test_env.h"

namespace {

// An old scene of one picture on 1001 and a new one on 501, as a background change leaves them.
class TransitionTest : public SceneTest {
protected:
    // The first picture is cut in and settled before the second is set, so that the old scene is
    // at rest when it moves to the old layers. The caller then starts the transition under test.
    void Scenes(uint32_t oldArgb, uint32_t newArgb, const std::vector<SheetRect>& oldRects = {}) {
        Picture("old", 64, 64, oldArgb, oldRects);
        Picture("new", 64, 64, newArgb);
        g_SysDrawEffect.SetBackground("old", false);
        g_SysDrawEffect.RunEffect(Effect(EFFECT_CUT, 0));
        ASSERT_TRUE(Settle());
        g_SysDrawEffect.SetBackground("new", false);
        start_ = plat::timeGetTime();
    }
    // The old scene as a 1280 x 720 picture with rectangles, wrapped on the 2048 quad.
    void WideScenes(uint32_t oldArgb, uint32_t newArgb, const std::vector<SheetRect>& rects) {
        Picture("old", 1280, 720, oldArgb, rects);
        Picture("new", 64, 64, newArgb);
        g_SysDrawEffect.SetBackground("old", false);
        g_SysDrawEffect.RunEffect(Effect(EFFECT_CUT, 0));
        ASSERT_TRUE(Settle());
        g_SysDrawEffect.SetBackground("new", false);
        start_ = plat::timeGetTime();
    }
    static uint32_t Channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }
    void ExpectNear(uint32_t rgb, uint32_t r, uint32_t g, uint32_t b, const char* what) {
        // Blending rounds, so each channel may be off by 2 of 255.
        EXPECT_NEAR(Channel(rgb, 16), r, 2) << what;
        EXPECT_NEAR(Channel(rgb, 8), g, 2) << what;
        EXPECT_NEAR(Channel(rgb, 0), b, 2) << what;
    }
    uint32_t start_ = 0;
};

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

TEST_F(TransitionTest, CrossfadesSlidesAndTheRotateOut) {
    struct Row {
        int32_t type;
        uint32_t d;
        uint32_t oldMs;  // the old scene's fade
        uint32_t newMs;  // the new scene's fade-in
        float dx, dy;    // the old scene's slide
        bool rotates;
    };
    // The cut asks for 5000 ms and must still take 10, and the unknown type 99 must behave as a
    // crossfade. Only the rotate-out gives the new scene the full duration.
    const Row rows[] = {
        {EFFECT_CUT, 5000, 10, 10, 0, 0, false},
        {EFFECT_CROSSFADE, 500, 500, 10, 0, 0, false},
        {99, 500, 500, 10, 0, 0, false},
        {EFFECT_SLIDE_OUT_DOWN, 800, 800, 10, 0, 768, false},
        {EFFECT_SLIDE_OUT_UP, 800, 800, 10, 0, -770, false},
        {EFFECT_SLIDE_OUT_RIGHT, 800, 800, 10, 1280, 0, false},
        {EFFECT_SLIDE_OUT_LEFT, 800, 800, 10, -1280, 0, false},
        {EFFECT_ROTATE_OUT, 640, 640, 640, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Each row starts with no layers and no textures, so the single used slot at its end can
        // only be the new picture.
        ClearLayers();
        g_TextureControl.ReleaseAll();
        Scenes(0xFFFF0000, 0xFF0000FF);
        EffectParams p = Effect(r.type, r.d);
        p.rotation = 12.0f;
        g_SysDrawEffect.RunEffect(p);
        const uint32_t now = plat::timeGetTime();
        // These are references into the layer table, so the checks after Settle see the records as
        // the updates left them.
        const LayerRecord& old = At(LAYER_OLD_BACKGROUND);
        const LayerRecord& bg = At(LAYER_BACKGROUND);
        EXPECT_EQ(old.animFlags & (LANIM_FADE_OUT | LANIM_ALPHA), LANIM_FADE_OUT | LANIM_ALPHA);
        // After the commit, duration holds the absolute end time of the fade.
        EXPECT_EQ(old.duration, now + r.oldMs);
        EXPECT_EQ(old.freeWhenDone, 1);
        EXPECT_EQ(bg.animFlags, LANIM_FADE_IN | LANIM_ALPHA);
        EXPECT_EQ(bg.duration, now + r.newMs);
        // Only the move bit is compared, since the fade flags are set beside it.
        EXPECT_EQ(old.animFlags & LANIM_MOVE, r.dx != 0 || r.dy != 0 ? LANIM_MOVE : 0u);
        // Read before any update, while the layer is still at its starting point.
        EXPECT_EQ(old.targetX - old.x, r.dx);
        EXPECT_EQ(old.targetY - old.y, r.dy);
        EXPECT_EQ(old.animFlags & LANIM_ROTATE_SCREEN, r.rotates ? LANIM_ROTATE_SCREEN : 0u);
        if (r.rotates) {
            EXPECT_EQ(old.angle, 12.0f);
        }
        EXPECT_TRUE(Settle());
        EXPECT_EQ(old.inUse, 0);
        EXPECT_EQ(bg.alpha, 1.0f);
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), 1) << "the old picture is freed";
    }
}

// Delays are absolute start times after the commit.
TEST_F(TransitionTest, MaskTilesAndWhenTheOldSceneGoes) {
    // Delays here are relative to the commit, and the clock reading is added when they are
    // compared.
    struct Tile {
        int32_t layer;
        float x, y;
        uint32_t w, h;
        uint32_t delay;
    };
    struct Row {
        int32_t type;
        uint32_t d;
        uint32_t t;
        std::vector<Tile> tiles;
        int32_t lastLayer;  // the highest tile
    };
    // The rows pick first, last and odd tiles. In STRIPES_BOTH the step is 1600 / 16 = 100, so
    // layer 103, the second stripe from the right, is at 1240 - 80 = 1160 and starts at 100. In
    // BANDS the step is 1200 / 12 = 100 and the last pair starts at 1100. In the spiral the step
    // is 10, and the corners at places 15, 30 and 45 start at 150, 300 and 450.
    const std::vector<Row> rows = {
        {EFFECT_STRIPES_LEFT,
         1000,
         992,
         {{100, 0, 0, 40, 720, 0}, {101, 40, 0, 40, 720, 31}, {131, 1240, 0, 40, 720, 961}},
         131},
        {EFFECT_STRIPES_BOTH,
         1600,
         1600,
         {{100, 0, 0, 40, 720, 0},
          {101, 1240, 0, 40, 720, 0},
          {103, 1160, 0, 40, 720, 100},
          {131, 40, 0, 40, 720, 1500}},
         131},
        {EFFECT_BANDS,
         1200,
         1200,
         {{100, 0, 0, 1280, 30, 0},
          {101, 0, 690, 1280, 30, 0},
          {122, 0, 660, 1280, 30, 1100},
          {123, 0, 30, 1280, 30, 1100}},
         123},
        {EFFECT_BOXES, 800, 800, {{100, 624, 351, 32, 18, 0}, {139, 0, 0, 1280, 720, 780}}, 139},
        {EFFECT_TILES_ROWS,
         2560,
         2560,
         {{100, 0, 0, 80, 45, 0}, {117, 80, 45, 80, 45, 170}, {355, 1200, 675, 80, 45, 2550}},
         355},
        {EFFECT_TILES_SPIRAL,
         2560,
         2560,
         {{100 + 15, 1200, 0, 80, 45, 150},
          {100 + 16 * 15 + 15, 1200, 675, 80, 45, 300},
          {100 + 16 * 15, 0, 675, 80, 45, 450},
          {100 + 16, 0, 45, 80, 45, 590},
          {100 + 17, 80, 45, 80, 45, 600},
          {100 + 16 * 8 + 7, 560, 360, 80, 45, 2550}},
         355},
        {EFFECT_STRIPS_8, 1024, 1024, {{100, 0, 0, 9, 720, 0}, {131, 1240, 0, 9, 720, 496}}, 131},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        ClearLayers();
        g_TextureControl.ReleaseAll();
        Scenes(0xFFFF0000, 0xFF0000FF);
        g_SysDrawEffect.RunEffect(Effect(r.type, r.d));
        const uint32_t now = plat::timeGetTime();
        for (const Tile& t : r.tiles) {
            SCOPED_TRACE(t.layer);
            const LayerRecord& tile = At(t.layer);
            EXPECT_EQ(tile.group, GROUP_MASK);
            // A mask is not shown while its delay is pending.
            EXPECT_EQ(tile.visible, 0);
            EXPECT_EQ(tile.texture, nullptr);
            EXPECT_EQ(tile.x, t.x);
            EXPECT_EQ(tile.y, t.y);
            EXPECT_EQ(tile.width, t.w);
            EXPECT_EQ(tile.height, t.h);
            EXPECT_EQ(tile.delay, now + t.delay);
            EXPECT_NE(tile.animFlags & LANIM_DELAYED, 0u);
        }
        // The layer after the highest tile must be free, which catches a loop that commits too
        // many.
        EXPECT_EQ(At(r.lastLayer + 1).inUse, 0);
        const LayerRecord& old = At(LAYER_OLD_BACKGROUND);
        // The whole flag word is compared: the old scene is waiting for T with its fade already
        // set.
        EXPECT_EQ(old.animFlags, LANIM_DELAYED | LANIM_FADE_OUT | LANIM_ALPHA);
        EXPECT_EQ(old.delay, now + r.t);
        EXPECT_EQ(At(LAYER_BACKGROUND).duration, now + 10);
        EXPECT_TRUE(Settle());
        EXPECT_EQ(old.inUse, 0);
        // The old scene is freed, but the masks are not part of its group and remain.
        EXPECT_EQ(At(r.lastLayer).inUse, 1) << "tiles stay until the next change";
    }
}

TEST_F(TransitionTest, RandomTilesAndWideningStrips) {
    Scenes(0xFFFF0000, 0xFF0000FF);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_TILES_RANDOM_16, 200));
    const uint32_t now = plat::timeGetTime();
    // The 256 tiles occupy layers 100 to 355.
    for (int32_t n = 100; n < 356; ++n) {
        EXPECT_EQ(At(n).delay, now) << n << ": 200 / 256 is 0, every tile at once";
    }

    // The generator is seeded just before each of the two runs, so both draw the same 64 numbers.
    plat::srand(7);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_TILES_RANDOM_8, 6400));
    std::vector<uint32_t> first;
    for (int32_t n = 100; n < 164; ++n) {
        // The clock has not moved since the first effect, so the earlier reading still serves as
        // the base.
        EXPECT_EQ((At(n).delay - now) % 100, 0u) << "multiples of 6400 / 64";
        EXPECT_LT(At(n).delay - now, 6400u);
        first.push_back(At(n).delay);
    }
    // Layer 163 is row 7, column 7: 160 x 7 = 1120 and 90 x 7 = 630.
    EXPECT_EQ(At(163).x, 1120.0f);
    EXPECT_EQ(At(163).y, 630.0f);
    plat::srand(7);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_TILES_RANDOM_8, 6400));
    for (int32_t n = 100; n < 164; ++n) {
        EXPECT_EQ(At(n).delay, first[n - 100]) << "the seed fixes the tiles";
    }

    g_SysDrawEffect.RunEffect(Effect(EFFECT_STRIPS_4, 1600));
    // The strips are committed over layers 100 to 131, which held random tiles until now. Layer
    // 131 is the last strip, at 40 x 31 = 1240.
    const LayerRecord& strip = At(131);
    EXPECT_EQ(strip.animFlags, LANIM_DELAYED | LANIM_SCALE | LANIM_SCALE_UP);
    EXPECT_EQ(strip.x, 1240.0f);
    EXPECT_EQ(strip.width, 10u);
    EXPECT_EQ(strip.delay, now + 1);
    EXPECT_EQ(strip.zoomTarget, 4.0f);
    EXPECT_EQ(At(LAYER_OLD_BACKGROUND).delay, now + 1600);
    EXPECT_TRUE(Settle());
    // The zoom shows in the vertices and not in width, which stays 10.
    EXPECT_FLOAT_EQ(strip.vertices[1].x - strip.vertices[0].x, 40.0f) << "grown to 40 wide";
}

TEST_F(TransitionTest, ColourFades) {
    Picture("bg", 8, 8, 0xFF0000FF);
    g_SysDrawEffect.SetBackground("bg", false);
    struct Row {
        uint8_t from, to;
        uint32_t d;
        uint32_t flags;
        float alpha;  // at the commit
        bool inUseAtEnd;
    };
    // The second row ends at 128, not at 0, and still the fill is gone at the end: fading down
    // frees the layer whatever its target. Equal alphas and a duration of 0 set no flags and leave
    // the fill in place.
    const Row rows[] = {
        {0, 255, 1600, LANIM_FADE_IN | LANIM_ALPHA, 0.0f, true},
        {255, 128, 1600, LANIM_FADE_OUT | LANIM_ALPHA, 1.0f, false},
        {100, 100, 1600, 0, 100.0f / 255.0f, true},
        {0, 200, 0, 0, 200.0f / 255.0f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " " + std::to_string(r.to));
        EffectParams p = Effect(EFFECT_COLOR_FADE, r.d);
        p.fill = {10, 20, 30, r.from, r.to};
        g_SysDrawEffect.RunEffect(p);
        const LayerRecord& fill = At(LAYER_COLOR_FILL);
        EXPECT_EQ(fill.group, GROUP_OLD_SCENE);
        EXPECT_EQ(fill.width, 1280u);
        EXPECT_EQ(fill.texture, nullptr);
        EXPECT_EQ(fill.animFlags, r.flags);
        EXPECT_FLOAT_EQ(fill.alpha, r.alpha);
        // The colour 10, 20, 30 is 0A 14 1E in hex, and the alpha sits in the top byte. With no
        // duration the end alpha is there at once.
        EXPECT_EQ(fill.vertices[0].diffuse,
                  static_cast<uint32_t>(r.d == 0 ? r.to : r.from) << 24 | 0x0A141Eu);
        EXPECT_TRUE(Settle());
        EXPECT_EQ(fill.inUse, r.inUseAtEnd ? 1 : 0);
        if (r.inUseAtEnd) {
            EXPECT_FLOAT_EQ(fill.alpha, r.to / 255.0f);
        }
    }
}

TEST_F(TransitionTest, ShakeTakesTheBackgroundAndEveryCharacter) {
    Picture("ch", 40, 80, 0xFF00FF00);
    // Positions 0 and 5 are expected on layers 639 and 659, as each slot takes four layers.
    g_SysDrawEffect.SetCharacter("ch", 0, false);
    g_SysDrawEffect.SetCharacter("ch", 5, false);
    ASSERT_TRUE(Settle());
    EffectParams shake = Effect(EFFECT_SHAKE, 60);
    shake.shakeX = 10.0f;
    shake.shakeY = 6.0f;
    shake.shakeInterval = 2;
    shake.seeded = 1;
    // A copy by value, because At returns the live record and would otherwise be compared with
    // itself.
    const LayerRecord before = At(639);
    g_SysDrawEffect.RunEffect(shake);
    EXPECT_EQ(std::memcmp(&before, &At(639), sizeof(LayerRecord)), 0)
        << "nothing without a background";

    Picture("bg", 8, 8, 0xFF0000FF);
    g_SysDrawEffect.SetBackground("bg", false);
    g_SysDrawEffect.SetCharacter("ch", 0, false);
    g_SysDrawEffect.SetCharacter("ch", 5, false);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_CUT, 0));
    ASSERT_TRUE(Settle());
    // Stored as if a save had been made during the shake, so that the last check can see it
    // cleared when the shake ends.
    Rec().savedEffect = shake;
    g_SysDrawEffect.RunEffect(shake);
    const uint32_t seed = plat::timeGetTime();
    for (int32_t n : {int32_t{LAYER_BACKGROUND}, 639, 659}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(At(n).animFlags, LANIM_SHAKE | LANIM_SHAKE_X | LANIM_SHAKE_Y | LANIM_DELAYED);
        EXPECT_EQ(At(n).shakeSeed, static_cast<int32_t>(seed)) << "one seed for all";
        EXPECT_EQ(At(n).shakeDuration, 60.0f);
        EXPECT_EQ(At(n).shakeAmplitudeX, 10.0f);
    }
    // Layer 643 belongs to the next slot, which holds no character and must be left alone.
    EXPECT_EQ(At(643).animFlags, 0u) << "an empty position";
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy()) << "a shake alone keeps nobody waiting";
    for (int tick = 1; tick <= 60; ++tick) {
        Update(16);
        // With an interval of 2 the first step comes on tick 1 and then one on each even tick: 1,
        // 2, 2, 3, 3 for ticks 1 to 5.
        EXPECT_EQ(At(LAYER_BACKGROUND).shakeCount, (tick + 2) / 2) << tick;
    }
    // The shake still runs on the tick equal to its duration and ends on the one after.
    EXPECT_NE(At(LAYER_BACKGROUND).animFlags & LANIM_SHAKE, 0u) << "60 ticks: 960 ms";
    Update(16);
    EXPECT_EQ(At(LAYER_BACKGROUND).animFlags, 0u);
    EXPECT_EQ(At(659).vertices[0].x, 619.5f) << "at rest";
    EXPECT_EQ(Rec().savedEffect.type, 0);
}

TEST_F(TransitionTest, ShakeValuesFromScriptsAndSaves) {
    Picture("bg", 8, 8, 0xFF0000FF);
    g_SysDrawEffect.SetBackground("bg", false);
    g_SysDrawEffect.MoveBackground(0, 30.0f, 20.0f, true, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An interval of 0 or below must neither stop the shake early nor divide by zero.
    for (int32_t interval : {0, -3}) {
        // Covers no shake, less than a pixel, a negative value, one that is not a number and one
        // far beyond the limit.
        for (float amplitude : {0.0f, 0.5f, -4.0f, nan, 1e30f}) {
            SCOPED_TRACE(std::to_string(interval) + " " + std::to_string(amplitude));
            EffectParams shake = Effect(EFFECT_SHAKE, 8);
            shake.shakeX = shake.shakeY = amplitude;
            shake.shakeInterval = interval;
            shake.rotation = nan;
            Rec().savedEffect = shake;
            g_SysDrawEffect.RunEffect(shake);
            EXPECT_TRUE(std::isfinite(At(LAYER_BACKGROUND).shakeAmplitudeX));
            // 1e30 is cut down to the shake limit of 2048.
            EXPECT_LE(std::fabs(At(LAYER_BACKGROUND).shakeAmplitudeY), 2048.0f);
            for (int i = 0; i < 8; ++i) {
                Update(16);
                EXPECT_NE(At(LAYER_BACKGROUND).animFlags, 0u) << "runs its duration";
                for (const LayerVertex& v : At(LAYER_BACKGROUND).vertices) {
                    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
                    EXPECT_LE(std::fabs(v.x), 4200.0f);
                }
            }
            Update(16);
            EXPECT_EQ(At(LAYER_BACKGROUND).animFlags, 0u);
            // Back where the scroll to (30, 20) ended, less the half pixel that the vertices
            // carry.
            EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].x, 29.5f);
            EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].y, 19.5f);
            EXPECT_EQ(Rec().savedEffect.shakeInterval, 0);
        }
    }
}

TEST_F(TransitionTest, PixelsOfTheSpiralAndTheStripes) {
    Scenes(0xFFFF0000, 0xFF0000FF);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_TILES_SPIRAL, 2560));
    Frame(16);
    // The two frames add 16 ms each, so the second one is drawn at exactly 305 ms.
    plat::AdvanceManualClock(305 - 16 - 16);
    Frame(16);
    // Samples near the middle of a tile, away from its edges.
    const auto tile = [&](int r, int k) { return BackBufferPixel(80 * k + 40, 45 * r + 22); };
    // At 10 ms a place, 305 ms has opened places 0 to 30. Tile (15, 15) is place 30 and (0, 8) is
    // place 8, while (15, 14) is place 31, due at 310, and (1, 1) is place 60.
    EXPECT_EQ(tile(15, 15), kBlue);
    EXPECT_EQ(tile(0, 8), kBlue);
    EXPECT_EQ(tile(15, 14), kRed);
    EXPECT_EQ(tile(1, 1), kRed);

    ClearLayers();
    g_TextureControl.ReleaseAll();
    Scenes(0xFFFF0000, 0xFF0000FF);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_STRIPES_LEFT, 1000));
    Frame(16);
    plat::AdvanceManualClock(100 - 16 - 16);
    Frame(16);
    // At 100 ms and 31 ms a stripe, stripes 0 to 3 are open, up to x = 159. Stripe 4, which holds
    // x = 170, is due at 124.
    EXPECT_EQ(BackBufferPixel(150, 300), kBlue);
    EXPECT_EQ(BackBufferPixel(170, 300), kRed);
    // Goes past T = 992, after which the whole old scene must be gone.
    plat::AdvanceManualClock(900);
    Frame(16);
    Frame(16);
    for (int x : {10, 170, 640, 1270}) {
        EXPECT_EQ(BackBufferPixel(x, 700), kBlue) << x;
    }
}

TEST_F(TransitionTest, PixelsOfTheFadesAndTheSlide) {
    Picture("bg", 8, 8, 0xFF0000FF);
    g_SysDrawEffect.SetBackground("bg", false);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_CUT, 0));
    EffectParams black = Effect(EFFECT_COLOR_FADE, 1600);
    black.fill = {0, 0, 0, 0, 255};
    g_SysDrawEffect.RunEffect(black);
    // 50 frames of 16 ms are 800 of the 1600 ms, so half of the blue is left.
    for (int i = 0; i < 50; ++i) {
        Frame(16);
    }
    ExpectNear(BackBufferPixel(640, 360), 0, 0, 128, "half way to black");
    // Another 960 ms takes the fade past its end.
    for (int i = 0; i < 60; ++i) {
        Frame(16);
    }
    EXPECT_EQ(BackBufferPixel(640, 360), 0u);
    EffectParams back = Effect(EFFECT_COLOR_FADE, 320);
    back.fill = {0, 0, 0, 255, 0};
    g_SysDrawEffect.RunEffect(back);
    // 480 ms, well over the 320 ms of the fade back.
    for (int i = 0; i < 30; ++i) {
        Frame(16);
    }
    EXPECT_EQ(BackBufferPixel(640, 360), kBlue);
    EXPECT_EQ(At(LAYER_COLOR_FILL).inUse, 0);

    ClearLayers();
    g_TextureControl.ReleaseAll();
    Scenes(0xFFFF0000, 0xFF0000FF);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_SLIDE_OUT_RIGHT, 1600));
    // Half of the 1600 ms has moved the old scene 640 to the right and halved its alpha. x = 600
    // is therefore uncovered, and x = 700 shows red and blue in equal parts.
    for (int i = 0; i < 50; ++i) {
        Frame(16);
    }
    EXPECT_EQ(BackBufferPixel(600, 360), kBlue);
    ExpectNear(BackBufferPixel(700, 360), 127, 0, 128, "the old scene half gone");
}

TEST_F(TransitionTest, RotateOutTurnsAboutTheScreenCentre) {
    // The green square spans 620-660 by 340-380, centred on the middle of the screen, so a turn
    // about that point keeps it there.
    WideScenes(0xFFFF0000, 0xFF0000FF, {{620, 340, 40, 40, 0xFF00FF00}});
    EffectParams p = Effect(EFFECT_ROTATE_OUT, 3200);
    p.rotation = 90.0f;
    g_SysDrawEffect.RunEffect(p);
    for (int i = 0; i < 3; ++i) {
        Frame(16);
        const uint32_t centre = BackBufferPixel(640, 360);
        // Not the full 255, because the old scene is fading while it turns.
        EXPECT_GT(Channel(centre, 8), 200u) << i;
        EXPECT_LT(Channel(centre, 16), 20u) << i;
    }
    EXPECT_NE(BackBufferPixel(660, 460) & 0x00FF00, 0x00FF00u) << "the picture did turn";
}

}  // namespace
