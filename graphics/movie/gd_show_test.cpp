/*
 * Plays short movies through g_DShow on a manual clock and checks the results in the movie layer's
 * pixels, the presented times, the rendered sound and the counts of live objects. Play runs Init
 * and then Open, in that order, because a stop or a failed Open leaves no graph to open on. Poll
 * is what moves playback on, so each test sets the clock and polls before it reads a frame. A
 * frame lasts 40 ms, which makes the expected index the movie time divided by 40. Failures are
 * injected one call at a time to check that every exit releases what was built.
 */
#include "graphics/movie/gd_show.h"

#include <gtest/gtest.h>

#include <chrono>

#include "graphics/movie/c_allocator.h"
#include "graphics/movie/testing/movie_test_env.h"
#include "platform/core/com.h"
#include "platform/dsound/dsound_hooks.h"
#include "system/data/rq_sys_save.h"

namespace {

using namespace plat;

// Keeps the start of the latest Play, so that the tests can give their times in milliseconds from
// that opening.
class ShowTest : public MovieTest {
protected:
    // Init then Open, as the system main starts a movie; the clock counts from here.
    HRESULT Play(const std::string& name, int loop) {
        // Each Play sets the start anew; later polls in the same test count from the newest
        // opening.
        start_ = timeGetTime();
        const HRESULT hr = g_DShow.Init(window_);
        if (FAILED(hr)) {
            return hr;
        }
        return g_DShow.Open(name.c_str(), loop);
    }

    // Polls every 40 ms from `from` to `to` (ms after the start); the answers of the last poll.
    int PollUntil(uint32_t from, uint32_t to) {
        // Stays -1 when `from` lies after `to`, an answer that Poll does not give. The last poll
        // is at the last whole step: from 40 to 2100 it comes at 2080.
        int answer = -1;
        for (uint32_t t = from; t <= to; t += 40) {
            answer = PollAt(start_, t);
        }
        return answer;
    }

