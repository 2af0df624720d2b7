// Every way a movie stops leaves neither movie layer drawing the presenter's freed texture.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/movie/c_allocator.h"
#include "graphics/movie/gd_show.h"
#include "graphics/movie/testing/movie_test_env.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

using namespace plat;

// Puts one movie texture on two layers, takes one way out of playback and then looks for that
// texture on every layer. StartOnBothLayers must run first, because it records the texture pointer
// which the check compares with. That pointer is only compared and never followed, since the stop
// may have freed its target. The manual clock shows whether a draw has waited.
class StopPathTest : public MovieTest {
protected:
    // The movie on 502 and copied to 5298 as the system main shows it above the message window.
    void StartOnBothLayers(const char* name) {
        start_ = timeGetTime();
        ASSERT_EQ(g_DShow.Init(window_), S_OK);
        ASSERT_EQ(g_DShow.Open(name, 0), S_OK);
        ASSERT_EQ(PollAt(start_, 40), 1);
        // Open alone does not fill layer 5298, so the record of 502 is copied with only its layer
        // number changed; both then name the same texture.
        LayerRecord top = *g_2DLayerControl.GetLayer(LAYER_MOVIE);
        top.layer = LAYER_MOVIE_TOP;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(top));
        texture_ = g_DShow.GetPresenter()->GetShownTexture();
        ASSERT_NE(texture_, nullptr);
    }

    // With a new movie open, 502 shows its texture; otherwise both layers are empty.
    void ExpectNothingShowsTheTexture(const char* path, bool newMovie) {
        SCOPED_TRACE(path);
        const LayerRecord& movie = *g_2DLayerControl.GetLayer(LAYER_MOVIE);
        if (newMovie) {
            ASSERT_NE(g_DShow.GetPresenter(), nullptr);
            EXPECT_NE(movie.inUse, 0);
            EXPECT_EQ(movie.texture, g_DShow.GetPresenter()->GetShownTexture());
        } else {
            EXPECT_EQ(movie.inUse, 0);
            EXPECT_EQ(movie.texture, nullptr);
        }
        const LayerRecord& top = *g_2DLayerControl.GetLayer(LAYER_MOVIE_TOP);
        EXPECT_EQ(top.inUse, 0);
        EXPECT_EQ(top.texture, nullptr);
        // A new movie's texture may be created at the freed one's address. An equal pointer is
        // therefore a failure only when no presenter exists or the present one shows another
        // texture.
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            if (g_2DLayerControl.GetLayer(n)->texture == texture_ &&
                (g_DShow.GetPresenter() == nullptr ||
                 g_DShow.GetPresenter()->GetShownTexture() != texture_)) {
                ADD_FAILURE() << "layer " << n << " holds the freed texture";
            }
        }
        const uint32_t before = timeGetTime();
        DrawFrame();  // AddressSanitizer reports a draw from freed memory here
        EXPECT_EQ(timeGetTime(), before) << "no wait for a frame that cannot come";
    }

public:
    // Public because the stop lambdas reach them through a StopPathTest reference, which the class
    // TEST_F derives could not do with protected members.
    uint32_t start_ = 0;
    IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(StopPathTest, EveryStopClearsBothMovieLayers) {
    struct Path {
        const char* name;
        std::function<void(StopPathTest&)> stop;
        bool newMovie = false;
    };
    const Path paths[] = {
        {"Poll at the end",
         [](StopPathTest& t) {
             // The completing Poll still answers 1, so the loop ends with the Poll after it. The
             // 5000 ms bound ends the loop for a movie that never completes.
             for (uint32_t ms = 80; g_DShow.Poll() != 0 && ms < 5000; ms += 40) {
                 plat::SetManualClock(t.start_ + ms);
             }
         }},
        {"StopMovieNow", [](StopPathTest&) { g_SysMain.StopMovieNow(); }},
        {"Stop(0)", [](StopPathTest&) { g_DShow.Stop(0); }},
        {"display change",
         [](StopPathTest&) {
             // Stop (1) releases the graph, so the Stop (0) after it changes nothing and the kept
             // position stays for the next opening of the same file.
             g_DShow.Poll();
             g_DShow.Stop(1);
             g_DShow.Stop(0);
         }},
        {"Open of another file",
         [](StopPathTest&) { ASSERT_EQ(g_DShow.Open("movie\\silent.mpg", 0), S_OK); }, true},
        {"failed Open", [](StopPathTest&) { EXPECT_TRUE(FAILED(g_DShow.Open("pipe:0", 0))); }},
    };
    // The Stop (0) after the check releases the graph of a path that leaves a new movie open, so
    // the live count must be 0 for every path.
    for (const Path& path : paths) {
        StartOnBothLayers("movie\\bars.mpg");
        path.stop(*this);
        ExpectNothingShowsTheTexture(path.name, path.newMovie);
        g_DShow.Stop(0);
        EXPECT_EQ(DShowLiveObjectCount(), 0) << path.name;
    }
}

// The name is written into the record by hand, so finding it empty afterwards shows that
// StopMovieNow clears it besides releasing the graph.
TEST_F(StopPathTest, StopMovieNowForgetsTheSavedMovie) {
    StartOnBothLayers("movie\\bars.mpg");
    std::strcpy(g_SysSave.GetCurrentRecord()->movieName.data(), "movie\\bars.mpg");
    g_SysMain.StopMovieNow();
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->movieName[0], '\0');
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(g_DShow.GetPresenter(), nullptr) << "the presenter is deleted";
}

TEST_F(StopPathTest, DrawWaitOnlyWhileAGraphExists) {
    // Whatever layer the system main names, without a graph the wait returns at once.
    const uint32_t before = timeGetTime();
    g_2DLayerControl.WaitForMovieFrame();
    EXPECT_EQ(timeGetTime(), before);
    StartOnBothLayers("movie\\silent.mpg");
    g_2DLayerControl.WaitForMovieFrame();  // takes the flag of the frame Poll presented
    EXPECT_EQ(PollAt(start_, 80), 1);
    // Read after Poll instead of computed as start_ + 80, because the sleep inside Poll moves the
    // manual clock as well.
    const uint32_t presented = timeGetTime();
    g_2DLayerControl.WaitForMovieFrame();
    EXPECT_EQ(timeGetTime(), presented) << "a frame presented by the last Poll ends it at once";
    g_2DLayerControl.WaitForMovieFrame();
    EXPECT_EQ(timeGetTime(), presented + 100) << "without one it ends after 100 ms";
}

}  // namespace
