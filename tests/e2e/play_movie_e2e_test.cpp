// The story's movie on the real play screen, through the callers that stop and reopen it: the
// play screen's display keys, a display switch on the save screen, a device reset, and a load.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/movie/gd_show.h"
#include "platform/d3d/d3d_control.h"
#include "platform/text/cp932.h"
#include "screens/testing/front_screens_fixture.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/display/display_mode.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

using screen_test::GameFolder;
using screen_test::LayerInUse;

// A looped movie under the first line; stopped before the second; played once more, afresh,
// before the third.
const char* const kScenario =
    "MoviePlayLoop 0 bars.mpg\n"
    "「LINE-A」\n"
    "MovieStop\n"
    "「LINE-B」\n"
    "MoviePlay 0 bars.mpg\n"
    "「LINE-C」\n"
    "KeyWait\n";

// The frame index the bars movie shows, read off its six bars stretched across the screen, on
// a row above the message window.
int FrameOnScreen(Harness& h) {
    int index = 0;
    for (int bit = 0; bit < 6; ++bit) {
        const uint32_t p = h.Pixel((bit * 16 + 8) * 1280 / 112, 100);
        const int grey = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        index |= grey >= 128 ? 1 << bit : 0;
    }
    return index;
}

class PlayMovie : public front_test::FrontScreenTest {
protected:
    void SetUp() override {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, "", kScenario));
        ASSERT_TRUE(front_test::WriteFrontSheets(f));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindow", 1022, 406, 0xFF101018u, {}));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindowButton", 512, 256, 0xFF404048u, {}));
        fs::create_directories(f + "movie");
        fs::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg", f + "movie/bars.mpg");
    }
    void TearDown() override { harness_.reset(); }

    // The program started and a new game begun; true at the first line, the movie running.
    bool StartAtLineA() {
        HarnessOptions o;
        o.fixtureFolder = folder_.Path();
        o.frameStepMs = 40;  // one movie frame a pass
        o.probes = {{STAGE_LOGO, &logo_}, {STAGE_TITLE, &title_}};
        harness_ = std::make_unique<Harness>(o);
        if (!harness_->Start()) {
            return false;
        }
        harness_->Run(2);
        g_SysConfig.GetData().confirmDialogs = 0;
        harness_->StartNewGame();
        return Settle() && Line() == "「LINE-A」" && g_DShow.IsInitialised();
    }
    // Runs until the movie shows a frame from `from` to `from` + 5.
    bool MovieAt(int from) {
        return RunUntil(
            [this, from] {
                const int frame = FrameOnScreen(*harness_);
                return frame >= from && frame <= from + 5;
            },
            60);
    }
    static std::string Line() {
        std::string utf8;
        plat::Cp932ToUtf8(g_SysMessage.GetBacklogEntry(0).text, utf8);
        return utf8;
    }
    static std::string MoviePath() {
        return std::string(g_SysMain.GetOpeningMoviePath()) + "bars.mpg";
    }
    // The device lost, then ready for its reset, which the next frame makes.
    void LoseAndResetDevice() {
        plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
        plat::D3DTestSetDeviceState(device, plat::D3DTestDeviceState::Lost);
        harness_->Run(1);
        ASSERT_TRUE(g_GraSystem.IsDeviceLost());
        plat::D3DTestSetDeviceState(device, plat::D3DTestDeviceState::NotReset);
        harness_->Run(1);
        ASSERT_FALSE(g_GraSystem.IsDeviceLost());
    }

    GameFolder folder_{"velmora_play_movie"};
    std::vector<std::string> log_;
    ProbeStage logo_{"0", &log_};
    ProbeStage title_{"1", &log_};
};

// F and W on play stop the movie for the reset and open it again where it was.
TEST_F(PlayMovie, TheDisplayKeysReopenTheMovieWhereItWas) {
    ASSERT_TRUE(StartAtLineA());
    EXPECT_TRUE(g_DShow.IsLooping());
    EXPECT_TRUE(LayerInUse(LAYER_MOVIE));
    for (int key : {'F', 'W'}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(MovieAt(20));
        const int before = FrameOnScreen(*harness_);
        Key(key);
        EXPECT_EQ(g_SysConfig.GetData().screenMode, key == 'F' ? 1 : 0);
        EXPECT_EQ(GetDisplayState(), key == 'F' ? DISPLAY_FULL_SCREEN : DISPLAY_WINDOW);
        ASSERT_TRUE(g_DShow.IsInitialised()) << "opened again";
        EXPECT_STREQ(g_DShow.GetFileName(), MoviePath().c_str());
        EXPECT_TRUE(g_DShow.IsLooping());
        EXPECT_EQ(g_DShow.GetKeptPosition(), 0) << "the position went to the new opening";
        EXPECT_TRUE(LayerInUse(LAYER_MOVIE));
        const int after = FrameOnScreen(*harness_);
        EXPECT_GE(after, before);
        EXPECT_LE(after, before + 6) << "on from where it stopped, not from its start";
    }
}