    uint32_t start_ = 0;
};

TEST_F(ShowTest, RefusedNamesOpenNothingAndLeaveNoGraph) {
    // The file really exists outside the program folder, so a refusal of its name cannot be put
    // down to a missing file.
    std::filesystem::copy_file(folder_ / "movie" / "bars.mpg",
                               folder_.parent_path() / "outside.mpg",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string outside = folder_.parent_path().string() + "/outside.mpg";
    // The names cover prefixes with a colon, paths that leave the folder, and text that cannot be
    // taken. The full path with two dot-dot steps begins with the program folder and still ends
    // above it. The long name has 6 + 255 + 4 = 265 characters, more than the 260 the player's
    // name buffer holds.
    const std::string cases[] = {
        "concat:movie\\bars.mpg|movie\\bars.mpg",
        "file:movie\\bars.mpg",
        "pipe:0",
        "http://127.0.0.1/x.mpg",
        "..\\outside.mpg",
        outside,
        WindowsFolder() + "movie\\..\\..\\outside.mpg",
        "movie\\" + std::string(255, 'a') + ".mpg",
        "",
        "movie\\\x81.mpg",  // a lone lead byte: not CP932
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        // Discards what earlier openings counted, so the 0 expected below speaks for this name
        // alone.
        DShowTakeInitializeCount();
        EXPECT_TRUE(FAILED(Play(name, 0)));
        EXPECT_EQ(DShowTakeInitializeCount(), 0) << "nothing was opened";
        EXPECT_FALSE(g_DShow.IsInitialised());
        EXPECT_STREQ(g_DShow.GetFileName(), "");
        EXPECT_EQ(DShowLiveObjectCount(), 0);
        EXPECT_EQ(g_DShow.Poll(), 0);
    }
    // The copy lies above the program folder, so removing that folder would not remove it.
    std::filesystem::remove(folder_.parent_path() / "outside.mpg");
    // The last refused name has released the graph, and Open does not build one itself.
    EXPECT_EQ(g_DShow.Open("movie\\bars.mpg", 0), VFW_E_WRONG_STATE) << "Open without a graph";
    EXPECT_EQ(Play(WindowsFolder() + "MOVIE\\Bars.mpg", 0), S_OK) << "a full path inside plays";
    EXPECT_EQ(Play("movie/../movie/bars.mpg", 0), S_OK) << "a relative name from here";
}

// The second Init must answer S_OK without building again: one live graph, and the COM count up by
// one only. One Stop then brings both counts back.
TEST_F(ShowTest, InitTwiceBuildsOneGraph) {
    const int com = CoTestOpenCount();
    ASSERT_EQ(g_DShow.Init(window_), S_OK);
    ASSERT_EQ(g_DShow.Init(window_), S_OK);
    EXPECT_EQ(DShowLiveGraphCount(), 1);
    EXPECT_EQ(CoTestOpenCount(), com + 1);
    g_DShow.Stop(0);
    EXPECT_EQ(CoTestOpenCount(), com);
    EXPECT_EQ(DShowLiveGraphCount(), 0);
}

// Every step of the build fails once, each with a code of its own, so a result that came from
// another step would not match. After each failure nothing may stay alive, including the objects
// made by the steps before it.
TEST_F(ShowTest, EveryFailedBuildStepReturnsItsResultAndLeavesNothing) {
    const int com = CoTestOpenCount();
    struct Case {
        DShowCall call;
        const GUID* query;
    };
    const Case cases[] = {
        {DShowCall::CreateGraph, nullptr},
        {DShowCall::CreateRenderer, nullptr},
        {DShowCall::QueryInterface, &IID_IVMRFilterConfig9},
        {DShowCall::SetRenderingMode, nullptr},
        {DShowCall::QueryInterface, &IID_IVMRSurfaceAllocatorNotify9},
        {DShowCall::AdviseSurfaceAllocator, nullptr},
        {DShowCall::SetD3DDevice, nullptr},
        {DShowCall::AddFilter, nullptr},
        {DShowCall::QueryInterface, &IID_IMediaEventEx},
        {DShowCall::QueryInterface, &IID_IBasicAudio},
        {DShowCall::QueryInterface, &IID_IMediaSeeking},
        {DShowCall::QueryInterface, &IID_IMediaControl},
    };
    // Raised before each use, so the twelve cases get 0x80041001 to 0x8004100C. The top bit is set
    // in all of them, which makes each a failure.
    HRESULT code = static_cast<HRESULT>(0x80041000u);
    for (const Case& c : cases) {
        ++code;
        // Several steps are QueryInterface calls; the interface id picks the one that fails.
        if (c.query != nullptr) {
            DShowFailNextQuery(*c.query, code);
        } else {
            DShowFailNext(c.call, code);
        }
        EXPECT_EQ(g_DShow.Init(window_), code) << static_cast<int>(c.call);
        EXPECT_FALSE(g_DShow.IsInitialised());
        EXPECT_EQ(DShowLiveObjectCount(), 0);
        EXPECT_EQ(CoTestOpenCount(), com);
        // A failure that was not used up must not strike in the next case.
        DShowClearFailures();
    }
    // These two calls belong to Open, so the graph is complete when they fail and Open has to
    // release it.
    for (DShowCall call : {DShowCall::RenderFile, DShowCall::Run}) {
        DShowFailNext(call, E_ABORT);
        EXPECT_EQ(Play("movie\\bars.mpg", 0), E_ABORT);
        EXPECT_FALSE(g_DShow.IsInitialised());
        EXPECT_EQ(DShowLiveObjectCount(), 0);
        EXPECT_EQ(CoTestOpenCount(), com);
        EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 0);
        EXPECT_EQ(g_DShow.Poll(), 0);
    }
}

// The Poll that sees the completion releases the graph and clears the layer but still answers 1;
// only the next one answers 0. At 40 ms a frame, 1000 ms shows frame 25 and 1960 ms frame 49.
TEST_F(ShowTest, AMovieEndsWithThePollThatSeesItsCompletion) {
    ASSERT_EQ(Play("movie\\bars.mpg", 0), S_OK);
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 1) << "committed during Open";
    EXPECT_EQ(PollAt(start_, 0), 1);
    EXPECT_EQ(ShownFrame(), 0);
    EXPECT_EQ(PollAt(start_, 1000), 1);
    EXPECT_EQ(ShownFrame(), 25);
    EXPECT_EQ(PollUntil(1040, 1960), 1);
    EXPECT_EQ(ShownFrame(), 49);
    EXPECT_TRUE(g_DShow.IsInitialised());
    EXPECT_EQ(PollAt(start_, 2600), 1) << "the completing Poll";
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 0);
    EXPECT_EQ(g_DShow.Poll(), 0);
}

