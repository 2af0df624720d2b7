/*
 * Plays streamed WAV and Ogg Vorbis sounds and compares what comes out, byte for byte, with the
 * PCM the file should give. A playback case writes a file, opens it, starts it and lets Run move
 * the sound on in steps; Head and Repeat then shape the two sides for comparison. Where a sound is
 * not 44100 Hz stereo, the buffer's tap is compared instead, because it holds bytes in the sound's
 * own format.
 */
#include "base/sound/g_media_object_stream.h"

#include <gtest/gtest.h>

#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/stream_test_harness.h"
#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

class StreamTest : public StreamHarness {};

GMediaObjectStream* AsStream(GMediaObject* object) {
    return dynamic_cast<GMediaObjectStream*>(object);
}

// A chunk is a quarter second of bytes rounded down to whole frames, and the ring is 16 chunks.
// For 22050 Hz stereo 16-bit, 88200 / 4 = 22050 is cut to 22048, and 22048 * 16 = 352768.
TEST_F(StreamTest, ChunksTileTheRing) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t ring, chunk;
    };
    const Case cases[] = {
        {2, 44100, 16, 705600, 44100}, {2, 48000, 16, 768000, 48000}, {2, 22050, 16, 352768, 22048},
        {1, 22050, 16, 176384, 11024}, {1, 11025, 16, 88192, 5512},   {1, 11025, 8, 44096, 2756},
    };
    for (const Case& c : cases) {
        Write("fmt.wav",
              WavBuilder().Format(c.channels, c.rate, c.bits).Data({0, 0, 0, 0}).Bytes());
        const SoundHandle h = Open("fmt.wav");
        // The upper 16 bits of the handle are the channel number.
        auto* stream = AsStream(sound_.GetChannelObject(static_cast<int32_t>(h >> 16)));
        ASSERT_NE(stream, nullptr) << c.rate;
        EXPECT_EQ(stream->GetRingSize(), c.ring) << c.rate << " " << c.channels;
        EXPECT_EQ(stream->GetChunkSize(), c.chunk) << c.rate << " " << c.channels;
        EXPECT_EQ(stream->GetChunkSize() % (c.channels * c.bits / 8), 0u);
        sound_.FreeChannel(h);
    }
}

TEST_F(StreamTest, LoopingEogRepeatsItsWholeDecodeLooseAndPacked) {
    const auto eog = MakeEog(57000, 2, 44100, 7);  // 1.29 s
    Write("loop.eog", eog);
    const auto d = Decode("loop.eog");
    ASSERT_EQ(d.size(), 57000u * 4);
    // The sound is the second entry, so its bytes start at an offset inside the pack, and going
    // back for the next pass must land there and not at the start of the pack.
    WritePack("music.pck", {{"other.bin", std::vector<uint8_t>(5000, 1)}, {"packed.eog", eog}},
              4321);
    for (const char* name : {"loop.eog", "packed.eog"}) {
        if (std::string(name) == "packed.eog") {
            ASSERT_EQ(Init("music.pck"), 0);
        }
        const SoundHandle h = Open(name);
        ASSERT_NE(h, 0u) << name;
        // 57000 / 44100 is 1.2925 s, cut to whole milliseconds. Three passes take 3.88 s, inside
        // the 4.2 s run.
        EXPECT_EQ(sound_.GetLengthMs(h), 1292u);
        sound_.PlayLoop(h, 0);
        const auto out = Run(h, 70);  // 4.2 s
        EXPECT_EQ(Head(out, d.size() * 3), Repeat(d, 3)) << name;
        EXPECT_EQ(sound_.IsPlaying(h), 1);
        sound_.FreeChannel(h);
    }
}

