// A movie through the whole program: started between two passes of the main loop, drawn on
// layer 502 into the back buffer, gone at its natural end; and a window closed mid-movie.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/dshow/dshow_control.h"
#include "platform/dshow/testing/test_presenter.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

// Its channels average (32 + 64 + 96) / 3 = 64, below the 128 that FrameOnScreen takes as bright,
// so a screen without the movie reads as frame 0.
constexpr uint32_t kBackground = 0xFF204060;

class MovieE2eTest : public ::testing::Test {
protected:
    // The game folder is built once and shared by the tests. The result of writing it is kept in
    // gameOk_ so that each test can stop at its start if it failed.
    static void SetUpTestSuite() {
        game_ = fs::temp_directory_path() / ("velmora_movie_game_" + std::to_string(::getpid()));
        fs::create_directories(game_ / "movie");
        gameOk_ = WriteMinimalGame(game_.string() + "/");
        fs::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg",
                      game_ / "movie" / "bars.mpg");
    }
    static void TearDownTestSuite() { fs::remove_all(game_); }

    // Makes a new probe for each harness. The options carry only its raw pointer, so the fixture
    // keeps it alive; the harness is a local of the test body and is gone first. At 40 ms a pass,
    // 25 passes are one second.
    HarnessOptions Options() {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.frameStepMs = 40;
        probe_ = std::make_unique<ProbeStage>("0", &log_);
        o.probes.emplace_back(0, probe_.get());
        return o;
    }

    // The probe's background under the movie layer.
    static void Background() {
        LayerRecord r{};
        r.layer = LAYER_BACKGROUND;
        r.group = GROUP_SCENE;
        r.width = 1280;
        r.height = 720;
        r.alpha = 1.0f;
        r.color = {float((kBackground >> 16) & 0xFF), float((kBackground >> 8) & 0xFF),
                   float(kBackground & 0xFF), 255.0f};
        r.visible = 1;
        g_2DLayerControl.SetLayer(r);
    }

    // The frame index read off the back buffer, where 112x48 is stretched to 1280x720.
    static int FrameOnScreen(Harness& h) {
        int index = 0;
        for (int bit = 0; bit < 6; ++bit) {
            // Samples the middle of each 16-pixel column, scaled to the screen: bit 0 at x = 91,
            // bit 5 at x = 1005. A bright column sets its bit, so columns 0 and 3 alone give 1 + 8
            // = 9. The threshold at half brightness tolerates compression noise.
            const uint32_t p = h.Pixel((bit * 16 + 8) * 1280 / 112, 360);
            const int grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            index |= grey >= 128 ? 1 << bit : 0;
        }
        return index;
    }

    static inline fs::path game_;
    static inline bool gameOk_ = false;
    std::unique_ptr<ProbeStage> probe_;
    std::vector<std::string> log_;
};

TEST_F(MovieE2eTest, ShowsItsBarsAndEndsOnTheBackground) {
    ASSERT_TRUE(gameOk_);
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(2);
    Background();
    h.Run(1);
    EXPECT_EQ(h.Pixel(640, 360), kBackground);
    ASSERT_EQ(g_DShow.Init(h.Window()), 0);
    ASSERT_EQ(g_DShow.Open((h.Folder() + "movie/bars.mpg").c_str(), 0), 0);
    h.Run(1);
    const int first = FrameOnScreen(h);
    EXPECT_LE(first, 1);
    // The column after the six index bits, at x = 1188. It carries a colour that changes with each
    // second of the movie.
    const auto patch = [&h] { return h.Pixel(104 * 1280 / 112, 360); };
    EXPECT_GT((patch() >> 16) & 0xFF, 150u) << "red in the first second";
    h.Run(25);
    const int later = FrameOnScreen(h);
    EXPECT_GE(later, first + 24);
    EXPECT_LE(later, first + 26);
    EXPECT_GT(patch() & 0xFF, 150u) << "blue in the second";
    EXPECT_LT((patch() >> 16) & 0xFF, 100u);
    EXPECT_TRUE(h.SavePng(h.FilePath("movie.png")));
    // Brings the total to 66 passes, or 2.64 seconds since Open, which has to outlast the movie.
    h.Run(40);
    EXPECT_FALSE(g_DShow.IsInitialised()) << "ended by the frame's Poll";
    EXPECT_EQ(h.Pixel(640, 360), kBackground);
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(MovieE2eTest, ClosingTheWindowMidMovieExitsCleanly) {
    ASSERT_TRUE(gameOk_);
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(1);
    ASSERT_EQ(g_DShow.Init(h.Window()), 0);
    ASSERT_EQ(g_DShow.Open((h.Folder() + "movie/bars.mpg").c_str(), 0), 0);
    h.Run(5);
    // The test never shuts the movie down itself. The exit path has to do it, and the object count
    // is read after Finish so that anything still held would show.
    h.Close();
    h.Run(5);
    EXPECT_EQ(h.Finish(), 0);
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(plat::DShowLiveObjectCount(), 0);
}

}  // namespace