// A looping movie keeps its graph at the completion and goes back to the start. Two passes show
// that the restart works again after a restart.
TEST_F(ShowTest, ALoopingMovieRestartsAtEveryCompletion) {
    ASSERT_EQ(Play("movie\\silent.mpg", 1), S_OK);
    EXPECT_TRUE(g_DShow.IsLooping());
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(PollUntil(0, 1960), 1);
        EXPECT_EQ(PollAt(start_, 2100), 1) << "the completion seeks to 0";
        // The new pass begins at the completion, so the time base moves on by 2100 ms and the same
        // poll times serve again.
        start_ += 2100;
        EXPECT_EQ(PollAt(start_, 0), 1);
        EXPECT_EQ(ShownFrame(), 0) << "pass " << pass;
    }
    EXPECT_TRUE(g_DShow.IsInitialised());
}

TEST_F(ShowTest, KeptPositionServesOnlyTheSameFile) {
    ASSERT_EQ(Play("movie\\bars.mpg", 1), S_OK);
    // Positions count 100 ns units: 1000 ms are 1000 * 10000 = 10,000,000, and the margin of 10000
    // is 1 ms.
    PollUntil(0, 1000);
    g_DShow.Stop(1);
    // Poll's 1-ms sleep moves the manual clock too.
    EXPECT_NEAR(g_DShow.GetKeptPosition(), 1000 * 10000, 10000);
    EXPECT_STREQ(g_DShow.GetFileName(), "movie\\bars.mpg");
    const int64_t kept = g_DShow.GetKeptPosition();
    g_DShow.Stop(0);  // without a graph: nothing changes, as the display change relies on
    EXPECT_EQ(g_DShow.GetKeptPosition(), kept);
    EXPECT_TRUE(g_DShow.IsLooping()) << "kept for the restart";
    // Empties the list of presented times, so its first entry below belongs to the reopened movie.
    DShowTakePresentedTimes();
    // The name differs from the kept one in case only and must still count as the same file.
    ASSERT_EQ(Play("MOVIE\\BARS.MPG", 1), S_OK);
    EXPECT_EQ(PollAt(start_, 0), 1);
    const std::vector<REFERENCE_TIME> shown = DShowTakePresentedTimes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 1000 * 10000) << "no frame from 0 flashed before the seek";
    EXPECT_EQ(ShownFrame(), 25);

    // Keeps a position once more, this time to open a different file, which must not take it over.
    PollUntil(0, 400);
    g_DShow.Stop(1);
    ASSERT_EQ(Play("movie\\silent.mpg", 0), S_OK);
    PollAt(start_, 0);
    EXPECT_EQ(ShownFrame(), 0) << "another file starts at 0";
    // With a graph, Stop (0) clears the position and the name, unlike the call without one above.
    g_DShow.Stop(0);
    EXPECT_EQ(g_DShow.GetKeptPosition(), 0);
    EXPECT_STREQ(g_DShow.GetFileName(), "");
}

// The second Play finds a graph already built, so its Init changes nothing and Open has to replace
// the graph. Two live objects, one graph and one renderer, show that the first pair was released.
TEST_F(ShowTest, OpenWhileAMovieRunsStopsTheFirstCleanly) {
    ASSERT_EQ(Play("movie\\bars.mpg", 0), S_OK);
    PollUntil(0, 400);
    DShowTakeInitializeCount();
    ASSERT_EQ(Play("movie\\silent.mpg", 0), S_OK);
    EXPECT_EQ(DShowTakeInitializeCount(), 1) << "a new graph rendered the second file";
    EXPECT_EQ(DShowLiveGraphCount(), 1);
    EXPECT_EQ(DShowLiveObjectCount(), 2) << "the first graph and renderer are gone";
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->texture,
              g_DShow.GetPresenter()->GetShownTexture());
    PollAt(start_, 0);
    EXPECT_EQ(ShownFrame(), 0);
    // The last poll comes at 2080 ms, after the end of the second movie.
    PollUntil(40, 2100);
    EXPECT_FALSE(g_DShow.IsInitialised()) << "the second movie ends by itself";
}

