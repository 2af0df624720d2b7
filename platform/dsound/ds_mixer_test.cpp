/*
 * Checks the mixer's output sample by sample. A test makes a buffer on the fixture's offline
 * device, plays it, pulls frames with DsRender and compares them, the status and the byte cursor
 * with values worked out by hand. Output is interleaved stereo, so frame n sits at out[2 * n] and
 * out[2 * n + 1]. Playing buffers sum into one output, so a test that goes on to another sound
 * first stops the old one or lets it end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/clock.h"
#include "platform/dsound/testing/ds_test_util.h"

namespace plat {
namespace {

using dstest::AsBytes;
using dstest::Constant16;
using dstest::Pcm;
using dstest::Ramp;

class MixerTest : public dstest::OfflineDevice {};

TEST_F(MixerTest, FullLevelStereoAt44100IsBitExact) {
    const auto ramp = Ramp(5000);
    auto* b = Make(Pcm(2, 44100, 16), ramp);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Two uneven pulls, 1234 and 3766 frames, must join up to the ramp byte for byte: a render
    // boundary may neither drop nor repeat a frame.
    std::vector<uint8_t> out = AsBytes(DsRender(1234));
    auto rest = AsBytes(DsRender(5000 - 1234));
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, ramp);
    // Played once: the period it ends in is completed with silence, and it stops at cursor 0.
    EXPECT_EQ(DsRender(3), std::vector<int16_t>(6, 0));
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Cursor(b), 0u);
}

TEST_F(MixerTest, VolumeAndPanWithinOneStep) {
    constexpr int16_t kLevel = 16000;
    struct Case {
        LONG volume, pan;
    };
    const Case cases[] = {{0, 0},      {-600, 0},    {-2000, 0},     {-6000, 0}, {0, 1000},
                          {0, -2500},  {-300, 4000}, {-9999, 0},     {0, 9000},  {-10000, 0},
                          {0, -10000}, {0, 10000},   {-5000, -5000}, {-1, 1}};
    for (const Case& c : cases) {
        auto* b = Make(Pcm(2, 44100, 16), Constant16(64, 2, kLevel));
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        b->Play(0, 0, DSBPLAY_LOOPING);
        const auto out = DsRender(8);
        b->Stop();
        // Attenuation is in hundredths of a decibel, so 600 leaves about half the amplitude. From
        // 10000 on, exact zero is expected, not the 0.16 the formula would give.
        auto expect = [&](LONG att) {
            return att >= 10000 ? 0.0 : kLevel * std::pow(10.0, -att / 2000.0);
        };
        // Pan attenuates only the far side and adds to the volume's attenuation. Volume -300 with
        // pan 4000 gives the left 4300, about 113, while the right keeps 300, about 11327.
        const double left = expect(-c.volume + std::max<LONG>(c.pan, 0));
        const double right = expect(-c.volume + std::max<LONG>(-c.pan, 0));
        EXPECT_NEAR(out[14], left, 1.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[15], right, 1.0) << c.volume << " " << c.pan;
        // The tolerance above would accept a 1 here, so silence is checked again for equality.
        if (left == 0.0) {
            EXPECT_EQ(out[14], 0);
        }
        if (right == 0.0) {
            EXPECT_EQ(out[15], 0);
        }
    }
}

TEST_F(MixerTest, SilentVolumeSetBeforePlayGivesZerosFromTheFirstFrame) {
    auto* b = Make(Pcm(2, 44100, 16), Ramp(2000, 12345));
    ASSERT_EQ(b->SetVolume(DSBVOLUME_MIN), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DsRender(2000), std::vector<int16_t>(4000, 0));
}

TEST_F(MixerTest, MonoEightBitAndClipping) {
    // Mono feeds both sides; 8-bit enters as (b - 128) << 8.
    auto* mono = Make(Pcm(1, 44100, 16), {0x34, 0x12, 0xCC, 0xED});
    mono->Play(0, 0, 0);
    EXPECT_EQ(DsRender(2), (std::vector<int16_t>{0x1234, 0x1234, -0x1234, -0x1234}));

    auto* eight = Make(Pcm(2, 44100, 8), {0x80, 0xFF, 0x00, 0x81});
    eight->Play(0, 0, 0);
    EXPECT_EQ(DsRender(2), (std::vector<int16_t>{0, 127 << 8, -32768, 256}));

    // 30000 + 20000 must saturate at 32767 instead of wrapping to -15536; the mono pair does the
    // same at the low end.
    auto* a = Make(Pcm(2, 44100, 16), Constant16(4, 2, 30000));
    auto* b = Make(Pcm(2, 44100, 16), Constant16(4, 2, 20000));
    auto* c = Make(Pcm(1, 44100, 16), Constant16(4, 1, -30000));
    auto* d = Make(Pcm(1, 44100, 16), Constant16(4, 1, -20000));
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    auto out = DsRender(1);
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767}));
    // Both have three frames left and, still playing, would cancel the negative pair to 0.
    a->Stop();
    b->Stop();
    c->Play(0, 0, 0);
    d->Play(0, 0, 0);
    out = DsRender(1);
    EXPECT_EQ(out, (std::vector<int16_t>{-32768, -32768}));
}

TEST_F(MixerTest, OneSecondPlayedOnceEndsAfter44100OutputFrames) {
    for (DWORD rate : {11025u, 22050u, 48000u, 44100u}) {
        auto* b = Make(Pcm(1, rate, 16), Constant16(rate, 1, 1000));
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        // A second of sound lasts 44100 output frames at each source rate: one frame short of that
        // it still plays at full level, and two more frames step past the end.
        const auto first = DsRender(44099);
        EXPECT_EQ(Status(b), DSBSTATUS_PLAYING) << rate;
        EXPECT_EQ(first[2 * 44098], 1000) << rate;
        DsRender(2);
        EXPECT_EQ(Status(b), 0u) << rate;
        EXPECT_EQ(Cursor(b), 0u) << rate;
    }
}

TEST_F(MixerTest, LoopWrapsWithoutAGap) {
    const auto ramp = Ramp(100);
    auto* b = Make(Pcm(2, 44100, 16), ramp);
    b->Play(0, 0, DSBPLAY_LOOPING);
    const auto out = AsBytes(DsRender(350));
    for (size_t i = 0; i < 350; ++i) {
        ASSERT_EQ(std::memcmp(&out[i * 4], &ramp[(i % 100) * 4], 4), 0) << i;
    }
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(Cursor(b), 50u * 4);
}

TEST_F(MixerTest, ResampledLoopIsContinuousAndTapsEveryFrameInOrder) {
    for (DWORD rate : {11025u, 22050u, 48000u}) {
        // With one value throughout, a gap or a blend towards zero at the loop joint shows as a
        // sample other than -7000.
        auto* b = Make(Pcm(1, rate, 16), Constant16(37, 1, -7000));
        DsSetTap(b, true);
        b->Play(0, 0, DSBPLAY_LOOPING);
        const auto out = DsRender(4410);
        b->Stop();
        for (int16_t s : out) {
            ASSERT_EQ(s, -7000) << rate;
        }
        // A ramp tapped across several wraps comes back in order, before resampling.
        auto* ramp = Make(Pcm(2, rate, 16), Ramp(50));
        DsSetTap(ramp, true);
        // The tap is compared with the unscaled ramp, so this attenuation must not reach it.
        ramp->SetVolume(-3000);
        ramp->Play(0, 0, DSBPLAY_LOOPING);
        DsRender(44100 / 10);
        ramp->Stop();
        const auto tap = DsTakeTap(ramp);
        const size_t frames = tap.size() / 4;
        EXPECT_NEAR(static_cast<double>(frames), rate / 10.0, 2.0) << rate;
        for (size_t i = 0; i < frames; ++i) {
            uint32_t n;
            std::memcpy(&n, &tap[i * 4], 4);
            ASSERT_EQ(n, i % 50) << rate;
        }
    }
}

TEST_F(MixerTest, ResamplingInterpolatesLinearly) {
    // 22,050 Hz: every other output frame lies halfway between two source frames.
    std::vector<uint8_t> data;
    for (int16_t v : {0, 1000, 3000, -3000}) {
        data.push_back(static_cast<uint8_t>(v & 0xFF));
        data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    auto* b = Make(Pcm(1, 22050, 16), data);
    b->Play(0, 0, DSBPLAY_LOOPING);
    const auto out = DsRender(8);
    const std::vector<int16_t> left = {out[0], out[2],  out[4],  out[6],
                                       out[8], out[10], out[12], out[14]};
    // Odd outputs are midpoints, such as 500 between 0 and 1000. The last, -1500, lies between
    // -3000 and the first frame, 0, so interpolation has to reach across the loop.
    EXPECT_EQ(left, (std::vector<int16_t>{0, 500, 1000, 2000, 3000, 0, -3000, -1500}));
}

TEST_F(MixerTest, CursorsStopAndRepositioning) {
    auto* b = Make(Pcm(2, 44100, 16), Ramp(4410));
    ASSERT_EQ(b->SetCurrentPosition(403), DS_OK);  // frame-aligned down
    EXPECT_EQ(Cursor(b), 400u);
    b->Play(0, 0, DSBPLAY_LOOPING);
    DsRender(100);
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 800u);
    // 100 frames of 4 bytes moved the play cursor from 400 to 800; the write cursor leads it by
    // 512 frames.
    EXPECT_EQ(write, 800u + 512 * 4);
    b->Stop();
    DsRender(100);
    EXPECT_EQ(Cursor(b), 800u);
    EXPECT_EQ(b->SetCurrentPosition(17640), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetCurrentPosition(4), DS_OK);
    EXPECT_EQ(Cursor(b), 4u);
    // Play on a playing buffer takes the new flag.
    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    b->Play(0, 0, 0);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    // Playback starts at byte 4, which leaves 4409 frames, so 4410 run over the end.
    DsRender(4410);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Cursor(b), 0u);
}

TEST_F(MixerTest, LevelChangesApplyFromTheNextPeriod) {
    auto* b = Make(Pcm(2, 44100, 16), Constant16(64, 2, 8000));
    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(DsRender(4)[6], 8000);
    b->SetVolume(-10000);
    EXPECT_EQ(DsRender(4), std::vector<int16_t>(8, 0));
    b->SetVolume(0);
    b->SetPan(-10000);
    const auto out = DsRender(1);
    EXPECT_EQ(out[0], 8000);
    EXPECT_EQ(out[1], 0);
}

TEST_F(MixerTest, FollowClockAdvancesToTheDueFrameWithoutRendering) {
    InstallManualClock(5000);
    DsSetFollowClock(true);
    auto* b = Make(Pcm(2, 44100, 16), Ramp(44100));
    b->Play(0, 0, 0);
    // The buffer lasts 1000 ms: at 500 the cursor is at frame 22050, at 999 a few dozen frames
    // remain, and at 1001 the end has passed.
    AdvanceManualClock(500);
    EXPECT_EQ(Cursor(b), 22050u * 4);
    AdvanceManualClock(499);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    AdvanceManualClock(2);
    EXPECT_EQ(Status(b), 0u);
    // The follow flag is process-wide, so it is turned off again for later tests.
    DsSetFollowClock(false);
    RemoveManualClock();
}

}  // namespace
}  // namespace plat
