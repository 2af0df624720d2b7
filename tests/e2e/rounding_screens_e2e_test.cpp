// The scene replay, the music room, the word dictionary and the ending credits on the demo's
// own pictures, music and story, opened from the real title. The replay and the credits run on
// the real play screen: a replayed scene ends with its VideoEnd, and a new game played through
// ends with the story's Program 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/mm_timer.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"
#include "scenario/define/rq_sce_system.h"
#include "screens/rq_stage_dicword.h"
#include "screens/rq_stage_ending.h"
#include "screens/rq_stage_memory.h"
#include "screens/rq_stage_music.h"
#include "screens/rq_stage_title.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/entry/win_main.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace {

std::string Boxes() {
    std::string out;
    for (const auto& b : plat::WinRecordedMessageBoxes()) {
        out += b.text + "\n";
    }
    return out;
}

bool InUse(int n) {
    const LayerRecord* r = g_2DLayerControl.GetLayer(n);
    return r != nullptr && r->inUse != 0;
}

int LayersInGroup(int group) {
    int n = 0;
    for (int i = 0; i < LAYER_COUNT; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        n += r != nullptr && r->inUse != 0 && r->group == group ? 1 : 0;
    }
    return n;
}

bool MusicPlays() {
    const SoundHandle h = g_SysMain.GetBgmHandle();
    return g_SysMain.GetSoundDevice() != nullptr && h != 0 &&
           g_SysMain.GetSoundDevice()->IsPlaying(h) == 1;
}

using front_test::TextureName;

// A pick the player makes on the way through the story: a choice, or a destination on the map.
struct Pick {
    bool map = false;
    int k = 0;
};

// The picks of one play-through of the demo's transcript, in order, and whether it starts with
// the opening movie switched off. The transcript changes with the story, so the route does too.
struct StoryRoute {
    bool found = false;
    bool movieOff = false;
    std::vector<Pick> picks;
};

StoryRoute ReadRoute(const std::string& name) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/demo/scenario/transcript.utf8.txt");
    StoryRoute route;
    bool inRun = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "run") {
            std::string run;
            std::string option;
            words >> run >> option;
            inRun = run == name;
            if (inRun) {
                route.found = true;
                route.movieOff = option == "movie-off";
            }
        } else if (inRun && (what == "choose" || what == "map")) {
            Pick p;
            p.map = what == "map";
            words >> p.k;
            route.picks.push_back(p);
        }
    }
    return route;
}

class RoundingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A refused story command writes "compile.log" into the current folder, which other
        // test processes share: this one looks for it in a folder of its own.
        origin_ = std::filesystem::current_path();
        work_ = std::filesystem::temp_directory_path() /
                ("velmora_rounding_" + std::to_string(::getpid()));
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_ / "test_output");
        std::filesystem::current_path(work_);
        HarnessOptions o;
        o.fixtureFolder = VELMORA_DEMO_FOLDER;
        // Longer frames: the story's waits and fades take fewer passes.
        o.frameStepMs = 50;
        o.probes.emplace_back(STAGE_LOGO, &logo_);
        h_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(h_->Start());
        h_->Run(2);
    }
    void TearDown() override {
        if (h_) {
            h_->Finish();
        }
        std::filesystem::current_path(origin_);
        // The pictures are kept beside the other tests' output.
        std::filesystem::create_directories("test_output");
        for (const auto& f : std::filesystem::directory_iterator(work_ / "test_output")) {
            std::filesystem::copy_file(f.path(), origin_ / "test_output" / f.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove_all(work_);
    }
    // The title's menu, with its music.
    void OnTitle() {
        g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, true);
        h_->Run(3);
        ASSERT_EQ(g_SysMain.GetStage(STAGE_TITLE)->GetState(), TITLE_MENU);
        plat::WinClearRecordedMessageBoxes();
    }
    static bool CoverGone() {
        return !InUse(LAYER_STAGE_COVER) ||
               g_2DLayerControl.GetLayer(LAYER_STAGE_COVER)->animFlags == 0;
    }
    bool Reach(int stage, int idleState) {
        for (int i = 0; i < 80; ++i) {
            if (g_SysMain.GetStageIndex() == stage &&
                g_SysMain.GetStage(stage)->GetState() == idleState && CoverGone()) {
                return true;
            }
            h_->Run(1);
        }
        return false;
    }
    // Frames on the play screen: every line and key wait clicked on, each choice and map the
    // next of the picks, until play leaves for a screen other than the map. The screen it asks
    // for, or -1 when it never leaves or the story asks for a pick the route has not got.
    int PlayUntilLeft(const std::vector<Pick>& picks = {}) {
        size_t next = 0;
        for (int frame = 0; frame < 40000; ++frame) {
            h_->Run(1);
            const int stage = g_SysMain.GetStageIndex();
            RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
            if (stage == STAGE_PLAY && play->GetPlayState() == PLAYSTATE_LEAVING &&
                g_SysMain.GetRequestedTarget() != STAGE_MAP) {
                return next == picks.size() ? g_SysMain.GetRequestedTarget() : -1;
            }
            if (g_SysMain.IsStageChangePending() || !CoverGone()) {
                continue;
            }
            if (stage == STAGE_MAP) {
                if (g_SysMain.GetStage(STAGE_MAP)->GetState() != 2) {
                    continue;
                }
                if (next == picks.size() || !picks[next].map) {
                    return -1;
                }
                int x = 0;
                int y = 0;
                if (!h_->WidgetCentre(picks[next++].k, x, y)) {
                    return -1;
                }
                h_->Move(x, y, false);
                h_->Run(1);
                h_->ButtonDown(1, x, y);
                h_->ButtonUp(1, x, y);
                continue;
            }
            if (stage != STAGE_PLAY) {
                continue;
            }
            const int32_t mode = play->GetPlayMode();
            if (mode == PLAYMODE_SELECT) {
                if (next == picks.size() || picks[next].map || !h_->Choose(picks[next++].k)) {
                    return -1;
                }
            } else if ((mode == PLAYMODE_TEXT_WAIT &&
                        !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) ||
                       mode == PLAYMODE_KEY_WAIT) {
                ++linesClicked_;
                h_->Continue();
            }
        }
        return -1;
    }
    void Click(int x, int y, int button = 1) {
        h_->Move(x, y + 1, false);
        h_->Run(1);
        h_->Move(x, y, false);
        h_->Run(1);
        h_->ButtonDown(button, x, y);
        h_->Run(1);
        h_->ButtonUp(button, x, y);
        h_->Run(1);
    }
    void Key(int vk) {
        h_->KeyDown(vk);
        h_->Run(1);
        h_->KeyUp(vk);
        h_->Run(1);
    }
    // On the credits the main loop runs a frame only when no message waits, and every pass of
    // the harness fires the music stream's timer first: a second pass at the same time steps.
    void CreditsFrame(uint32_t ms) {
        plat::AdvanceManualClockAndTimers(ms);
        RunMainLoopPass();
        RunMainLoopPass();
    }

    std::vector<std::string> log_;
    ProbeStage logo_{"0", &log_};
    std::unique_ptr<Harness> h_;
    int linesClicked_ = 0;
    std::filesystem::path origin_;
    std::filesystem::path work_;
};