TEST_F(ShowTest, SetVolumeAtTheMixerOutput) {
    // The offline sink lets the test draw the mixed sound with DsRender and look at the samples
    // themselves.
    DsRequestSink(DsSinkKind::Offline);
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    EXPECT_TRUE(g_DShow.SetVolume(-3000)) << "without a graph the value is refused nowhere";
    ASSERT_EQ(Play("movie\\bars.mpg", 0), S_OK);
    // 1 and -10001 lie just outside the accepted range, whose two ends are tried below.
    EXPECT_FALSE(g_DShow.SetVolume(1));
    EXPECT_FALSE(g_DShow.SetVolume(-10001));
    EXPECT_TRUE(g_DShow.SetVolume(-10000));
    std::vector<int16_t> pcm = DsRender(4410);
    // 4410 sample frames of two channels give 8820 values.
    ASSERT_EQ(pcm.size(), 8820u);
    EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 0) << "silence";
    EXPECT_EQ(*std::min_element(pcm.begin(), pcm.end()), 0);
    EXPECT_TRUE(g_DShow.SetVolume(0));
    pcm = DsRender(4410);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000) << "full volume";
    g_DShow.Stop(0);
    sound->Release();
    DsRequestSink(DsSinkKind::Auto);
}

// Damaged movies, with the sound device up so their sound is decoded and mixed: each plays to
// its end or is refused, and the frames (Poll on the manual clock, 16 ms apart, the sound
// rendered as the frame driver's sink does) go on meanwhile. A movie that runs on past its
// stated length, or whose streams stop giving anything new, ends within seconds of it.
TEST_F(ShowTest, DamagedMoviesEndWithinTheirBoundWhileTheFramesGoOn) {
    DsRequestSink(DsSinkKind::Offline);
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    struct Case {
        const char* name;
        uint32_t endsByMs;  // of the manual clock
    };
    const Case cases[] = {
        {"damaged_params.mpg", 3500},  // the sound's layout and rate change mid-file
        {"damaged_zeroed.mpg", 2500},  // an audio packet of zeroes
        {"damaged_cut.mpg", 2500},     // cut inside an audio packet
        // A picture stamped 26 hours on: the stated 2 s and the bound after them.
        {"damaged_vstamp.mpg", 7500},
        // Sound stamped 26 hours on, and a stated length to match: 5 s of silence, the tone,
        // and nothing more to show or hear.
        {"damaged_astamp.mpg", 7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusing a damaged file is as good an outcome as playing it, provided that no graph is
        // left.
        if (FAILED(Play(std::string("movie\\") + c.name, 0))) {
            EXPECT_FALSE(g_DShow.IsInitialised()) << "a refused movie leaves nothing";
            continue;
        }
        // 0 means still running; the loop gives up at 20000 ms.
        uint32_t endedAt = 0;
        for (uint32_t t = 0; t <= 20000 && endedAt == 0; t += 16) {
            // Real time, because the manual clock stands still while a call blocks and could not
            // show a stalled frame.
            const auto before = std::chrono::steady_clock::now();
            // Holds for the completing Poll too, which answers 1; the graph check below then finds
            // the end.
            ASSERT_EQ(PollAt(start_, t), 1) << t;
            // 16 ms at 44100 sample frames a second are 705.6, rounded up.
            DsRender(706);
            ASSERT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4))
                << "a frame waited on the movie at " << t << " ms";
            endedAt = g_DShow.IsInitialised() ? 0 : t;
        }
        EXPECT_GT(endedAt, 0u) << "the movie never ended";
        // Ends are seen in steps of 16 ms, so the latest that passes a bound of 2500 is 2496, and
        // 7488 for 7500.
        EXPECT_LE(endedAt, c.endsByMs);
        EXPECT_EQ(g_DShow.Poll(), 0);
        EXPECT_EQ(DShowLiveObjectCount(), 0);
    }
    sound->Release();
    DsRequestSink(DsSinkKind::Auto);
}

}  // namespace
