/*
 * Copies the demo's emote files into a generated minimal game, places two characters and a logo
 * through the graphics globals, and judges the drawn frame by colour. The fixture builds the game
 * folder before the harness starts. The test sets its layers directly once the harness is up, runs
 * 120 steps and reads the back buffer. Find then turns the pixels into a count, a topmost row and
 * coordinate sums, from which the test works out where each figure stands.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "scenario/define/rq_sce_system.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

// The demo's animated characters and logo on the smallest game, over a flat background, with a
// probe in place of the logo screen.
class CharacterE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        // Leftovers under a reused id are removed before anything is written.
        game_ = fs::temp_directory_path() / ("velmora_character_" + std::to_string(::getpid()));
        fs::remove_all(game_);
        fs::create_directories(game_ / "cg");
        ASSERT_TRUE(WriteMinimalGame(game_.string() + "/"));
        const fs::path demo(VELMORA_DEMO_GAME);
        for (const char* name : {"cg/psbpack.dat", "cg/emote_test.psb", "cg/emote_lite_logo_d5.psb",
                                 "mira_define.dat"}) {
            // Checked before the copy, because copy_file throws on a missing source and the hint
            // about the demo target would be lost.
            ASSERT_TRUE(fs::exists(demo / name)) << demo / name << ": build the demo target";
            fs::copy_file(demo / name, game_ / name, fs::copy_options::overwrite_existing);
        }
    }
    void TearDown() override { fs::remove_all(game_); }

    struct Found {
        int count = 0;
        // Starts above any row, so the first match lowers it. It stays INT_MAX when nothing
        // matches, so check count before using it.
        int top = INT_MAX;
        // Sums, not means: the caller divides by count, which must not be zero. Even a full frame
        // of matches gives x only 589,363,200.
        long sumX = 0;
        long sumY = 0;
    };
    // Pixels within 3 of the colour on every channel.
    static Found Find(const std::vector<uint32_t>& pixels, uint32_t rgb) {
        Found f;
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280; ++x) {
                // The buffer must hold 1280 * 720 = 921,600 pixels, row by row.
                const uint32_t p = pixels[static_cast<size_t>(y) * 1280 + x];
                bool near = true;
                // The top byte is not compared, so alpha has no say. For 0x503040 a red of 0x53
                // still matches and 0x54 does not.
                for (int shift : {0, 8, 16}) {
                    near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                            static_cast<int>((rgb >> shift) & 0xFF)) <= 3;
                }
                if (near) {
                    ++f.count;
                    f.top = std::min(f.top, y);
                    f.sumX += x;
                    f.sumY += y;
                }
            }
        }
        return f;
    }

    fs::path game_;
    std::vector<std::string> log_;
};

TEST_F(CharacterE2ETest, TwoCharactersAndTheLogoShowOverTheBackground) {
    ProbeStage probe("0", &log_);
    HarnessOptions o;
    o.fixtureFolder = game_.string();
    o.probes.emplace_back(STAGE_LOGO, &probe);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(2);

    LayerRecord ground{};
    ground.layer = 501;
    ground.group = GROUP_SCENE;
    ground.width = 1280;
    ground.height = 720;
    ground.alpha = 1.0f;
    // As a colour this is more than 3 away from the hair, blush and ring colours on some channel,
    // so bare background is never counted.
    ground.color = {64.0f, 80.0f, 96.0f, 255.0f};
    ground.visible = 1;
    g_2DLayerControl.SetLayer(ground);

    g_SysDrawEffect.SetCharacter("chr_a.psb", 0, false);
    g_SysDrawEffect.SetCharacter("chr_b.psb", 3, false);
    for (int position : {0, 3}) {
        // No idle variation: it would move the figures up and down by their own timers.
        g_SysDrawEffect.SetWaitPose(position, "no_idle_variation");
        for (const char* pattern : {"face_smile", "blush"}) {
            const int index = g_SceSystem.FindEmotePattern(pattern);
            // A negative index means the pattern name was not found, so stop before applying it.
            ASSERT_GE(index, 0) << pattern;
            g_SysDrawEffect.ApplyEmotePattern(position, index, 0.0f, 0.0f);
        }
    }
    LayerRecord logo{};
    logo.layer = 2304;
    logo.width = 1280;
    logo.height = 720;
    logo.alpha = 1.0f;
    logo.color = {255.0f, 255.0f, 255.0f, 255.0f};
    logo.visible = 1;
    // The player is put into the record here, so this has to come before SetLayer is given the
    // record.
    g_GraSystem.LoadEmotePlayer("emote_lite_logo_d5.psb", logo, 0.4f, nullptr);
    ASSERT_NE(logo.emotePlayer, nullptr);
    g_2DLayerControl.SetLayer(logo);
    ASSERT_NE(g_2DLayerControl.GetLayer(639)->emotePlayer, nullptr) << "chr_a from the archive";
    ASSERT_NE(g_2DLayerControl.GetLayer(651)->emotePlayer, nullptr) << "chr_b from the archive";

    h.Run(120);
    fs::create_directories("test_output");
    EXPECT_TRUE(h.SavePng("test_output/character_e2e_two_and_logo.png"));

    std::vector<uint32_t> pixels;
    ASSERT_TRUE(h.ReadBackBuffer(pixels));
    const Found blush = Find(pixels, 0xFF5FA0);
    EXPECT_GT(blush.count, 200) << "both characters blush";
    // The hair colours tell the two characters apart, so each can be measured alone.
    const Found hairA = Find(pixels, 0x503040);
    const Found hairB = Find(pixels, 0x2A4A80);
    ASSERT_GT(hairA.count, 0);
    ASSERT_GT(hairB.count, 0);
    EXPECT_NEAR(hairB.top - hairA.top, 24, 1) << "chr_b stands 24 px lower";
    EXPECT_LT(hairA.sumX / hairA.count, 400) << "chr_a at the left";
    EXPECT_GT(hairB.sumX / hairB.count, 700) << "chr_b right of the centre";
    const Found ring = Find(pixels, 0xE0A020);
    ASSERT_GT(ring.count, 100);
    // The mean position of an evenly drawn ring is its centre, and the screen's centre is 1280 / 2
    // = 640 and 720 / 2 = 360. The cast keeps the fraction that dividing two integers would drop.
    EXPECT_NEAR(static_cast<double>(ring.sumX) / ring.count, 640.0, 3.0);
    EXPECT_NEAR(static_cast<double>(ring.sumY) / ring.count, 360.0, 3.0);
    EXPECT_TRUE(h.MessageBoxes().empty());
}

}  // namespace
