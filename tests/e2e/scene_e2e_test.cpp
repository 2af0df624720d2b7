#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/effect/rq_sys_draw_effect.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The demo's own pictures on the smallest game, with a probe in place of the logo so that no
// screen's steps interfere.
class SceneE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = fs::temp_directory_path() / ("velmora_scene_" + std::to_string(::getpid()));
        fs::create_directories(game_ / "cg");
        ASSERT_TRUE(WriteMinimalGame(game_.string() + "/"));
        const fs::path demo = fs::path(VELMORA_DEMO_GAME) / "cg";
        // The backgrounds ship scrambled, the figure and the cut-in plain.
        for (const char* name : {"bg_hall.gax", "bg_tower.gax", "st_c_1.png", "ci_letter.png"}) {
            const fs::path picture = demo / name;
            ASSERT_TRUE(fs::exists(picture)) << picture << ": build the demo target";
            fs::copy_file(picture, game_ / "cg" / name, fs::copy_options::overwrite_existing);
        }
    }
    void TearDown() override { fs::remove_all(game_); }

    static uint32_t Rgb(Harness& h, int x, int y) { return h.Pixel(x, y) & 0x00FFFFFFu; }

    fs::path game_;
    std::vector<std::string> log_;
};

TEST_F(SceneE2ETest, SpiralFromTheHallToTheTower) {
    ProbeStage logo("0", &log_);
    HarnessOptions o;
    o.fixtureFolder = game_.string();
    o.probes.emplace_back(STAGE_LOGO, &logo);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(2);

    g_SysDrawEffect.SetBackground("bg_hall", false);
    EffectParams cut;
    cut.type = EFFECT_CUT;
    g_SysDrawEffect.RunEffect(cut);
    h.Run(3);
    g_SysDrawEffect.SetCharacter("st_c_1", 0, false);
    h.Run(15);
    LayerRecord cutIn;
    cutIn.layer = 0;
    cutIn.width = 640;
    cutIn.height = 400;
    cutIn.x = cutIn.targetX = 700.0f;
    cutIn.y = cutIn.targetY = 300.0f;
    cutIn.duration = 16;
    cutIn.animFlags = LANIM_MOVE;
    cutIn.alpha = 1.0f;
    g_SysDrawEffect.CutIn(cutIn, "ci_letter");
    h.Run(3);
    const uint32_t room = Rgb(h, 600, 382);  // the wall, on the spiral's last tile
    EXPECT_EQ(room, 0x705840u);
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());

    g_SysDrawEffect.SetBackground("bg_tower", false);
    EffectParams spiral;
    spiral.type = EFFECT_TILES_SPIRAL;
    spiral.duration = 2560;
    g_SysDrawEffect.RunEffect(spiral);
    h.Run(80);  // 1280 ms: half the tiles
    fs::create_directories("test_output");
    EXPECT_TRUE(h.SavePng("test_output/spiral_mid.png"));
    const uint32_t sky = Rgb(h, 680, 22);  // the sky, on the eighth tile
    EXPECT_NE(sky, room);
    EXPECT_EQ(sky, 0x283850u) << "the tower's sky behind the front";
    EXPECT_EQ(Rgb(h, 600, 382), room) << "the hall ahead of the front";
    EXPECT_EQ(Rgb(h, 40 + 80 * 1, 22 + 45 * 2), 0x283850u) << "ring one has gone";
    EXPECT_EQ(Rgb(h, 704, 304), 0xF0E8D8u) << "the cut-in stays on top";
    EXPECT_EQ(Rgb(h, 740, 340), 0xFFF8E8u);
    EXPECT_TRUE(g_SysDrawEffect.IsSceneBusy());

    h.Run(83);  // past 2.6 s
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());
    EXPECT_EQ(Rgb(h, 600, 382), 0x506070u) << "the tower itself";
    EXPECT_TRUE(h.MessageBoxes().empty());
    h.Close();
    h.Run(3);
    EXPECT_EQ(h.Finish(), 0);
}

// CI 0 640 400 0 0 600 300 640 0 ci_letter: the letter slides from the corner to (600, 300); a
// transition during the slide and transitions after it leave it on its way and then on its target.
TEST_F(SceneE2ETest, AMovingCutInKeepsItsWayThroughTransitions) {
    ProbeStage logo("0", &log_);
    HarnessOptions o;
    o.fixtureFolder = game_.string();
    o.probes.emplace_back(STAGE_LOGO, &logo);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(2);
    g_SysDrawEffect.SetBackground("bg_hall", false);
    EffectParams cut;
    cut.type = EFFECT_CUT;
    g_SysDrawEffect.RunEffect(cut);
    h.Run(3);

    LayerRecord cutIn;
    cutIn.layer = 0;
    cutIn.width = 640;
    cutIn.height = 400;
    cutIn.targetX = 600.0f;
    cutIn.targetY = 300.0f;
    cutIn.duration = 640;  // 40 ticks of 15 and 7.5 pixels
    cutIn.animFlags = LANIM_MOVE;
    cutIn.alpha = 1.0f;
    g_SysDrawEffect.CutIn(cutIn, "ci_letter");
    h.Run(10);
    EffectParams crossfade;  // EF 1 300
    crossfade.type = EFFECT_CROSSFADE;
    crossfade.duration = 300;
    g_SysDrawEffect.RunEffect(crossfade);
    h.Run(2);
    // About (180, 90) now. The point lies inside the letter there, and outside it both at the
    // corner where the slide began and at the target.
    EXPECT_EQ(Rgb(h, 560, 440), 0xFFF8E8u) << "the letter on its way";

    const auto onTarget = [&](const char* when) {
        EXPECT_EQ(Rgb(h, 604, 304), 0xF0E8D8u) << when << ": the letter's border at its target";
        EXPECT_EQ(Rgb(h, 1000, 600), 0xFFF8E8u) << when;
        const uint32_t corner = Rgb(h, 20, 20);
        EXPECT_NE(corner, 0xF0E8D8u) << when << ": nothing of the letter in the corner";
        EXPECT_NE(corner, 0xFFF8E8u) << when;
    };
    h.Run(40);
    onTarget("the slide over");
    g_SysDrawEffect.RunEffect(crossfade);
    h.Run(3);
    onTarget("a crossfade after the slide");

    g_SysDrawEffect.SetBackground("bg_tower", false);  // CF, then EF 21
    EffectParams spiral;
    spiral.type = EFFECT_TILES_SPIRAL;
    spiral.duration = 2560;
    g_SysDrawEffect.RunEffect(spiral);
    h.Run(80);
    onTarget("half way through the spiral");
    h.Run(83);
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());
    onTarget("the spiral over");
    EXPECT_TRUE(h.MessageBoxes().empty());
    h.Close();
    h.Run(3);
    EXPECT_EQ(h.Finish(), 0);
}

}  // namespace