TEST_F(RoundingE2E, ReplayRunsTheSceneOnThePlayScreenAndComesBack) {
    g_SysConfig.GetData().sceneUnlock[1] = 1;
    OnTitle();
    Click(253, 306);  // the title's replay button
    ASSERT_TRUE(Reach(STAGE_MEMORY, RQStageMemory::STATE_IDLE));
    EXPECT_EQ(Boxes(), "");
    // The counter: one unlocked of the demo's scenes.
    EXPECT_TRUE(InUse(2702));
    EXPECT_TRUE(InUse(2703));
    // Scene 1 chosen by the keyboard: its title is drawn.
    h_->Move(640, 20, false);
    h_->Run(1);
    Key(plat::VK_RIGHT);
    EXPECT_EQ(static_cast<RQStageMemory*>(g_SysMain.GetStage(STAGE_MEMORY))->GetCursorId(), 13);
    h_->Run(2);
    EXPECT_GT(LayersInGroup(RQStageMemory::kTitleSlot), 0);
    EXPECT_TRUE(h_->SavePng("test_output/rounding_replay.png"));
    g_SysMessage.AddBacklogEntry("", "", "OLD");
    Key(plat::VK_RETURN);

    // The story's MemoryGet finds the scene's number and runs that scene alone; its VideoEnd
    // asks for the replay screen again.
    ASSERT_EQ(PlayUntilLeft(), STAGE_MEMORY);
    EXPECT_GT(linesClicked_, 0) << "the scene's lines were played";
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
    const SaveRecord& record = *g_SysSave.GetCurrentRecord();
    EXPECT_EQ(record.replayScene, 1);
    EXPECT_EQ(record.localFlags[20], 1) << "MemoryGet gave the scene's number";
    for (int i = 0; i < g_SysMessage.CountBacklogEntries(); ++i) {
        EXPECT_NE(g_SysMessage.GetBacklogEntry(i).text, "OLD") << "the replay empties the backlog";
    }
    ASSERT_TRUE(Reach(STAGE_MEMORY, RQStageMemory::STATE_IDLE));
    EXPECT_TRUE(InUse(2703)) << "the screen is built anew";
    EXPECT_FALSE(MusicPlays()) << "the scene's music stays behind";
    Key(plat::VK_ESCAPE);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
    EXPECT_TRUE(MusicPlays()) << "the title's music";
    EXPECT_EQ(Boxes(), "");
    EXPECT_FALSE(std::filesystem::exists("compile.log")) << "a command was refused";
}

TEST_F(RoundingE2E, ReplayStopsAMovieAndFreesItsLayers) {
    std::filesystem::create_directories(h_->Folder() + "movie");
    std::filesystem::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg",
                               h_->Folder() + "movie/bars.mpg");
    auto& movie = g_SysSave.GetCurrentRecord()->movieName;
    std::snprintf(movie.data(), movie.size(), "%s", "bars.mpg");
    g_SysMain.RequestMoviePlay((h_->Folder() + "movie/bars.mpg").c_str(), 1, 1);
    h_->Run(4);
    ASSERT_TRUE(g_DShow.IsInitialised());
    ASSERT_TRUE(InUse(5298)) << "the movie shows on the upper movie layer";
    g_SysMain.RequestStage(STAGE_MEMORY, STAGE_TITLE, true);
    ASSERT_TRUE(Reach(STAGE_MEMORY, RQStageMemory::STATE_IDLE));
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_FALSE(InUse(502));
    EXPECT_FALSE(InUse(5298));
    EXPECT_EQ(movie[0], '\0');
    EXPECT_EQ(h_->Pixel(640, 20) & 0xFFFFFFu, 0x201828u) << "a clean draw of the background";
}

TEST_F(RoundingE2E, MusicRoomFromTheTitle) {
    OnTitle();
    ASSERT_TRUE(MusicPlays()) << "the title's music";
    Click(253, 359);  // the title's music button
    ASSERT_TRUE(Reach(STAGE_MUSIC, RQStageMusic::STATE_IDLE));
    EXPECT_EQ(Boxes(), "");
    EXPECT_FALSE(MusicPlays()) << "entering stops the title's music";
    auto& music = *static_cast<RQStageMusic*>(g_SysMain.GetStage(STAGE_MUSIC));
    Click(104 + 256, 86 + 45);  // track 1
    for (int i = 0; i < 30 && !MusicPlays(); ++i) {
        h_->Run(1);
    }
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(music.GetPlayingTrack(), 0);
    Key(plat::VK_RIGHT);  // from track 1 to track 7
    EXPECT_EQ(music.GetCursorId(), 6);
    Key(plat::VK_RETURN);
    EXPECT_EQ(music.GetPlayingTrack(), 6);
    Click(939 + 140, 25);  // repeat
    EXPECT_EQ(music.GetRepeat(), 1);
    EXPECT_TRUE(h_->SavePng("test_output/rounding_music.png"));
    Click(500 + 140, 25);  // stop
    EXPECT_EQ(music.GetPlayingTrack(), -1);
    for (int i = 0; i < 30 && MusicPlays(); ++i) {
        h_->Run(1);
    }
    EXPECT_FALSE(MusicPlays());
    Key(plat::VK_ESCAPE);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
    EXPECT_EQ(Boxes(), "");
}