// The reference PCM comes from ReadWav for the WAV files and from Decode for the others. 44117
// frames are four chunks of 11025 frames plus 17, so that sound ends inside a chunk; 220500 frames
// exceed the 176400 the ring holds, so the ring has to be refilled during play.
TEST_F(StreamTest, PlayedOnceGivesThePcmThenSilenceAndStopsAtItsEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"long.wav", RampWav(220500)},       // 5 s, longer than the ring
        {"short.wav", RampWav(44100 + 17)},  // shorter than the ring
        {"trailing.wav",
         WavBuilder().Format(2, 44100, 16).Data(RampPcm(30000)).Chunk("LIST", {9, 9, 9}).Bytes()},
        {"long.eog", MakeEog(220500, 2, 44100, 3)},
        {"short.eog", MakeEog(40000, 2, 44100, 4)},
        {"tiny.eog", MakeEog(8820, 2, 44100, 5, 0.0f)},  // 0.2 s, under 8 KB
    };
    for (const Case& c : cases) {
        Write(c.name, c.file);
        const bool wav = std::string(c.name).ends_with(".wav");
        std::vector<uint8_t> pcm;
        if (wav) {
            GMediaObjectBase reader;
            ASSERT_EQ(reader.ReadWav(c.name), 1);
            pcm = reader.GetPcm();
        } else {
            pcm = Decode(c.name);
        }
        if (std::string(c.name) == "tiny.eog") {
            EXPECT_LT(c.file.size(), 8192u);
        }
        const SoundHandle h = Open(c.name);
        ASSERT_NE(h, 0u) << c.name;
        sound_.Play(h);
        int stoppedAt = 0;
        const auto out = Run(h, 200, true, &stoppedAt);
        ASSERT_GT(stoppedAt, 0) << c.name;
        EXPECT_EQ(Head(out, pcm.size()), pcm) << c.name;
        // The min keeps the iterator inside out if too little was rendered; the size check below
        // then reports it.
        const std::vector<uint8_t> rest(out.begin() + std::min(pcm.size(), out.size()), out.end());
        EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0)) << c.name;
        // It stops at the first tick after the ring played its last byte.
        EXPECT_GE(out.size(), pcm.size()) << c.name;
        EXPECT_LE(out.size(), pcm.size() + 2 * kStepFrames * 4) << c.name;
        EXPECT_EQ(sound_.IsPlaying(h), 0);
        EXPECT_EQ(sound_.GetLastPositionMs(h), sound_.GetLengthMs(h)) << c.name;
        // Old ring contents must not be heard after the stop: three more steps give zeros.
        EXPECT_EQ(Run(h, 3), std::vector<uint8_t>(3 * kStepFrames * 4, 0)) << c.name;
        sound_.FreeChannel(h);
    }
}

// 30011 frames are two chunks of 11025 frames and 7961 over, so the join falls inside a chunk;
// 190000 frames do not fit the ring of 176400. The bytes of a LIST chunk after the data must not
// be heard at the join.
TEST_F(StreamTest, LoopingWavIsSampleExactAcrossJoins) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t frames;
    };
    const Case cases[] = {
        {"multiple of the chunk", RampWav(4 * 11025), 4 * 11025},
        {"not a multiple", RampWav(30011), 30011},
        {"longer than the ring", RampWav(190000), 190000},
        {"followed by LIST",
         WavBuilder().Format(2, 44100, 16).Data(RampPcm(25000)).Chunk("LIST", {7, 7, 7, 7}).Bytes(),
         25000},
    };
    for (const Case& c : cases) {
        Write("loop.wav", c.file);
        const SoundHandle h = Open("loop.wav");
        sound_.PlayLoop(h, 0);
        const int steps = static_cast<int>(3.3 * c.frames / kStepFrames) + 2;
        const auto out = Run(h, steps);
        const auto ramp = RampPcm(c.frames);
        ASSERT_GT(out.size(), 3 * ramp.size()) << c.what;
        EXPECT_EQ(Head(out, 3 * ramp.size()), Repeat(ramp, 3)) << c.what;
        sound_.FreeChannel(h);
    }
}

// The first pass plays from the start, the later ones from 500 ms: frame 22050, byte 88200.
// Expected are 1.3 s and then three tails of 0.8 s, 3.7 s in all.
TEST_F(StreamTest, LoopingFromALoopPoint) {
    Write("loop.wav", RampWav(57330));  // 1.3 s
    Write("loop.eog", MakeEog(57330, 2, 44100, 9));
    const auto d = Decode("loop.eog");
    for (const char* name : {"loop.wav", "loop.eog"}) {
        const SoundHandle h = Open(name);
        sound_.PlayFromLoopMs(h, 500);
        const auto out = Run(h, 80);
        const std::vector<uint8_t> once = std::string(name) == "loop.wav" ? RampPcm(57330) : d;
        const std::vector<uint8_t> tail(once.begin() + 22050 * 4, once.end());
        std::vector<uint8_t> expected = once;
        for (int i = 0; i < 3; ++i) {
            expected.insert(expected.end(), tail.begin(), tail.end());
        }
        EXPECT_EQ(Head(out, expected.size()), expected) << name;
        sound_.FreeChannel(h);
    }
}

TEST_F(StreamTest, LowRateMonoLoopTapsTheDecodeRepeated) {
    // Chunks of 5,512 bytes: decode batches overflow into the leftover store.
    Write("low.eog", MakeEog(7717, 1, 11025, 11));
    const auto d = Decode("low.eog");
    const SoundHandle h = Open("low.eog", true);
    sound_.PlayLoop(h, 0);
    // Four passes of 7717 frames at 11025 Hz last 2.8 s. Each pass is 15434 bytes, two chunks and
    // 4410 bytes, so the joins fall at changing places in a chunk.
    Run(h, 60);
    const auto tap = plat::DsTakeTap(Buffer(h));
    ASSERT_GT(tap.size(), 4 * d.size());
    EXPECT_EQ(Head(tap, 4 * d.size()), Repeat(d, 4));
}

