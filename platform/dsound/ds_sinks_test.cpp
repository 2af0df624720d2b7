#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/core/program.h"
#include "platform/dsound/testing/ds_test_util.h"

namespace plat {
namespace {

// Runs on the real clock: waits (bounded) for a 0.1 s buffer played once to end by itself.
bool PlaysToTheEnd(DsSinkKind sink) {
    DsRequestSink(sink);
    IDirectSound8* dev = nullptr;
    if (DirectSoundCreate8(nullptr, &dev, nullptr) != DS_OK) {
        return false;
    }
    EXPECT_EQ(DsActiveSink(), sink);
    WAVEFORMATEX f = dstest::Pcm(2, 44100, 16);
    DSBUFFERDESC d = dstest::Desc(&f, 4410 * 4);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(dev->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
    DWORD status = DSBSTATUS_PLAYING;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((status & DSBSTATUS_PLAYING) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        b->GetStatus(&status);
    }
    DWORD cursor = 1;
    b->GetCurrentPosition(&cursor, nullptr);
    b->Release();
    dev->Release();
    DsRequestSink(DsSinkKind::Auto);
    return status == 0 && cursor == 0;
}

TEST(SinkTest, SdlDummyDriverOpensAndPlaysABufferToItsEnd) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(PlaysToTheEnd(DsSinkKind::Sdl));
}

TEST(SinkTest, NullSinkFollowsTheRealClock) {
    EXPECT_TRUE(PlaysToTheEnd(DsSinkKind::Null));
}

// The platform's one headless switch (which the window service sets) is what the sound follows,
// with or without the environment variable.
TEST(SinkTest, HeadlessPicksTheOfflineSink) {
    unsetenv("VELMORA_HEADLESS");
    ResetHeadlessForTests();
    SetHeadless(true);
    DsRequestSink(DsSinkKind::Auto);
    IDirectSound8* dev = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &dev, nullptr), DS_OK);
    EXPECT_EQ(DsActiveSink(), DsSinkKind::Offline);
    EXPECT_EQ(DsRender(10).size(), 20u);
    dev->Release();
    EXPECT_EQ(DsActiveSink(), DsSinkKind::Auto);
    setenv("VELMORA_HEADLESS", "1", 1);
}

}  // namespace
}  // namespace plat
