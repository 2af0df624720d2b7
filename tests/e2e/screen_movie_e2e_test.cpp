// Movies on the menu screens, on a real movie file: the gallery's looped movie on the top layer,
// restarted after a display switch and stopped on leaving; names that may not open; the map's
// display keys putting the record's movie back; and the title clearing a movie left on the top
// layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "scenario/define/rq_sce_system.h"
#include "screens/rq_stage_art.h"
#include "screens/testing/front_screens_fixture.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/display/display_mode.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace fs = std::filesystem;

namespace {

using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

constexpr uint32_t kPageColour = 0xFF102030u;

std::string Bars() {
    return std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg";
}

// The frame index the bars movie shows, read off the back buffer where its 112x48 picture is
// stretched to the screen.
int FrameOnScreen(Harness& h) {
    int index = 0;
    for (int bit = 0; bit < 6; ++bit) {
        const uint32_t p = h.Pixel((bit * 16 + 8) * 1280 / 112, 360);
        const int grey = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        index |= grey >= 128 ? 1 << bit : 0;
    }
    return index;
}

// The patch right of the bars: red in the movie's first second.
bool PatchIsRed(Harness& h) {
    const uint32_t p = h.Pixel(104 * 1280 / 112, 360);
    return ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 100;
}

int EnabledHotSpots() {
    int n = 0;
    for (int id = 0; id < kHotSpotCount; ++id) {
        n += g_InputControl.GetHotSpot(id)->enabled != 0 ? 1 : 0;
    }
    return n;
}

RQStageArt& Art() {
    return *static_cast<RQStageArt*>(g_SysMain.GetStage(STAGE_ART));
}

class GalleryMovies : public ::testing::Test {
protected:
    void SetUp() override {
        // Out of the program folder: two levels up from its movie folder.
        outside_ =
            fs::temp_directory_path() / ("velmora_outside_" + std::to_string(::getpid()) + ".mpg");
        fs::copy_file(Bars(), outside_, fs::copy_options::overwrite_existing);
        const std::string f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, "FMVNS bars.mpg\nFMVNS missing.mpg\nFMVNS ..\\..\\" +
                                                  outside_.filename().string() +
                                                  "\nFMVNS silent.mpg\n"));
        fs::create_directories(f + "movie");
        fs::copy_file(Bars(), f + "movie/bars.mpg");
        fs::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/silent.mpg", f + "movie/silent.mpg");
        ASSERT_TRUE(WriteSheet(f, "pCg", 1280, 720, kPageColour, {}));
        ASSERT_TRUE(WriteSheet(f, "pCgButton", 1024, 1024, 0xFF606060u, {}));
        ASSERT_TRUE(WriteSheet(f, "p_mvtn01", 1032, 880, 0xFF00C000u, {}));
        run_ = std::make_unique<StageRun>(f);
    }
    void TearDown() override {
        run_.reset();
        fs::remove(outside_);
    }
    Harness& H() { return run_->H(); }
    void Key(int vk) {
        H().KeyDown(vk);
        H().KeyUp(vk);
        H().Run(1);
    }
    void Click(int x, int y) {
        H().Move(x, y, false);
        H().Run(1);
        H().ButtonDown(1, x, y);
        H().ButtonUp(1, x, y);
        H().Run(2);
    }
    // The page of the movie tab, every movie seen.
    void EnterMoviePage() {
        ASSERT_TRUE(run_->Enter(STAGE_ART, STAGE_TITLE, [] {
            for (int m = 0; m < 4; ++m) {
                g_SysConfig.GetData().movieSeen[static_cast<size_t>(m)] = 1;
            }
        }));
        H().Run(30);
        ASSERT_EQ(g_SceSystem.GetMovieCount(), 4);
        Click(1000, 690);
        ASSERT_EQ(Art().GetArtMode(), 1);
        ASSERT_EQ(Art().GetState(), 10);
    }
    // A refused or missing movie: the page stays on screen, nothing on the top layer, and Esc
    // goes back to a page that answers.
    void ExpectRefused(int tileX, int tileY) {
        Click(tileX, tileY);
        H().Run(5);
        EXPECT_EQ(Art().GetState(), 7);
        EXPECT_FALSE(LayerInUse(LAYER_MOVIE_TOP));
        EXPECT_FALSE(LayerInUse(LAYER_MOVIE));
        EXPECT_EQ(H().Pixel(640, 30), kPageColour);
        Key(27);
        H().Run(2);
        EXPECT_EQ(Art().GetState(), 10);
        EXPECT_NE(screen_test::FindWidget(12), nullptr);
    }

    GameFolder folder_{"velmora_art_movie"};
    fs::path outside_;
    std::unique_ptr<StageRun> run_;
};

