// The demo played through on the harness: a new game on the real play screen, lines clicked on,
// choices picked, to the request that ends play, as demo/scenario/transcript.utf8.txt says.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/text/cp932.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

// One instruction of a run. Which fields hold something depends on `what`: line and pass fill
// `who` and `text`, choose and map fill `choice`, end keeps its word in `text`, and key fills
// none.
struct Step {
    std::string what;  // line, pass, key, choose, map, end
    std::string who;   // CP932; empty for no speaker
    std::string text;  // CP932
    int choice = 0;
};

struct StoryRun {
    std::string name;
    bool movieOff = false;  // the settings' opening movie switched off before the new game
    std::vector<Step> steps;
};

// A failed conversion marks the test failed but does not stop it; the caller goes on with whatever
// `out` holds.
std::string Sjis(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(plat::Utf8ToCp932(utf8, out)) << utf8;
    return out;
}

// A run line opens a new StoryRun and later lines are added to the newest one. A file that cannot
// be opened gives an empty list, which PlayRun reports as a run it cannot find.
std::vector<StoryRun> ReadTranscript() {
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "demo" / "scenario" / "transcript.utf8.txt");
    std::vector<StoryRun> runs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        Step s;
        words >> s.what;
        if (s.what == "run") {
            runs.push_back({});
            std::string option;
            // With no second word `option` stays empty, so the movie stays on.
            words >> runs.back().name >> option;
            runs.back().movieOff = option == "movie-off";
            continue;
        }
        if (s.what == "line" || s.what == "pass") {
            std::string who;
            // `std::ws` eats the blanks after the speaker, so getline takes the rest of the line
            // with its inner spaces: "line - Good day" gives the speaker "-" and the text "Good
            // day".
            words >> who >> std::ws;
            std::getline(words, s.text);
            s.who = who == "-" ? "" : Sjis(who);
            s.text = Sjis(s.text);
        } else if (s.what == "choose" || s.what == "map") {
            words >> s.choice;
        } else if (s.what == "end") {
            words >> s.text;
        }
        // Steps before the first run line have no run to belong to and are dropped.
        if (!runs.empty()) {
            runs.back().steps.push_back(s);
        }
    }
    return runs;
}

// All three colour channels must be at least `by` above the reference. With a channel of 16 and
// `by` 100 the pixel needs 116 or more there; a reference channel above 155 could not be beaten by
// 100 at all.
bool Brighter(uint32_t p, uint32_t ref, int by) {
    for (int shift : {0, 8, 16}) {
        if (static_cast<int>((p >> shift) & 0xFF) < static_cast<int>((ref >> shift) & 0xFF) + by) {
            return false;
        }
    }
    return true;
}

// The PNG read back as 0x00RRGGBB, row by row.
std::vector<uint32_t> ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return pixels;
    }
    // Bytes in the order B, G, R, A read as 0xAARRGGBB in a little-endian uint32_t; the mask below
    // then drops the alpha.
    image.format = PNG_FORMAT_BGRA;
    pixels.resize(static_cast<size_t>(image.width) * image.height);
    // Another picture size or a failed read ends as an empty vector, which the caller's size check
    // turns into a failure.
    if (image.width != 1280 || image.height != 720 ||
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        pixels.clear();
    }
    for (uint32_t& p : pixels) {
        p &= 0x00FFFFFFu;
    }
    return pixels;
}

class PlayThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fs::path(VELMORA_DEMO_GAME) / "mira_sce.dat"))
            << VELMORA_DEMO_GAME << ": build the demo target";
        // A refused command writes "compile.log" into the current folder, which other test
        // processes share: each run looks for it in a folder of its own.
        origin_ = fs::current_path();
        work_ = fs::temp_directory_path() / ("velmora_play_" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
        fs::current_path(work_);
    }
    void TearDown() override {
        // TearDown runs even when SetUp's assertion fails. `origin_` is then still empty, and
        // there is no folder to leave or remove.
        if (!origin_.empty()) {
            // Step out of the work folder before it is deleted.
            fs::current_path(origin_);
            fs::remove_all(work_);
        }
    }

    RQStage* Play() { return g_SysMain.GetStage(STAGE_PLAY); }

    // Frames until the play screen waits for the player (a typed line, a key wait, a choice),
    // the destination map takes clicks, or play has been left. False when none comes.
    bool Settle(Harness& h) {
        // A frame runs before the first look, so the click or choice just made can take effect and
        // the old wait is not taken for the new one.
        for (int frame = 0; frame < 4000; ++frame) {
            h.Run(1);
            RQStage* play = Play();
            if (g_SysMain.GetStageIndex() == STAGE_MAP &&
                g_SysMain.GetStage(STAGE_MAP)->GetState() == 2) {
                return true;
            }
            // Frames spent on other screens count towards the limit too.
            if (g_SysMain.GetStageIndex() != STAGE_PLAY) {
                continue;
            }
            if (play->GetPlayState() == PLAYSTATE_LEAVING) {
                return true;
            }
            const int32_t mode = play->GetPlayMode();
            // A text wait counts only once the message text has stopped animating; a key wait or a
            // choice counts at once.
            if ((mode == PLAYMODE_TEXT_WAIT &&
                 !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) ||
                mode == PLAYMODE_KEY_WAIT || mode == PLAYMODE_SELECT) {
                return true;
            }
        }
        return false;
    }

    // A click on the middle of destination k of the map.
    static void ClickDestination(Harness& h, int k) {
        struct At {
            int x, y;
        };
        // Top-left corners; adding 84 and 85 gives the middle, so destination 2 is clicked at
        // (612, 589).
        static constexpr At kAt[8] = {{275, 380}, {473, 293}, {528, 504},  {870, 488},
                                      {719, 281}, {539, 97},  {1008, 269}, {848, 95}};
        // The mask keeps the index within the eight entries: 8 would wrap to 0.
        const At a = kAt[k & 7];
        h.Move(a.x + 84, a.y + 85, false);
        h.Run(1);
        h.ButtonDown(1, a.x + 84, a.y + 85);
        h.ButtonUp(1, a.x + 84, a.y + 85);
    }

    void CheckFirstLinePicture(Harness& h, const std::string& run) {
        // Saved under the folder the test started in, because the work folder is deleted at the
        // end.
        const fs::path out = origin_ / "test_output";
        fs::create_directories(out);
        // One file per run: the runs are separate tests and may run at once.
        const std::string png = (out / ("play_first_line_" + run + ".png")).string();
        ASSERT_TRUE(h.SavePng(png));
        const std::vector<uint32_t> px = ReadPng(png);
        // `at` does not check its index, so the full picture size must be certain before it is
        // used.
        ASSERT_EQ(px.size(), 1280u * 720u);
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 1280 + x]; };
        const uint32_t ref = at(1100, 690);  // the window's panel, away from any ink
        // One bright pixel is enough; x1 and y1 lie outside the searched area.
        auto anyBright = [&](int x0, int x1, int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    if (Brighter(at(x, y), ref, 100)) {
                        return true;
                    }
                }
            }
            return false;
        };
        EXPECT_TRUE(anyBright(202, 262, 528, 558)) << "no name";
        EXPECT_TRUE(anyBright(172, 472, 577, 607)) << "no first text line";
    }

    void PlayRun(const std::string& name);

    // The probes write here, and the end step searches it for the target's entry.
    std::vector<std::string> log_;
    fs::path origin_;
    fs::path work_;
};

