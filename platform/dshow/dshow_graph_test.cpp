/*
 * Runs the movie graph against real clips and checks what reaches a test presenter, the event
 * queue and the mixed sound. Tests build a graph with a windowless renderer, render one file into
 * it, run it, then move time on and compare the pictures shown. Time comes from a manual clock by
 * default; tests about sound pacing or blocking remove that clock and let an offline or SDL sink,
 * or a free-running clock, take over. The fixture owns the device, presenter and graph pointers,
 * and a graph must be released before the next one is built or the presenter is replaced.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/clock.h"
#include "platform/d3d/d3d_control.h"
#include "platform/dshow/dshow_control.h"
#include "platform/dshow/testing/test_presenter.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/win/win_control.h"

namespace {

using namespace plat;
using plat::testing::TestPresenter;
namespace fs = std::filesystem;

// One millisecond in REFERENCE_TIME units of 100 ns, so 1000 * kMs is one second of stream time.
constexpr REFERENCE_TIME kMs = 10000;
// A reading of the manual clock in milliseconds, not in the units of kMs. Tests count time from
// here.
constexpr DWORD kClockStart = 10000;

std::string Fixture(const std::string& name) {
    return std::string(VELMORA_MOVIE_FIXTURES) + "/" + name;
}

// Looks through the objects mapped into this process for a path containing the stem, so a file
// name with a version suffix still matches. The callback returns 0 because any other value would
// end the walk early.
bool LibraryMapped(const char* stem) {
    struct Search {
        const char* stem;
        bool found;
    } search{stem, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            s->found = s->found || std::strstr(info->dlpi_name, s->stem) != nullptr;
            return 0;
        },
        &search);
    return search.found;
}

// The count also takes in the "." and ".." entries and the descriptor that opendir itself holds.
// That surplus is the same on each call, so compare two results and don't read one as an exact
// number.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinSetHeadless(true);
        InstallManualClock(kClockStart);
        // A failure armed by an earlier test but never used up would otherwise strike this test's
        // first matching call.
        DShowClearFailures();
        // The results of these two calls are dropped on purpose: a test that expects an initialize
        // count of exactly 1 must not see what earlier tests recorded.
        DShowTakePresentedTimes();
        DShowTakeInitializeCount();
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 1280;
        pp.BackBufferHeight = 720;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
        presenter_ = std::make_unique<TestPresenter>(device_);
    }

    void TearDown() override {
        // The graph goes first, because the live object count below must be zero even when a test
        // stopped halfway and left its graph standing. The sound device and the Direct3D device
        // outlive it.
        ReleaseGraph();
        EXPECT_EQ(DShowLiveObjectCount(), 0);
        if (sound_ != nullptr) {
            sound_->Release();
        }
        // The sink choice and both clock switches are global to the process, so they are put back
        // for the next test.
        DsRequestSink(DsSinkKind::Auto);
        DsSetFollowClock(false);
        DShowSetFreeRunningClock(false);
        device_->Release();
        d3d_->Release();
        RemoveManualClock();
    }

    // Overwrites the graph pointers without releasing them, so ReleaseGraph must come between two
    // calls. When the second creation fails, graph_ is already set and is left for ReleaseGraph to
    // free.
    HRESULT Build() {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
        if (FAILED(hr)) {
            return hr;
        }
        hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IBaseFilter, reinterpret_cast<void**>(&renderer_));
        if (FAILED(hr)) {
            return hr;
        }
        IVMRFilterConfig9* config = nullptr;
        renderer_->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
        // Renderless mode makes the renderer hand its pictures to an allocator and presenter
        // supplied by the caller, so it is set before the presenter is advised.
        config->SetRenderingMode(VMR9Mode_Renderless);
        config->Release();
        IVMRSurfaceAllocatorNotify9* notify = nullptr;
        renderer_->QueryInterface(IID_IVMRSurfaceAllocatorNotify9,
                                  reinterpret_cast<void**>(&notify));
        // The link goes both ways: the renderer learns of the presenter here, and the presenter
        // gets the notify interface on the next line.
        notify->AdviseSurfaceAllocator(7, presenter_.get());
        presenter_->AdviseNotify(notify);
        notify->Release();
        // The renderer has to be in the graph before RenderFile, which connects the video to a
        // renderer already there.
        graph_->AddFilter(renderer_, u"Video Mixing Renderer 9");
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
        graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_));
        graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
        graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_));
        return S_OK;
    }

    // Takes the path as CP932 bytes, as a Windows program would pass it. The length -1 converts
    // the terminator too, so even an empty string gives 1 and a result of 0 means failure, for
    // example a path that doesn't fit in 1024 characters.
    HRESULT Render(const std::string& cp932Path) {
        WCHAR wide[1024];
        if (MultiByteToWideChar(CP_ACP, 0, cp932Path.c_str(), -1, wide, 1024) == 0) {
            return E_INVALIDARG;
        }
        return graph_->RenderFile(wide, nullptr);
    }

    void Start(const std::string& name) {
        ASSERT_EQ(Build(), S_OK);
        ASSERT_EQ(Render(Fixture(name)), S_OK);
        ASSERT_EQ(control_->Run(), S_OK);
    }

    // Lets go of the control interfaces before the renderer and the graph. Each pointer is nulled
    // after its release, so TearDown can call this again after a test already has, and it copes
    // with a graph only partly built.
    void ReleaseGraph() {
        for (IUnknown** p :
             {reinterpret_cast<IUnknown**>(&control_), reinterpret_cast<IUnknown**>(&events_),
              reinterpret_cast<IUnknown**>(&seeking_), reinterpret_cast<IUnknown**>(&audio_),
              reinterpret_cast<IUnknown**>(&renderer_), reinterpret_cast<IUnknown**>(&graph_)}) {
            if (*p != nullptr) {
                (*p)->Release();
                *p = nullptr;
            }
        }
    }

    // The clock to t ms after Run, then a position query, as the main thread's Poll does.
    REFERENCE_TIME At(DWORD ms) {
        // Tests look at the presenter straight after At returns, with no wait of their own. Under
        // the manual clock they therefore rely on the due pictures having been shown by the end of
        // the position query.
        SetManualClock(kClockStart + ms);
        // Starts at -1 so that a query which writes nothing can't pass for position 0.
        LONGLONG position = -1;
        EXPECT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
        return position;
    }

    // Empties the event queue without waiting and counts the EC_COMPLETE events in it. Other
    // events are dropped, and a second call sees only what arrived since the first.
    int Completions() {
        int n = 0;
        LONG code;
        LONG_PTR p1, p2;
        while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            n += code == EC_COMPLETE ? 1 : 0;
            events_->FreeEventParams(code, p1, p2);
        }
        return n;
    }

    // The sink is requested before the device is created. Tests call this ahead of Build, and the
    // device then stays open until TearDown.
    void OpenSound(DsSinkKind sink) {
        DsRequestSink(sink);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &sound_, nullptr), DS_OK);
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // Stays null in tests that never call OpenSound.
    IDirectSound8* sound_ = nullptr;
    // Owned here while the renderer holds a counted reference to it, so replace it only when no
    // graph is alive.
    std::unique_ptr<TestPresenter> presenter_;
    // This pointer and the five below are filled by Build and cleared by ReleaseGraph.
    IGraphBuilder* graph_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    IBasicAudio* audio_ = nullptr;
};

TEST_F(GraphTest, FilesThatCannotPlayFailAtOnceAndLeaveNothingOpen) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path folder =
        fs::temp_directory_path() / ("velmora_dshow_" + std::to_string(getpid()));
    fs::create_directories(folder / "dir.mpg");
    const std::string fifo = (folder / "fifo.mpg").string();
    // A plain blocking open of a FIFO for reading waits until a writer appears, and none ever does
    // here. Rendering it must fail instead of hanging.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[] = {Fixture("noise.mpg"),          Fixture("empty.mpg"),
                                 Fixture("tone.mpg"),           Fixture("missing.mpg"),
                                 (folder / "dir.mpg").string(), fifo};
    // Taken before the first graph exists, so a descriptor leaked by any one case shows up in that
    // case's comparison.
    const int descriptors = OpenDescriptors();
    for (const std::string& name : cases) {
        ASSERT_EQ(Build(), S_OK);
        EXPECT_TRUE(FAILED(Render(name))) << name;
        EXPECT_EQ(presenter_->initializeCalls, 0) << name;
        // After a failed render the graph has nothing to play, and Run has to say so.
        EXPECT_TRUE(FAILED(control_->Run())) << name;
        ReleaseGraph();
        EXPECT_EQ(DShowLiveObjectCount(), 0) << name;
        EXPECT_EQ(OpenDescriptors(), descriptors) << name;
    }
    fs::remove_all(folder);
}

// A program that shows no movie never loads FFmpeg: it comes with the first file that opens. A
// process of its own, since any other test here may have opened a movie already.
TEST_F(GraphTest, FfmpegIsLoadedByTheFirstMovieThatOpens) {
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit libraries that earlier tests had already mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit code: 1 when a library was mapped before any graph, 2
    // when the missing file brought one in or the first Build failed, 3 when the good file didn't
    // play or left one of the four unmapped, and 0 when all went well.
    EXPECT_EXIT(
        {
            const bool atStart = LibraryMapped("libavformat") || LibraryMapped("libavcodec");
            bool afterMissing = true;
            if (Build() == S_OK) {
                afterMissing = FAILED(Render(Fixture("missing.mpg"))) &&
                               (LibraryMapped("libavformat") || LibraryMapped("libavcodec"));
            }
            ReleaseGraph();
            bool afterOpen = false;
            if (Build() == S_OK && Render(Fixture("silent.mpg")) == S_OK) {
                afterOpen = LibraryMapped("libavformat") && LibraryMapped("libavcodec") &&
                            LibraryMapped("libswscale") && LibraryMapped("libswresample");
            }
            ReleaseGraph();
            std::_Exit(atStart ? 1 : afterMissing ? 2 : afterOpen ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GraphTest, NamesAreWindowsPathsWithoutRegardToCase) {
    const fs::path folder =
        fs::temp_directory_path() / ("velmora_dshow_jp_" + std::to_string(getpid()));
    // 表示 (CP932 95 5C 8E A6): a trail byte 0x5C inside the folder name.
    fs::create_directories(folder / "\xE8\xA1\xA8\xE7\xA4\xBA" / "movie");
    fs::copy_file(Fixture("silent.mpg"),
                  folder / "\xE8\xA1\xA8\xE7\xA4\xBA" / "movie" / "bars.mpg");
    const std::string base = folder.string();
    // One spelling uses backslashes and capitals, the other slashes and mixed case; both must find
    // the lower-case file on disk. Treating byte 0x5C as a separator without regard to the lead
    // byte before it would split the folder name in two.
    for (const std::string& name : {base + "\\\x95\x5C\x8E\xA6\\MOVIE\\BARS.MPG",
                                    base + "/\x95\x5C\x8E\xA6/movie/Bars.Mpg"}) {
        ASSERT_EQ(Build(), S_OK);
        EXPECT_EQ(Render(name), S_OK) << name;
        ReleaseGraph();
    }
    fs::remove_all(folder);
}

TEST_F(GraphTest, PresenterCallsComeInOrderOnTheirThreads) {
    Start("silent.mpg");
    EXPECT_EQ(presenter_->initializeCalls, 1);
    // Initialization must happen on the thread that builds and runs the graph, while the pictures
    // checked further down must come from another thread.
    EXPECT_EQ(presenter_->initThread, std::this_thread::get_id());
    EXPECT_EQ(presenter_->lastInfo.dwFlags, VMR9AllocFlag_OffscreenSurface);
    EXPECT_EQ(presenter_->lastInfo.dwWidth, 112u);
    EXPECT_EQ(presenter_->lastInfo.dwHeight, 48u);
    EXPECT_EQ(presenter_->lastInfo.Format, D3DFMT_YUY2);
    EXPECT_EQ(presenter_->lastInfo.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(presenter_->lastInfo.MinBuffers, 1u);
    At(200);
    ASSERT_EQ(control_->Stop(), S_OK);
    // Starts as the wrong answer, so GetState has to write the stopped state, and with a timeout
    // of 0 it has to know it at once.
    OAFilterState state = State_Running;
    EXPECT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    ASSERT_FALSE(presenter_->presented.empty());
    for (const auto& p : presenter_->presented) {
        EXPECT_TRUE(p.onStreamingThread);
        EXPECT_NE(p.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(presenter_->calls, (std::vector<const char*>{"Start", "Stop"}));
    ReleaseGraph();
    EXPECT_EQ(presenter_->terminateCalls, 1);
    EXPECT_EQ(presenter_->terminateThread, std::this_thread::get_id());
    // The count of 1 is the test's own reference.
    EXPECT_EQ(presenter_->refs.load(), 1u) << "the renderer released the presenter";
}

// The manual clock at t presents exactly the frames whose time is at or before t.
TEST_F(GraphTest, ManualClockPresentsExactlyTheFramesDue) {
    for (const char* name : {"bars.mpg", "silent.mpg"}) {
        SCOPED_TRACE(name);
        presenter_ = std::make_unique<TestPresenter>(device_);
        // The pass before left the clock 1999 ms further on, and movie time counts from the
        // reading at Run.
        SetManualClock(kClockStart);
        Start(name);
        for (DWORD ms : {0u, 39u, 40u, 41u, 1000u, 1999u}) {
            At(ms);
            const std::vector<int> shown = presenter_->Indices();
            // A frame lasts 40 ms and frame 0 is due at once: 39 ms gives 1 picture, 40 and 41
            // give 2, and 1999 gives 49 + 1 = 50.
            const int expected = static_cast<int>(ms / 40) + 1;
            ASSERT_EQ(static_cast<int>(shown.size()), expected) << ms;
            for (int i = 0; i < expected; ++i) {
                EXPECT_EQ(shown[i], i) << ms;
            }
        }
        // The patch holds red in bits 16 to 23 and blue in the lowest 8. Frame 10 starts at 400
        // ms, and frame 30 at 1200 ms.
        EXPECT_GT((presenter_->presented[10].patch >> 16) & 0xFF, 200u)
            << "red in the first second";
        EXPECT_LT(presenter_->presented[10].patch & 0xFF, 60u);
        EXPECT_GT(presenter_->presented[30].patch & 0xFF, 200u) << "blue in the second";
        EXPECT_LT((presenter_->presented[30].patch >> 16) & 0xFF, 60u);
        control_->Stop();
        ReleaseGraph();
    }
}

TEST_F(GraphTest, OneCompletionAfterBothEndsThenIdle) {
    Start("bars.mpg");
    // The clip is 50 frames of 40 ms, so it ends at 2000 ms: 1900 lies just before the end and
    // 2100 just after.
    At(1900);
    EXPECT_EQ(Completions(), 0);
    At(2100);
    EXPECT_EQ(Completions(), 1);
    EXPECT_EQ(presenter_->presented.size(), 50u);
    At(5000);
    EXPECT_EQ(Completions(), 0) << "once per pass";
    OAFilterState state;
    control_->GetState(0, &state);
    EXPECT_EQ(state, State_Running) << "the graph idles until stopped or moved";
    LONGLONG zero = 0;
    ASSERT_EQ(seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    // The clock hasn't moved since the seek, so the new pass stands at its very start.
    At(5000);
    EXPECT_EQ(presenter_->presented.back().index, 0) << "the start again after the end";
    // 2100 ms after the seek at 5000, which is past the end of the second pass.
    At(7100);
    EXPECT_EQ(Completions(), 1);
}

TEST_F(GraphTest, SeeksStoppedAndRunningLandOnTheExactFrame) {
    Start("bars.mpg");
    At(100);
    LONGLONG to = 1000 * kMs;  // frame 25, after the keyframe at 24
    ASSERT_EQ(seeking_->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    // Forgets the pictures from before the seek, so the first entry shows where it landed. Frame
    // 24, decoded only to reach 25, must not appear.
    presenter_->presented.clear();
    EXPECT_EQ(At(100), 1000 * kMs) << "the clock counts from the seek";
    ASSERT_FALSE(presenter_->presented.empty());
    EXPECT_EQ(presenter_->presented.front().index, 25);
    control_->Stop();
    // Frame 37 covers 1480 to 1520 ms. One unit past its start must still show 37, not skip ahead
    // to 38.
    LONGLONG back = 1480 * kMs + 1;  // inside frame 37
    ASSERT_EQ(seeking_->SetPositions(&back, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    presenter_->presented.clear();
    // The seek was made while stopped, so Run has to begin from there and not from the start or
    // the old position.
    ASSERT_EQ(control_->Run(), S_OK);
    At(100);
    ASSERT_FALSE(presenter_->presented.empty());
    EXPECT_EQ(presenter_->presented.front().index, 37);
    // Moving neither the current nor the stop position is refused.
    LONGLONG bad = 0;
    EXPECT_EQ(
        seeking_->SetPositions(&bad, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning),
        E_INVALIDARG);
}

TEST_F(GraphTest, DamagedFilePlaysWhatItHasAndCompletes) {
    Start("half.mpg");
    At(3000);
    EXPECT_EQ(Completions(), 1);
    const std::vector<int> shown = presenter_->Indices();
    ASSERT_GT(shown.size(), 5u);
    EXPECT_LT(shown.size(), 50u);
    // The last picture is cut off in the middle; the ones before it are whole.
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i));
    }
}

TEST_F(GraphTest, SizeChangesAreScaledWithoutSecondInitialize) {
    Start("sizes.mpg");
    At(3000);
    EXPECT_EQ(Completions(), 1);
    // The presenter's own count and the registry's must agree: the surfaces keep their first size,
    // and later pictures are scaled to fit.
    EXPECT_EQ(presenter_->initializeCalls, 1);
    EXPECT_EQ(DShowTakeInitializeCount(), 1);
    EXPECT_GE(presenter_->presented.size(), 45u);
}

TEST_F(GraphTest, StopReturnsWhileWaitingForAFarFrameOrAFullSoundInput) {
    RemoveManualClock();
    OpenSound(DsSinkKind::Offline);
    // The 300 ms give the streaming threads time to settle into their waits. Stop must then wake
    // them, since neither the clock nor the sink will.
    const auto stopsQuickly = [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(control_->Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        ReleaseGraph();
    };
    // Nothing renders the sink, so the audio clock stands at 0 and frame 1 never falls due.
    Start("bars.mpg");
    stopsQuickly();
    // Every frame is due at once, so the reader runs ahead until the sound input is full.
    presenter_ = std::make_unique<TestPresenter>(device_);
    DShowSetFreeRunningClock(true);
    Start("bars.mpg");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a stalled movie into a failed check instead of an endless loop.
    while (presenter_->Indices().size() < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopsQuickly();
    EXPECT_EQ(presenter_->presented.size(), 50u) << "the held sound never starves the pictures";
    // Brings back the manual clock that SetUp installed and TearDown removes.
    InstallManualClock(kClockStart);
}

// On the real clock the sound input paces the pictures: n frames mixed bring the movie to
// frame floor(25 n / 44100) and no further.
TEST_F(GraphTest, AudioClockPacesThePictures) {
    RemoveManualClock();
    OpenSound(DsSinkKind::Offline);
    Start("bars.mpg");
    uint32_t rendered = 0;
    // These are running totals of sound frames: 4410 gives 2.5 and so frame 2, 17640 gives frame
    // 10, and 22050 gives 12.5 and so frame 12. DsRender is passed only the difference from the
    // total before.
    for (uint32_t n : {4410u, 17640u, 22050u}) {
        DsRender(n - rendered);
        rendered = n;
        const int expected = static_cast<int>(25ull * n / 44100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (static_cast<int>(presenter_->Indices().size()) < expected + 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Longer than one 40 ms frame, so a picture running ahead of the sound would have time to
        // appear before the exact count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const std::vector<int> shown = presenter_->Indices();
        ASSERT_EQ(static_cast<int>(shown.size()), expected + 1) << n;
        EXPECT_EQ(shown.back(), expected) << n;
    }
    control_->Stop();
    InstallManualClock(kClockStart);
}

TEST_F(GraphTest, VolumeReachesTheMixedSound) {
    OpenSound(DsSinkKind::Offline);
    const auto peak = [](const std::vector<int16_t>& pcm) {
        int m = 0;
        for (int16_t s : pcm) {
            m = std::max(m, std::abs(static_cast<int>(s)));
        }
        return m;
    };
    std::vector<int16_t> full;
    // Volume is in hundredths of a decibel: -2000 is -20 dB, a tenth of the amplitude, and -10000
    // is silence. Full volume has to come first because the next pass is compared with it.
    for (LONG volume : {0, -2000, -10000}) {
        SCOPED_TRACE(volume);
        presenter_ = std::make_unique<TestPresenter>(device_);
        ASSERT_EQ(Build(), S_OK);
        // Set before a file is rendered, so the graph has to keep the value until there is sound
        // to apply it to.
        ASSERT_EQ(audio_->put_Volume(volume), S_OK);
        ASSERT_EQ(Render(Fixture("bars.mpg")), S_OK);
        ASSERT_EQ(control_->Run(), S_OK);
        // 8820 stereo frames are 200 ms of sound and hold 17640 samples.
        const std::vector<int16_t> pcm = DsRender(8820);
        ASSERT_EQ(pcm.size(), 17640u);
        if (volume == 0) {
            full = pcm;
            EXPECT_GT(peak(pcm), 1000);
        } else if (volume == -2000) {
            for (size_t i = 0; i < pcm.size(); ++i) {
                // Scaling to 16-bit samples may round, hence the tolerance of one step.
                EXPECT_NEAR(pcm[i], full[i] / 10.0, 1.0) << i;
            }
        } else {
            EXPECT_EQ(peak(pcm), 0);
        }
        // One step outside each end of the range from -10000 to 0.
        EXPECT_EQ(audio_->put_Volume(1), E_INVALIDARG);
        EXPECT_EQ(audio_->put_Volume(-10001), E_INVALIDARG);
        control_->Stop();
        ReleaseGraph();
    }
}

// SDL's dummy audio driver consumes the mix at its own pace: the movie still reaches its end.
TEST_F(GraphTest, PlaysToTheEndOnSdlsDummyAudioDriver) {
    RemoveManualClock();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL picks its audio driver when audio starts, so the environment variable must be set before
    // this.
    OpenSound(DsSinkKind::Sdl);
    // If another sink had been opened instead, the rest would prove nothing about SDL.
    ASSERT_EQ(DsActiveSink(), DsSinkKind::Sdl);
    Start("bars.mpg");
    int completions = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (completions == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Each call empties the queue, so the loop stops at the first batch that holds a
        // completion, and two in that batch would fail the check below.
        completions = Completions();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(presenter_->Indices().size(), 50u);
    control_->Stop();
    ::unsetenv("SDL_AUDIODRIVER");
    InstallManualClock(kClockStart);
}

TEST_F(GraphTest, EveryInjectedBuildFailureIsReturned) {
    // An armed failure hits one call only, as the RenderFile pair further down shows: the first
    // returns E_ABORT and the same call then succeeds.
    DShowFailNext(DShowCall::CreateGraph, E_OUTOFMEMORY);
    IGraphBuilder* g = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&g)),
              E_OUTOFMEMORY);
    EXPECT_EQ(g, nullptr);
    // With no class context allowed, there is nowhere to look for the class.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 0, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&g)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Build(), S_OK);
    DShowFailNext(DShowCall::RenderFile, E_ABORT);
    EXPECT_EQ(Render(Fixture("bars.mpg")), E_ABORT);
    // The injected failure must not use up the graph's single file, so a retry on the same graph
    // works.
    EXPECT_EQ(Render(Fixture("bars.mpg")), S_OK);
    EXPECT_EQ(Render(Fixture("bars.mpg")), VFW_E_WRONG_STATE) << "one file per graph";
    DShowFailNext(DShowCall::Run, E_FAIL);
    EXPECT_EQ(control_->Run(), E_FAIL);
    // Only the graph from Build is alive; the two failed creations left none behind.
    EXPECT_EQ(DShowLiveGraphCount(), 1);
}

}  // namespace