TEST_F(GalleryMovies, TileLoopsTheMovieOnTheTopLayerAndADisplaySwitchRestartsIt) {
    EnterMoviePage();
    Click(150, 200);  // tile 0: bars.mpg
    H().Run(3);
    ASSERT_EQ(Art().GetState(), 7);
    ASSERT_TRUE(LayerInUse(LAYER_MOVIE_TOP));
    EXPECT_FALSE(LayerInUse(LAYER_MOVIE));
    EXPECT_TRUE(g_DShow.IsLooping());
    EXPECT_TRUE(PatchIsRed(H()));
    H().Run(40);
    const int before = FrameOnScreen(H());
    EXPECT_GE(before, 10);
    fs::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/gallery_movie.png"));

    // F: the movie stops for the switch and starts again from its beginning, and the viewer
    // registers no button or hot spot.
    const int widgets = g_UserInterface.GetCount();
    Key('F');
    EXPECT_EQ(g_SysConfig.GetData().screenMode, 1);
    EXPECT_EQ(GetDisplayState(), 1);
    EXPECT_EQ(EnabledHotSpots(), 0);
    EXPECT_EQ(g_UserInterface.GetCount(), widgets);
    H().Run(3);
    EXPECT_EQ(Art().GetState(), 7);
    ASSERT_TRUE(LayerInUse(LAYER_MOVIE_TOP));
    EXPECT_LE(FrameOnScreen(H()), 4);
    EXPECT_TRUE(PatchIsRed(H()));
    H().Run(30);
    EXPECT_GT(FrameOnScreen(H()), 4) << "playing on after the switch";
    Key('W');
    EXPECT_EQ(g_SysConfig.GetData().screenMode, 0);
    EXPECT_EQ(EnabledHotSpots(), 0);
    H().Run(3);
    EXPECT_TRUE(LayerInUse(LAYER_MOVIE_TOP));

    // Esc: the page is back, and the movie leaves the top layer after that frame.
    H().KeyDown(27);
    H().KeyUp(27);
    H().Run(1);
    EXPECT_EQ(Art().GetState(), 10);
    H().Run(1);
    EXPECT_FALSE(LayerInUse(LAYER_MOVIE_TOP));
    EXPECT_FALSE(g_DShow.IsInitialised());
    H().Run(2);
    EXPECT_EQ(H().Pixel(640, 30), kPageColour);
    EXPECT_GT(EnabledHotSpots(), 0);
}

// A step to another movie asks for the old one's stop and the new one's start in one frame:
// after that frame the new movie plays on the top layer, from its start.
TEST_F(GalleryMovies, SteppingToAnotherMovieStopsTheOldOneAndPlaysTheNewOne) {
    EnterMoviePage();
    Click(150, 200);  // tile 0: bars.mpg
    H().Run(60);
    ASSERT_EQ(Art().GetState(), 7);
    ASSERT_EQ(std::string(g_DShow.GetFileName()),
              std::string(g_SysMain.GetOpeningMoviePath()) + "bars.mpg");
    ASSERT_GE(FrameOnScreen(H()), 10);
    Key(37);  // the previous seen movie, round to the last tile: silent.mpg
    EXPECT_EQ(Art().GetState(), 7);
    ASSERT_TRUE(g_DShow.IsInitialised()) << "the play came after the stop";
    EXPECT_EQ(std::string(g_DShow.GetFileName()),
              std::string(g_SysMain.GetOpeningMoviePath()) + "silent.mpg");
    EXPECT_TRUE(g_DShow.IsLooping());
    EXPECT_TRUE(LayerInUse(LAYER_MOVIE_TOP));
    EXPECT_FALSE(LayerInUse(LAYER_MOVIE));
    H().Run(1);
    EXPECT_LE(FrameOnScreen(H()), 2) << "the new movie from its start";
}