TEST_F(RoundingE2E, DictionaryFromTheTitle) {
    const int32_t count = g_SceSystem.GetWordCount();
    ASSERT_GT(count, RQStageDicword::kRows) << "the demo's words fill more than one list";
    const auto words = g_SceSystem.GetWordTable();
    auto& seen = g_SysConfig.GetData().wordSeen;
    seen[1] = 1;  // met, not yet looked at
    seen[static_cast<size_t>(count - 1)] = 2;
    OnTitle();
    Key('O');
    ASSERT_TRUE(Reach(STAGE_DICWORD, RQStageDicword::STATE_IDLE));
    EXPECT_EQ(Boxes(), "");
    auto& dic = *static_cast<RQStageDicword*>(g_SysMain.GetStage(STAGE_DICWORD));
    // The title reset the record, whose last word is then the second: on top, chosen, and its
    // picture shown, which marks it looked at.
    EXPECT_EQ(dic.GetScrollValue(), dic.GetSteps() - 2);
    EXPECT_EQ(dic.WordAtRow(0), 1);
    EXPECT_EQ(dic.GetChosenWord(), 1);
    EXPECT_EQ(dic.GetSelectedRow(), 0);
    EXPECT_EQ(seen[1], 2);
    EXPECT_EQ(TextureName(RQStageDicword::kPictureLayer), words[1].explanation.GetText());
    h_->Run(2);
    EXPECT_TRUE(InUse(RQStageDicword::kBarLayer));
    EXPECT_FALSE(InUse(RQStageDicword::kNewMarkLayer + RQStageDicword::kRows - 1))
        << "no new mark on the top row";
    EXPECT_EQ(h_->Pixel(830, 400) & 0xFFFFFFu, 0x305048u) << "the word's picture";
    EXPECT_TRUE(h_->SavePng("test_output/rounding_dictionary.png"));

    // The wheel up to the top, then Down: the list moves under the chosen word.
    h_->Move(640, 360, false);
    h_->Run(1);
    h_->Wheel(120);
    h_->Run(1);
    EXPECT_EQ(dic.GetScrollValue(), dic.GetSteps() - 1);
    EXPECT_EQ(dic.WordAtRow(0), 0);
    EXPECT_EQ(dic.GetSelectedRow(), 1);
    plat::AdvanceManualClockAndTimers(500);
    Key(plat::VK_DOWN);
    EXPECT_EQ(dic.GetScrollValue(), dic.GetSteps() - 2);
    EXPECT_EQ(dic.GetSelectedRow(), 0);
    // The knob dragged to the bottom of its track: the last word on the last row.
    int x = 0;
    int y = 0;
    ASSERT_TRUE(h_->WidgetCentre(LIST_SCROLL, x, y));
    h_->Move(x, 140, false);
    h_->Run(1);
    h_->ButtonDown(1, x, 140);
    h_->Run(1);
    for (int ky = 150; ky <= 600; ky += 50) {
        h_->Move(x, ky, true);
        h_->Run(1);
    }
    EXPECT_TRUE(dic.IsDragging());
    h_->ButtonUp(1, x, 600);
    h_->Run(1);
    EXPECT_EQ(dic.GetScrollValue(), 0);
    EXPECT_EQ(dic.WordAtRow(RQStageDicword::kRows - 1), count - 1);
    EXPECT_EQ(dic.GetChosenWord(), 1) << "the choice stays, scrolled out of the rows";
    h_->Run(1);
    EXPECT_FALSE(InUse(RQStageDicword::kBarLayer));
    // The last word, met, clicked: its picture replaces the second's.
    Click(240, 28 * (RQStageDicword::kRows - 1) + 91);
    EXPECT_EQ(dic.GetChosenWord(), count - 1);
    EXPECT_EQ(TextureName(RQStageDicword::kPictureLayer),
              words[static_cast<size_t>(count - 1)].explanation.GetText());
    h_->Run(1);
    EXPECT_NE(h_->Pixel(830, 400) & 0xFFFFFFu, 0x305048u);
    EXPECT_TRUE(InUse(RQStageDicword::kBarLayer));
    EXPECT_EQ(Boxes(), "");
    Key(plat::VK_ESCAPE);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), LEAVE_DICWORD_FROM_TITLE);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
}