void PlayThroughTest::PlayRun(const std::string& name) {
    const std::vector<StoryRun> runs = ReadTranscript();
    for (const StoryRun& run : runs) {
        if (run.name != name) {
            continue;
        }
        SCOPED_TRACE(run.name);
        log_.clear();
        // Declared before the harness, which holds plain pointers to the probes, so that they are
        // destroyed after it.
        std::vector<std::unique_ptr<ProbeStage>> probes;
        HarnessOptions o;
        o.fixtureFolder = VELMORA_DEMO_GAME;
        for (int i : {0, 1, 29}) {
            probes.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes.back().get());
        }
        Harness h(o);
        // The demo's own compile left its asset notes there; play must add none.
        fs::remove(h.FilePath("compile.log"));
        ASSERT_TRUE(h.Start());
        h.Run(2);
        if (run.movieOff) {
            g_SysConfig.GetData().movieSetting = 0;
        }
        h.StartNewGame();
        ASSERT_TRUE(Settle(h));
        ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);

        // Pass lines do not stop for the player, so they are kept until the next line step and
        // checked in the backlog then.
        std::vector<const Step*> passes;
        bool first = true;
        for (const Step& s : run.steps) {
            SCOPED_TRACE(s.what + " " + s.text);
            RQStage* play = Play();
            if (s.what == "pass") {
                passes.push_back(&s);
                continue;
            }
            if (s.what == "line") {
                ASSERT_EQ(play->GetPlayMode(), PLAYMODE_TEXT_WAIT);
                const BacklogEntry& e = g_SysMessage.GetBacklogEntry(0);
                EXPECT_EQ(e.text, s.text);
                // The backlog puts a full-width space before a speaker's name; a line with no
                // speaker has an empty name.
                EXPECT_EQ(e.name, s.who.empty() ? "" : Sjis("　") + s.who);
                for (size_t k = 0; k < passes.size(); ++k) {
                    const BacklogEntry& older =
                        g_SysMessage.GetBacklogEntry(static_cast<int>(passes.size() - k));
                    EXPECT_EQ(older.text, passes[k]->text);
                    EXPECT_EQ(older.name, Sjis("　") + passes[k]->who);
                }
                passes.clear();
                if (first) {
                    first = false;
                    CheckFirstLinePicture(h, run.name);
                }
                ASSERT_TRUE(h.Continue());
            } else if (s.what == "key") {
                ASSERT_EQ(play->GetPlayMode(), PLAYMODE_KEY_WAIT);
                ASSERT_TRUE(h.Continue());
            } else if (s.what == "choose") {
                ASSERT_EQ(play->GetPlayMode(), PLAYMODE_SELECT);
                ASSERT_TRUE(h.Choose(s.choice));
            } else if (s.what == "map") {
                ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP);
                ClickDestination(h, s.choice);
                h.Run(1);
                EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[70], s.choice);
            } else if (s.what == "end") {
                // Any word other than "title" means the ending.
                const int target = s.text == "title" ? STAGE_TITLE : STAGE_ENDING;
                ASSERT_EQ(play->GetPlayState(), PLAYSTATE_LEAVING);
                EXPECT_EQ(g_SysMain.GetRequestedTarget(), target);
                EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
                h.Run(30);  // past the black cover
                EXPECT_EQ(g_SysMain.GetStageIndex(), target);
                const std::string entered = std::to_string(target) + ".Enter(6)";
                EXPECT_NE(std::find(log_.begin(), log_.end(), entered), log_.end());
                // Play is left for good here; Settle would use up its 4000 frames and fail the
                // run.
                continue;
            }
            // Brings the program to the next stop, where the following step checks that it is the
            // kind it expects.
            ASSERT_TRUE(Settle(h));
        }
        // Start-up deletes the current folder's log; a refused command would write it again.
        EXPECT_FALSE(fs::exists(h.FilePath("compile.log")));
        EXPECT_FALSE(fs::exists("compile.log")) << "a command was refused";
        EXPECT_TRUE(h.MessageBoxes().empty());
        return;
    }
    // Reached only when no run had the name, since a matching run returns above.
    FAIL() << "the transcript has no run " << name;
}

TEST_F(PlayThroughTest, RunAPlaysToTheEnding) {
    PlayRun("a");
}

// A test of its own, with a fresh fixture and harness, so nothing carries over from run a.
TEST_F(PlayThroughTest, RunBPlaysToTheEnding) {
    PlayRun("b");
}

}  // namespace