TEST_F(GalleryMovies, MissingFilesAndNamesOutOfTheProgramFolderPlayNothing) {
    EnterMoviePage();
    ExpectRefused(380, 200);  // tile 1: missing.mpg
    // Tile 2 names a movie that exists, but out of the program folder.
    ASSERT_TRUE(fs::exists(outside_));
    ExpectRefused(660, 200);
    EXPECT_TRUE(H().MessageBoxes().empty());
}

// The map's F puts back the movie the record names after the switch; its W leaves the movie
// stopped, the record still naming it.
TEST(MapMovie, FRestartsTheRecordsMovieAndWLeavesItStopped) {
    GameFolder folder("velmora_map_movie");
    const std::string f = folder.Path();
    ASSERT_TRUE(screen_test::WriteGame(f, ""));
    ASSERT_TRUE(WriteSheet(f, "pMap", 1280, 720, 0xFF204060u, {}));
    ASSERT_TRUE(WriteSheet(f, "pMAP_Button", 1024, 1024, 0xFF808080u, {}));
    fs::create_directories(f + "movie");
    fs::copy_file(Bars(), f + "movie/bars.mpg");
    StageRun run(f);
    std::string path;
    ASSERT_TRUE(run.Enter(STAGE_MAP, STAGE_PLAY, [&path] {
        // As the scenario's movie command leaves it.
        path = std::string(g_SysMain.GetOpeningMoviePath()) + "bars.mpg";
        SaveRecord& r = *g_SysSave.GetCurrentRecord();
        r.movieName.fill('\0');
        path.copy(r.movieName.data(), r.movieName.size() - 1);
        g_SysMain.PlayMovie(r.movieName.data(), 1, 0);
    }));
    run.H().Run(5);
    ASSERT_TRUE(g_DShow.IsInitialised());
    for (int key : {'F', 'W'}) {
        SCOPED_TRACE(key);
        const bool restarts = key == 'F';
        run.H().KeyDown(key);
        run.H().KeyUp(key);
        run.H().Run(1);
        EXPECT_EQ(g_SysConfig.GetData().screenMode, restarts ? 1 : 0);
        run.H().Run(5);
        EXPECT_EQ(g_DShow.IsInitialised(), restarts);
        EXPECT_EQ(LayerInUse(LAYER_MOVIE), restarts);
        EXPECT_STREQ(g_SysSave.GetCurrentRecord()->movieName.data(), path.c_str());
        EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP);
    }
}

// A movie left on the top layer by play: the title's build stops it, and neither movie layer
// keeps a pointer to the presenter's freed picture.
TEST(TitleMovie, TheTitleLeavesBothMovieLayersUnused) {
    GameFolder folder("velmora_title_movie");
    const std::string f = folder.Path();
    ASSERT_TRUE(WriteMinimalGame(f));
    ASSERT_TRUE(front_test::WriteFrontSheets(f));
    fs::create_directories(f + "movie");
    fs::copy_file(Bars(), f + "movie/bars.mpg");
    StageRun run(f);
    ASSERT_TRUE(run.Enter(STAGE_PLAY, STAGE_TITLE, [] {
        const std::string path = std::string(g_SysMain.GetOpeningMoviePath()) + "bars.mpg";
        g_SysMain.RequestMoviePlay(path.c_str(), 1, 1);
    }));
    run.H().Run(3);
    ASSERT_TRUE(LayerInUse(LAYER_MOVIE_TOP));
    ASSERT_FALSE(LayerInUse(LAYER_MOVIE));
    ASSERT_NE(g_2DLayerControl.GetLayer(LAYER_MOVIE_TOP)->texture, nullptr);

    g_SysMain.RequestStage(STAGE_TITLE, STAGE_PLAY, true);
    run.H().Run(5);
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
    EXPECT_FALSE(LayerInUse(LAYER_MOVIE_TOP));
    EXPECT_FALSE(LayerInUse(LAYER_MOVIE));
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE_TOP)->texture, nullptr);
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->texture, nullptr);
}

}  // namespace