TEST_F(RoundingE2E, ANewGamePlayedToItsEndShowsTheCreditsThenTheTitle) {
    const StoryRoute route = ReadRoute("b");
    ASSERT_TRUE(route.found) << "the transcript has no run b";
    if (route.movieOff) {
        g_SysConfig.GetData().movieSetting = 0;
    }
    OnTitle();
    Click(253, 41);  // the title's new game
    // The story's Program 2 asks for the credits.
    ASSERT_EQ(PlayUntilLeft(route.picks), STAGE_ENDING);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
    const int32_t ending =
        g_SysSave.GetCurrentRecord()->localFlags[RQStageEnding::kFinalPictureFlag];
    auto& credits = *static_cast<RQStageEnding*>(g_SysMain.GetStage(STAGE_ENDING));
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_ENDING; ++i) {
        h_->Run(1);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_ENDING);
    for (int i = 0; i < 60 && !InUse(RQStageEnding::kSlideLayer); ++i) {
        CreditsFrame(100);
    }
    for (int i = 0; i < 10; ++i) {
        CreditsFrame(100);  // past the fade-in
    }
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(h_->Pixel(1200, 700) & 0xFFFFFFu, 0x201830u) << "the first credit, full width";
    EXPECT_EQ(h_->Pixel(40, 20) & 0xFFFFFFu, 0x201830u) << "nothing of the story's last scene";
    EXPECT_TRUE(h_->SavePng("test_output/rounding_credits.png"));
    EXPECT_TRUE(MusicPlays()) << "the ending theme";
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 0) << "played once, not remembered";
    // A click jumps to the final picture, the one the story's ending chose.
    h_->Move(640, 360, false);
    h_->ButtonDown(1, 640, 360);
    CreditsFrame(50);
    h_->ButtonUp(1, 640, 360);
    CreditsFrame(50);
    EXPECT_EQ(credits.GetSlideStep(), 4);
    EXPECT_EQ(credits.GetSlideIndex(), RQStageEnding::kSlideCount);
    const std::string finalPicture = ending == 2   ? "p_endA02"
                                     : ending == 3 ? "p_endA03"
                                                   : "p_endA01";
    EXPECT_EQ(TextureName(RQStageEnding::kSlideLayer), finalPicture) << "ending " << ending;
    // Enter held down since the story's last line: its repeats stay on the final picture.
    for (int i = 0; i < 20; ++i) {
        CreditsFrame(50);
        h_->Post(plat::WM_KEYDOWN, plat::VK_RETURN, 1 << 30);
    }
    CreditsFrame(50);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_ENDING);
    EXPECT_EQ(credits.GetPhase(), RQStageEnding::PHASE_SHOW);
    h_->Post(plat::WM_KEYUP, plat::VK_RETURN, 0);
    h_->Post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    h_->Post(plat::WM_KEYUP, plat::VK_RETURN, 0);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
    EXPECT_TRUE(MusicPlays()) << "the title's music";
    EXPECT_EQ(Boxes(), "");
    EXPECT_FALSE(std::filesystem::exists("compile.log")) << "a command was refused";
}

}  // namespace
