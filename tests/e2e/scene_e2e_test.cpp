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
    void TearDown() override {
        harness_.reset();
        fs::remove_all(game_);
    }

    static uint32_t Rgb(Harness& h, int x, int y) { return h.Pixel(x, y) & 0x00FFFFFFu; }

    // The game started, the hall shown by a cut.
    void StartInTheHall() {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.probes.emplace_back(STAGE_LOGO, &logo_);
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        harness_->Run(2);
        g_SysDrawEffect.SetBackground("bg_hall", false);
        EffectParams cut;
        cut.type = EFFECT_CUT;
        g_SysDrawEffect.RunEffect(cut);
        harness_->Run(3);
    }

    // The 640 x 400 letter as a cut-in moving from (x, y) to the target in `duration` ms.
    static LayerRecord Letter(float x, float y, float targetX, float targetY, uint32_t duration) {
        LayerRecord cutIn;
        cutIn.layer = 0;
        cutIn.width = 640;
        cutIn.height = 400;
        cutIn.x = x;
        cutIn.y = y;
        cutIn.targetX = targetX;
        cutIn.targetY = targetY;
        cutIn.duration = duration;
        cutIn.animFlags = LANIM_MOVE;
        cutIn.alpha = 1.0f;
        return cutIn;
    }

    // CF bg_tower, then EF 21 over 2.56 s.
    static void SpiralToTheTower() {
        g_SysDrawEffect.SetBackground("bg_tower", false);
        EffectParams spiral;
        spiral.type = EFFECT_TILES_SPIRAL;
        spiral.duration = 2560;
        g_SysDrawEffect.RunEffect(spiral);
    }

    // No message box came up, and the program ends cleanly when closed.
    void CloseCleanly() {
        EXPECT_TRUE(harness_->MessageBoxes().empty());
        harness_->Close();
        harness_->Run(3);
        EXPECT_EQ(harness_->Finish(), 0);
    }

    fs::path game_;
    std::vector<std::string> log_;
    ProbeStage logo_{"0", &log_};
    std::unique_ptr<Harness> harness_;
};

TEST_F(SceneE2ETest, SpiralFromTheHallToTheTower) {
    ASSERT_NO_FATAL_FAILURE(StartInTheHall());
    Harness& h = *harness_;
    g_SysDrawEffect.SetCharacter("st_c_1", 0, false);
    h.Run(15);
    g_SysDrawEffect.CutIn(Letter(700.0f, 300.0f, 700.0f, 300.0f, 16), "ci_letter");
    h.Run(3);
    const uint32_t room = Rgb(h, 600, 382);  // the wall, on the spiral's last tile
    EXPECT_EQ(room, 0x705840u);
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());

    SpiralToTheTower();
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
    CloseCleanly();
}

// CI 0 640 400 0 0 600 300 640 0 ci_letter: the letter slides from the corner to (600, 300); a
// transition during the slide and transitions after it leave it on its way and then on its target.
TEST_F(SceneE2ETest, AMovingCutInKeepsItsWayThroughTransitions) {
    ASSERT_NO_FATAL_FAILURE(StartInTheHall());
    Harness& h = *harness_;
    // 40 ticks of 15 and 7.5 pixels.
    g_SysDrawEffect.CutIn(Letter(0.0f, 0.0f, 600.0f, 300.0f, 640), "ci_letter");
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

    SpiralToTheTower();
    h.Run(80);
    onTarget("half way through the spiral");
    h.Run(83);
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());
    onTarget("the spiral over");
    CloseCleanly();
}

}  // namespace
