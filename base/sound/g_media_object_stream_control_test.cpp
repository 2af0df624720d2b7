/*
 * Drives a streamed sound through the public sound calls in timed steps and checks its fades,
 * queued track, silent stop, loop points and seeks. The tests open files written by the fixture or
 * by themselves, advance playback with Run, and compare volume, fade state, length or rendered
 * PCM. The fixture's two files last 10 s and 1 s, so the reported length shows which track the
 * channel holds after a queued one has taken over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/stream_test_harness.h"
#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

class StreamControlTest : public StreamHarness {
protected:
    void SetUp() override {
        StreamHarness::SetUp();
        Write("a.wav", RampWav(10 * 44100));
        Write("b.wav", WavBuilder().Format(2, 44100, 16).Data(Constant(44100, 10000)).Bytes());
    }

    static std::vector<uint8_t> Constant(uint32_t frames, int16_t value) {
        std::vector<uint8_t> out(frames * 4);
        for (size_t i = 0; i < out.size(); i += 2) {
            std::memcpy(&out[i], &value, 2);
        }
        return out;
    }

    GMediaObjectStream* Stream(SoundHandle h) {
        // The upper 16 bits of the handle are the channel number; the cast gives null when the
        // channel holds another kind of object.
        return dynamic_cast<GMediaObjectStream*>(
            sound_.GetChannelObject(static_cast<int32_t>(h >> 16)));
    }
};

TEST_F(StreamControlTest, FadeOutStopsAfterOneSecondThenTheQueueStarts) {
    const SoundHandle h = Open("a.wav");
    sound_.PlayLoop(h, 0);
    Run(h, 3);
    sound_.QueueNextTrack(h, "b.wav", -2000, 1);
    sound_.FadeOut(h, 1);
    EXPECT_EQ(sound_.GetFadeState(h), 2);
    int32_t last = 0;
    // Sixteen ticks of 60 ms are 960 ms. At 11 ms per degree that is 87 degrees, about -9474,
    // still above the -9800 at which StepFade stops the stream; the next tick reaches 92 degrees.
    for (int tick = 1; tick <= 16; ++tick) {
        if (tick == 5) {
            sound_.FadeOut(h, 30);  // a second fade-out changes nothing
        }
        Run(h, 1);
        ASSERT_EQ(sound_.GetLengthMs(h), 10000u) << tick;
        EXPECT_EQ(sound_.IsPlaying(h), 1) << tick;
        EXPECT_LT(sound_.GetVolume(h), last) << tick;
        last = sound_.GetVolume(h);
    }
    EXPECT_EQ(sound_.GetFadeState(h), 2);
    Run(h, 1);  // 1,020 ms
    EXPECT_EQ(sound_.GetFadeState(h), 0);
    // The queued track took over the same channel and handle, at its volume.
    EXPECT_EQ(sound_.GetLengthMs(h), 1000u);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
    EXPECT_EQ(sound_.GetVolume(h), -2000);
    // Fading a stopped stream does nothing.
    sound_.StopStreamBuffer(h);
    // FadeOut returns early here because IsPlaying is 0, so the fade state stays at 0.
    sound_.FadeOut(h, 1);
    EXPECT_EQ(sound_.GetFadeState(h), 0);
}

TEST_F(StreamControlTest, StopWithAQueueStartsItAtItsVolumeFromTheFirstFrame) {
    const SoundHandle h = Open("a.wav");
    sound_.Play(h);
    Run(h, 2);
    sound_.QueueNextTrack(h, "b.wav", -6000, 0);
    sound_.Stop(h);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
    EXPECT_EQ(sound_.GetLengthMs(h), 1000u);
    const auto out = plat::DsRender(4);
    for (int16_t s : out) {
        // -6000 hundredths of a decibel is -60 dB, a factor of 0.001, so samples of 10,000 come
        // out near 10. Any sound let out at full volume first would fail this.
        EXPECT_NEAR(s, 10000 * std::pow(10.0, -6000 / 2000.0), 1.0);
    }
    // Once played, the queue is empty: a plain Stop just stops.
    sound_.Stop(h);
    EXPECT_EQ(sound_.IsPlaying(h), 0);
    EXPECT_EQ(sound_.GetLengthMs(h), 1000u);
    // An empty name cancels a queue.
    sound_.QueueNextTrack(h, "a.wav", 0, 0);
    sound_.QueueNextTrack(h, "", 0, 0);
    sound_.Play(h);
    sound_.Stop(h);
    EXPECT_EQ(sound_.GetLengthMs(h), 1000u);
}

TEST_F(StreamControlTest, SilentVolumeStopsAtTheNextTick) {
    struct Case {
        const char* what;
        bool loop;
        const char* queued;
        int32_t volume;
        bool playsAfter;
        uint32_t lengthAfter;
    };
    // Refill treats -10000 as a request to stop and -9999 as merely quiet. Only the queued case
    // ends with the 1 s length, as b.wav has replaced a.wav.
    const Case cases[] = {
        {"-9999 keeps playing", true, nullptr, -9999, true, 10000},
        {"looping rewinds", true, nullptr, -10000, false, 10000},
        {"played once stops", false, nullptr, -10000, false, 10000},
        {"the queue starts", true, "b.wav", -10000, true, 1000},
    };
    for (const Case& c : cases) {
        const SoundHandle h = Open("a.wav");
        c.loop ? sound_.PlayLoop(h, 0) : sound_.Play(h);
        Run(h, 2);
        if (c.queued != nullptr) {
            sound_.QueueNextTrack(h, c.queued, 0, 1);
        }
        sound_.SetVolume(h, c.volume);
        // Setting the volume stops nothing by itself; the check is made by the tick in the next
        // Run.
        EXPECT_EQ(sound_.IsPlaying(h), 1) << c.what;
        Run(h, 1);
        EXPECT_EQ(sound_.IsPlaying(h), c.playsAfter ? 1 : 0) << c.what;
        EXPECT_EQ(sound_.GetLengthMs(h), c.lengthAfter) << c.what;
        Run(h, 3);
        EXPECT_EQ(sound_.IsPlaying(h), c.playsAfter ? 1 : 0) << c.what;
        sound_.FreeChannel(h);
    }
    // A rewound stream plays again from its start.
    const SoundHandle h = Open("a.wav");
    sound_.PlayLoop(h, 0);
    Run(h, 5);
    sound_.SetVolume(h, -10000);
    Run(h, 1);
    sound_.SetVolume(h, 0);
    sound_.PlayLoop(h, 0);
    // The ramp makes a wrong starting frame show up: after five steps had been played, only a real
    // restart gives the first step again.
    EXPECT_EQ(Run(h, 1), RampPcm(kStepFrames));
}

TEST_F(StreamControlTest, FadeInRisesToFullVolume) {
    const SoundHandle h = Open("a.wav");
    sound_.PlayLoop(h, 0);
    sound_.FadeIn(h, 1);
    EXPECT_EQ(sound_.GetVolume(h), -9999);
    EXPECT_EQ(sound_.GetFadeState(h), 1);
    int32_t last = -10000;
    // 87 degrees after 960 ms gives about -13, so the volume is still below 0; the tick at 1,020
    // ms passes 90 degrees and sets exactly 0.
    for (int tick = 1; tick <= 16; ++tick) {
        Run(h, 1);
        EXPECT_GT(sound_.GetVolume(h), last) << tick;
        EXPECT_LT(sound_.GetVolume(h), 0) << tick;
        last = sound_.GetVolume(h);
    }
    Run(h, 1);
    EXPECT_EQ(sound_.GetVolume(h), 0);
    EXPECT_EQ(sound_.GetFadeState(h), 0);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
}

TEST_F(StreamControlTest, LoopStartFromTime) {
    Write("mono11.wav",
          WavBuilder().Format(1, 11025, 16).Data(std::vector<uint8_t>(44100)).Bytes());
    Write("s48.wav", WavBuilder().Format(2, 48000, 16).Data(std::vector<uint8_t>(384000)).Bytes());
    Write("long.eog", WrapEog(EncodeOggVorbis(TonePcm(4410, 2, 44100), 2, 44100), 0x0FFFFFFF));
    struct Case {
        const char* name;
        int32_t ms;
        bool clamped;
        uint32_t expected;
    };
    // 1,001 ms is 44,144 whole frames of 4 bytes, 176,576. 10,000 ms is exactly the end of a.wav
    // and so gives 0. 100,000 ms would overflow a 32-bit product of rate and time.
    const Case cases[] = {
        {"a.wav", 1000, false, 176400},
        {"a.wav", 1001, false, 176576},
        {"a.wav", 10000, false, 0},
        {"a.wav", 12000, false, 0},
        {"a.wav", -5, false, 0},
        {"a.wav", -5, true, 0},
        {"s48.wav", 1000, false, 0},
        {"mono11.wav", 1000, false, 22050},
        {"long.eog", 100000, true, 17640000},
    };
    for (const Case& c : cases) {
        const SoundHandle h = Open(c.name);
        GMediaObjectStream* s = Stream(h);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(c.clamped ? s->SetLoopStartMsClamped(c.ms) : s->SetLoopStartMs(c.ms), c.expected)
            << c.name << " " << c.ms;
        EXPECT_EQ(s->GetLoopStart(), c.expected);
        sound_.FreeChannel(h);
    }
}

TEST_F(StreamControlTest, SeekIsHeardFromTheNextFill) {
    Write("seek.eog", MakeEog(10 * 44100, 2, 44100, 21));
    // Vorbis is lossy, so the expected bytes come from decoding the file rather than from the PCM
    // that was encoded.
    const auto d = Decode("seek.eog");
    for (const char* name : {"a.wav", "seek.eog"}) {
        const std::vector<uint8_t> pcm = std::string(name) == "a.wav" ? RampPcm(10 * 44100) : d;
        const SoundHandle h = Open(name);
        sound_.Play(h);
        sound_.SeekMs(h, 2500);  // the whole second: 2 s
        const auto out = Run(h, 120);
        // Play has filled the whole ring, 4 s or 705,600 bytes, before the seek, so that much old
        // sound comes first. The second after it must start at 352,800, which is 2 s into the
        // source.
        const size_t ring = 705600;
        ASSERT_GT(out.size(), ring + 176400);
        EXPECT_EQ(Head(out, ring), Head(pcm, ring)) << name;
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + ring, out.begin() + ring + 176400),
                  std::vector<uint8_t>(pcm.begin() + 352800, pcm.begin() + 352800 + 176400))
            << name;
        sound_.FreeChannel(h);
    }
}

}  // namespace
}  // namespace soundtest