// The save screen's F keeps no movie: the movie stays stopped, and its position is not given to
// the story's next opening of the same file, which starts at the beginning.
TEST_F(PlayMovie, AFreshOpeningAfterASwitchThatKeptNoMovieStartsAtTheBeginning) {
    ASSERT_TRUE(StartAtLineA());
    ASSERT_TRUE(MovieAt(20));
    g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false);  // as play's save button
    ASSERT_TRUE(ReachStage(STAGE_SAVE));
    ASSERT_TRUE(g_DShow.IsInitialised()) << "the movie plays on under the save screen";
    Key('F');
    EXPECT_EQ(GetDisplayState(), DISPLAY_FULL_SCREEN);
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(g_DShow.GetKeptPosition(), 0);
    ClickAt(61 + 140, 670 + 20);  // back
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(harness_->Continue());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Line(), "「LINE-B」");
    ASSERT_TRUE(harness_->Continue());
    harness_->Run(1);
    ASSERT_TRUE(g_DShow.IsInitialised());
    EXPECT_FALSE(g_DShow.IsLooping());
    // The story sleeps 300 ms after the opening: frame 7 or so, where the kept position was 20
    // frames on.
    EXPECT_LE(FrameOnScreen(*harness_), 9) << "from its start";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Line(), "「LINE-C」");
}

// A device reset on play puts the story's movie back; on the save screen it does not.
TEST_F(PlayMovie, TheDeviceResetResumesTheMovieOnlyOnPlay) {
    ASSERT_TRUE(StartAtLineA());
    ASSERT_TRUE(MovieAt(20));
    LoseAndResetDevice();
    ASSERT_TRUE(g_DShow.IsInitialised()) << "resumed";
    EXPECT_STREQ(g_DShow.GetFileName(), MoviePath().c_str());
    EXPECT_TRUE(g_DShow.IsLooping());
    EXPECT_TRUE(LayerInUse(LAYER_MOVIE));
    harness_->Run(1);
    EXPECT_LE(FrameOnScreen(*harness_), 4) << "a resume starts the movie again";

    g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false);
    ASSERT_TRUE(ReachStage(STAGE_SAVE));
    ASSERT_TRUE(g_DShow.IsInitialised());
    LoseAndResetDevice();
    EXPECT_FALSE(g_DShow.IsInitialised()) << "no resume off the play screen";
    EXPECT_STREQ(g_SysSave.GetCurrentRecord()->movieName.data(), MoviePath().c_str())
        << "the record still names it";
}

// A slot saved under the looped movie plays it again after the load while the movie setting is
// on, from its start and looped; with the setting off the load forgets it.
TEST_F(PlayMovie, ALoadedSlotsMovieFollowsTheMovieSetting) {
    for (int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(StartAtLineA());
        ASSERT_TRUE(MovieAt(20));
        g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false);
        ASSERT_TRUE(ReachStage(STAGE_SAVE));
        ClickAt(RowX(), RowY(5));
        harness_->Run(2);
        ASSERT_TRUE(g_SysSave.GetSlotRecords()[5].used);
        ClickAt(61 + 140, 670 + 20);
        ASSERT_TRUE(ReachStage(STAGE_PLAY));
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(harness_->Continue());
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Line(), "「LINE-B」");
        ASSERT_FALSE(g_DShow.IsInitialised());

        g_SysConfig.GetData().movieSetting = static_cast<uint8_t>(setting);
        g_SysMain.SetSlotToLoad(5);
        g_SysMain.RequestStage(STAGE_PLAY, LEAVE_LOAD, false);  // as the load screen
        ASSERT_TRUE(ReachStage(STAGE_PLAY));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Line(), "「LINE-A」");
        const SaveRecord& record = *g_SysSave.GetCurrentRecord();
        if (setting == 1) {
            ASSERT_TRUE(g_DShow.IsInitialised());
            EXPECT_STREQ(g_DShow.GetFileName(), MoviePath().c_str());
            EXPECT_TRUE(g_DShow.IsLooping());
            EXPECT_TRUE(LayerInUse(LAYER_MOVIE));
            EXPECT_FALSE(LayerInUse(LAYER_MOVIE_TOP));
            EXPECT_STREQ(record.movieName.data(), MoviePath().c_str());
            EXPECT_TRUE(MovieAt(10)) << "playing on";
        } else {
            EXPECT_FALSE(g_DShow.IsInitialised());
            EXPECT_FALSE(LayerInUse(LAYER_MOVIE));
            EXPECT_EQ(record.movieName[0], '\0');
        }
        EXPECT_TRUE(harness_->MessageBoxes().empty());
        harness_.reset();
    }
}

// MVL 1 sub\bars.mpg: a movie from a sub-folder of the movie folder, saved while it plays and
// loaded after it has stopped.
class PlayMovieInSubFolder : public PlayMovie {
protected:
    void SetUp() override {
        PlayMovie::SetUp();
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(
            f, "", "MoviePlayLoop 1 sub\\bars.mpg\n「LINE-A」\nMovieStop\n「LINE-B」\nKeyWait\n"));
        fs::create_directories(f + "movie/sub");
        fs::rename(f + "movie/bars.mpg", f + "movie/sub/bars.mpg");
    }
};

TEST_F(PlayMovieInSubFolder, ALoadBringsTheMovieBack) {
    ASSERT_TRUE(StartAtLineA());
    ASSERT_TRUE(MovieAt(20));
    ASSERT_TRUE(g_SysSave.SaveToSlot(5));
    ASSERT_TRUE(harness_->Continue());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Line(), "「LINE-B」");
    ASSERT_FALSE(g_DShow.IsInitialised());

    g_SysConfig.GetData().movieSetting = 1;
    g_SysMain.SetSlotToLoad(5);
    g_SysMain.RequestStage(STAGE_PLAY, LEAVE_LOAD, false);  // as the load screen
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Line(), "「LINE-A」");
    const std::string path = std::string(g_SysMain.GetOpeningMoviePath()) + "sub\\bars.mpg";
    EXPECT_STREQ(g_SysSave.GetCurrentRecord()->movieName.data(), path.c_str());
    EXPECT_TRUE(MovieAt(10)) << "the movie's pictures are back";
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

}  // namespace