TEST_F(StreamTest, OtherRatesPlayOnceThroughTheTap) {
    std::vector<uint8_t> pcm8(9001);
    for (size_t i = 0; i < pcm8.size(); ++i) {
        // The cast wraps at 256: sample 37 is 259 and is stored as 3.
        pcm8[i] = static_cast<uint8_t>(i * 7);
    }
    Write("mono22.wav", WavBuilder().Format(1, 22050, 16).Data(RampPcm(15000)).Bytes());
    Write("mono8.wav", WavBuilder().Format(1, 11025, 8).Data(pcm8).Bytes());
    Write("stereo48.eog", MakeEog(30000, 2, 48000, 12));
    struct Case {
        const char* name;
        std::vector<uint8_t> pcm;
        uint8_t silence;
    };
    // 8-bit PCM is unsigned with its midpoint at 0x80, so zeros there would not be silence.
    const Case cases[] = {{"mono22.wav", RampPcm(15000), 0x00},
                          {"mono8.wav", pcm8, 0x80},
                          {"stereo48.eog", Decode("stereo48.eog"), 0x00}};
    for (const Case& c : cases) {
        const SoundHandle h = Open(c.name, true);
        sound_.Play(h);
        int stoppedAt = 0;
        Run(h, 200, true, &stoppedAt);
        ASSERT_GT(stoppedAt, 0) << c.name;
        const auto tap = plat::DsTakeTap(Buffer(h));
        ASSERT_GE(tap.size(), c.pcm.size()) << c.name;
        EXPECT_EQ(Head(tap, c.pcm.size()), c.pcm) << c.name;
        // What the ring plays after the end is silence in the sound's own format.
        const std::vector<uint8_t> rest(tap.begin() + c.pcm.size(), tap.end());
        EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), c.silence)) << c.name;
        EXPECT_EQ(sound_.GetLastPositionMs(h), sound_.GetLengthMs(h)) << c.name;
        sound_.FreeChannel(h);
    }
}

// A pass over such a source yields no PCM, so going back to the start would repeat without end.
// Even under PlayLoop the sound must stop, having given only silence.
TEST_F(StreamTest, EmptySourcesEndInsteadOfLoopingForever) {
    Write("empty.wav", WavBuilder().Format(2, 44100, 16).Data({}).Bytes());
    Write("headers.ogg", EncodeOggVorbis({}, 2, 44100));
    Write("headers.eog", WrapEog(EncodeOggVorbis({}, 2, 44100), 0));
    for (const char* name : {"empty.wav", "headers.ogg", "headers.eog"}) {
        const SoundHandle h = Open(name);
        ASSERT_NE(h, 0u) << name;
        sound_.PlayLoop(h, 0);
        int stoppedAt = 0;
        const auto out = Run(h, 100, true, &stoppedAt);
        EXPECT_GT(stoppedAt, 0) << name;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0)) << name;
        sound_.FreeChannel(h);
    }
}

// A cut at 60 or 30 bytes falls inside the headers, so the open fails. A cut at six tenths leaves
// the headers whole but no end page, so the sound ends when its source runs dry.
TEST_F(StreamTest, TruncatedAndMissingSourcesOpenNothing) {
    auto eog = MakeEog(44100, 2, 44100, 13);
    Write("cut.eog", std::vector<uint8_t>(eog.begin(), eog.begin() + 60));
    const auto wav = RampWav(10);
    Write("cut.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 30));
    for (const char* name : {"cut.eog", "cut.wav", "absent.eog"}) {
        EXPECT_EQ(sound_.OpenStream(name), -1) << name;
    }
    // A failed open must not create the file.
    EXPECT_FALSE(Exists("absent.eog"));
    // Cut inside its audio: what is there plays, then silence, and it ends.
    Write("half.eog", std::vector<uint8_t>(eog.begin(), eog.begin() + eog.size() * 6 / 10));
    const auto d = Decode("half.eog");
    ASSERT_GT(d.size(), 44100u);
    const SoundHandle h = Open("half.eog");
    ASSERT_NE(h, 0u);
    sound_.Play(h);
    int stoppedAt = 0;
    const auto out = Run(h, 200, true, &stoppedAt);
    EXPECT_GT(stoppedAt, 0);
    EXPECT_EQ(Head(out, d.size()), d);
}

}  // namespace
}  // namespace soundtest
