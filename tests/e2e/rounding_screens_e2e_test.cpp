// The scene replay, the music room, the word dictionary and the ending credits on the demo's
// own pictures and music, opened from the real title. A probe stands in for the play screen:
// on keys it makes the requests the story would (back from a replay, the credits).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/mm_timer.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"
#include "screens/rq_stage_dicword.h"
#include "screens/rq_stage_ending.h"
#include "screens/rq_stage_memory.h"
#include "screens/rq_stage_music.h"
#include "screens/rq_stage_title.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/entry/win_main.h"
#include "system/main/rq_sys_main.h"
#include "tests/e2e/probe_stage.h"
#include "tests/harness/harness.h"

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

class RoundingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        play_.onKey['V'] = [] { g_SysMain.RequestStage(STAGE_MEMORY, STAGE_PLAY, false); };
        play_.onKey['E'] = [] { g_SysMain.RequestStage(STAGE_ENDING, STAGE_PLAY, false); };
        play_.colour = 0xFFFFFF;
        HarnessOptions o;
        o.fixtureFolder = VELMORA_DEMO_FOLDER;
        o.probes.emplace_back(STAGE_LOGO, &logo_);
        o.probes.emplace_back(STAGE_PLAY, &play_);
        h_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(h_->Start());
        h_->Run(2);
        std::filesystem::create_directories("test_output");
    }
    void TearDown() override {
        if (h_) {
            h_->Finish();
        }
    }
    // The title's menu, with its music.
    void OnTitle() {
        g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, true);
        h_->Run(3);
        ASSERT_EQ(g_SysMain.GetStage(STAGE_TITLE)->GetState(), TITLE_MENU);
        plat::WinClearRecordedMessageBoxes();
    }
    bool Reach(int stage, int idleState) {
        for (int i = 0; i < 80; ++i) {
            if (g_SysMain.GetStageIndex() == stage &&
                g_SysMain.GetStage(stage)->GetState() == idleState &&
                (!InUse(LAYER_STAGE_COVER) ||
                 g_2DLayerControl.GetLayer(LAYER_STAGE_COVER)->animFlags == 0)) {
                return true;
            }
            h_->Run(1);
        }
        return false;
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
    bool Entered(const std::string& call) const {
        return std::find(log_.begin(), log_.end(), call) != log_.end();
    }

    std::vector<std::string> log_;
    ProbeStage logo_{"0", &log_};
    ProbeStage play_{"6", &log_};
    std::unique_ptr<Harness> h_;
};

TEST_F(RoundingE2E, ReplayFromTheTitleIntoPlayAndBack) {
    g_SysConfig.GetData().sceneUnlock[1] = 1;
    OnTitle();
    Click(253, 306);  // the title's replay button
    ASSERT_TRUE(Reach(STAGE_MEMORY, RQStageMemory::STATE_IDLE));
    EXPECT_EQ(Boxes(), "");
    // The counter: one of one.
    EXPECT_TRUE(InUse(2699));
    EXPECT_TRUE(InUse(2702));
    EXPECT_TRUE(InUse(2703));
    // Scene 1 hovered by the keyboard: its title is drawn.
    h_->Move(640, 20, false);
    h_->Run(1);
    Key(plat::VK_RIGHT);
    EXPECT_EQ(static_cast<RQStageMemory*>(g_SysMain.GetStage(STAGE_MEMORY))->GetCursorId(), 13);
    h_->Run(2);
    EXPECT_GT(LayersInGroup(RQStageMemory::kTitleSlot), 0);
    EXPECT_TRUE(h_->SavePng("test_output/rounding_replay.png"));
    Key(plat::VK_RETURN);
    ASSERT_TRUE(Reach(STAGE_PLAY, 0));
    EXPECT_TRUE(Entered("6.Enter(4)"));
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->replayScene, 1);
    // The story's end of a replay brings the gallery back, built anew.
    Key('V');
    ASSERT_TRUE(Reach(STAGE_MEMORY, RQStageMemory::STATE_IDLE));
    EXPECT_TRUE(InUse(2703));
    Key(plat::VK_ESCAPE);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
    EXPECT_EQ(Boxes(), "");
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
    g_SysConfig.GetData().wordSeen[0] = 2;
    g_SysConfig.GetData().wordSeen[1] = 1;
    OnTitle();
    Key('O');
    ASSERT_TRUE(Reach(STAGE_DICWORD, RQStageDicword::STATE_IDLE));
    EXPECT_EQ(Boxes(), "");
    auto& dic = *static_cast<RQStageDicword*>(g_SysMain.GetStage(STAGE_DICWORD));
    // The list opens at the first of the demo's words; the second, on row 1, is new (its mark's
    // layer counts rows from the bottom).
    const int32_t rowOneMark = RQStageDicword::kNewMarkLayer + RQStageDicword::kRows - 2;
    EXPECT_EQ(dic.WordAtRow(0), 0);
    EXPECT_EQ(dic.WordAtRow(1), 1);
    EXPECT_TRUE(InUse(rowOneMark));
    Click(240, 28 * 1 + 91);
    EXPECT_EQ(dic.GetChosenWord(), 1);
    EXPECT_EQ(g_SysConfig.GetData().wordSeen[1], 2);
    h_->Run(2);
    EXPECT_FALSE(InUse(rowOneMark));
    EXPECT_TRUE(InUse(RQStageDicword::kBarLayer));
    EXPECT_EQ(h_->Pixel(830, 400) & 0xFFFFFFu, 0x305048u) << "the word's picture";
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(h_->SavePng("test_output/rounding_dictionary.png"));
    Key(plat::VK_ESCAPE);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), LEAVE_DICWORD_FROM_TITLE);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
}

TEST_F(RoundingE2E, CreditsFromPlayToTheTitle) {
    OnTitle();
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_TITLE, false);
    ASSERT_TRUE(Reach(STAGE_PLAY, 0));
    Key('E');  // the story's end
    auto& ending = *static_cast<RQStageEnding*>(g_SysMain.GetStage(STAGE_ENDING));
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
    EXPECT_TRUE(h_->SavePng("test_output/rounding_credits.png"));
    EXPECT_TRUE(MusicPlays()) << "the ending theme";
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 0) << "played once, not remembered";
    h_->Move(640, 360, false);
    h_->ButtonDown(1, 640, 360);
    CreditsFrame(50);
    h_->ButtonUp(1, 640, 360);
    CreditsFrame(50);
    EXPECT_EQ(ending.GetSlideStep(), 4);
    EXPECT_EQ(ending.GetSlideIndex(), RQStageEnding::kSlideCount);
    // Enter held down since play: its repeats stay on the final picture.
    for (int i = 0; i < 20; ++i) {
        CreditsFrame(50);
        h_->Post(plat::WM_KEYDOWN, plat::VK_RETURN, 1 << 30);
    }
    CreditsFrame(50);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_ENDING);
    EXPECT_EQ(ending.GetPhase(), RQStageEnding::PHASE_SHOW);
    h_->Post(plat::WM_KEYUP, plat::VK_RETURN, 0);
    h_->Post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    h_->Post(plat::WM_KEYUP, plat::VK_RETURN, 0);
    ASSERT_TRUE(Reach(STAGE_TITLE, TITLE_MENU));
    EXPECT_EQ(Boxes(), "");
}

}  // namespace
