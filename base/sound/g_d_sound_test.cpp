/*
 * Drives GDSound through its public calls against the platform layer's test hooks, which can make
 * a chosen DirectSound call fail, render the mixed output and record message boxes. Each test
 * works on sound files written by the fixture and starts from a device that is not yet
 * initialised. The tests fix the numbering of channels and handles, the neutral answers for empty
 * handles, and what is left behind when a load or a start-up fails. Loose files and pack entries
 * are both used as sources.
 */
#include "base/sound/g_d_sound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/sound_test_fixture.h"
#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

class DSoundTest : public SoundFolderTest {
protected:
    // ramp.wav holds 4410 frames at 44100 Hz, which is the 100 ms that the length checks below
    // expect.
    void SetUp() override {
        SoundFolderTest::SetUp();
        Write("ramp.wav", RampWav(4410));
        Write("music.eog", MakeEog(22050, 2, 44100));
    }

    // A table of 100 channels makes 0 to 99 valid, so automatic loads have 37 to 99 to choose
    // from. Init reports success as 0, whereas LoadIntoChannel reports it as 1.
    int32_t InitDefault(const char* pack = "") {
        return sound_.Init(nullptr, pack, 0, 100, plat::DSSCL_PRIORITY, 2, 44100, 16);
    }

    // GoogleTest builds a new fixture for each test, so the table starts out empty and the first
    // automatic load can be expected on channel 37.
    GDSound sound_;
};

TEST_F(DSoundTest, EmptyHandlesAreNeutral) {
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_EQ(sound_.LoadSound("ramp.wav", 2), 37);
    const SoundHandle loaded = sound_.CreateBuffer(37);
    // A handle is the channel in the upper 16 bits and the copy in the lower 16, so channel 37,
    // copy 0 is 37 * 65536 = 2424832.
    ASSERT_EQ(loaded, 37u << 16);
    // In order: an empty channel 0, a channel beyond the table of 100, a copy number far out of
    // range, the first copy past a two-copy sound (which has 0 and 1), and an empty fixed channel.
    const SoundHandle handles[] = {0, 150u << 16, 37u << 16 | 0xFFFF, 37u << 16 | 2, 5u << 16};
    for (SoundHandle h : handles) {
        sound_.Play(h);
        sound_.SetVolume(h, -100);
        sound_.FadeOut(h, 1);
        sound_.Tick(h);
        EXPECT_EQ(sound_.IsPlaying(h), 0) << h;
        EXPECT_EQ(sound_.GetLengthMs(h), 0u) << h;
        EXPECT_EQ(sound_.GetVolume(h), -10000) << h;
        EXPECT_EQ(sound_.GetFadeState(h), 0) << h;
        EXPECT_EQ(sound_.GetDataSize(h), 0u) << h;
        EXPECT_EQ(sound_.GetLastPositionMs(h), 0u) << h;
        EXPECT_EQ(sound_.GetSampleAt(h, 0), 0.0f) << h;
    }
    // CreateBuffer reports failure as handle 0, here for a channel outside the table, an empty one
    // and a negative one.
    EXPECT_EQ(sound_.CreateBuffer(150), 0u);
    EXPECT_EQ(sound_.CreateBuffer(5), 0u);
    EXPECT_EQ(sound_.CreateBuffer(-1), 0u);
    // Freeing an empty channel must leave the others alone, which the length of the sound on 37
    // then confirms.
    sound_.FreeChannel(5u << 16);
    EXPECT_EQ(sound_.GetLengthMs(loaded), 100u);
}

TEST_F(DSoundTest, HandlesClampLevelsAndCopiesRotate) {
    ASSERT_EQ(InitDefault(), 0);
    // Ten copies are the most a sound can have, so 11 is refused, and the refused load must leave
    // channel 37 free for the next one.
    EXPECT_EQ(sound_.LoadSound("ramp.wav", 11), -1);
    EXPECT_EQ(sound_.FindFreeChannel(), 37);
    const int32_t channel = sound_.LoadSound("ramp.wav", 10);
    ASSERT_EQ(channel, 37);
    // Eleven calls on ten copies give 0 to 9 and then 0 again, showing that CreateBuffer hands out
    // copies in rotation.
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(sound_.CreateBuffer(channel), 37u << 16 | (i % 10));
    }
    const SoundHandle h = 37u << 16 | 3;
    sound_.SetVolume(h, 500);
    EXPECT_EQ(sound_.GetVolume(h), 0);
    sound_.SetVolume(h, -20000);
    EXPECT_EQ(sound_.GetVolume(h), -10000);
    sound_.AddVolume(h, 4000);
    EXPECT_EQ(sound_.GetVolume(h), -6000);
    sound_.SetPan(h, 12000);
    plat::LONG pan = 0;
    // GDSound has no call that reads the pan back, so it is taken from the DirectSound buffer of
    // copy 3 itself.
    sound_.GetChannelObject(37)->GetBuffer(3)->GetPan(&pan);
    EXPECT_EQ(pan, 10000);
    sound_.PanLeft(h);
    sound_.GetChannelObject(37)->GetBuffer(3)->GetPan(&pan);
    EXPECT_EQ(pan, -10000);
    sound_.Play(h);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
    sound_.Stop(h);
    EXPECT_EQ(sound_.IsPlaying(h), 0);
}

TEST_F(DSoundTest, FreeChannelsStayClearOfFixedOnes) {
    ASSERT_EQ(InitDefault(), 0);
    EXPECT_EQ(sound_.OpenStream("music.eog"), 37);  // channels 1-36 empty
    sound_.FreeAll();
    // Filling the fixed channels must not shift the automatic ones: the stream below still lands
    // on 37.
    for (int32_t c = 1; c <= 36; ++c) {
        ASSERT_EQ(sound_.LoadIntoChannel(c, "ramp.wav"), 1);
    }
    EXPECT_EQ(sound_.OpenStream("music.eog"), 37);  // channels 1-36 loaded
    // The stream holds 37, so 62 blank sounds fill 38 to 99 and leave no free channel for the
    // checks that follow.
    for (int32_t c = 38; c < 100; ++c) {
        ASSERT_EQ(sound_.CreateBlank(2, 44100, 16), c);
    }
    EXPECT_EQ(sound_.FindFreeChannel(), -1);
    EXPECT_EQ(sound_.OpenStream("music.eog"), -1);
    EXPECT_EQ(sound_.LoadSound("ramp.wav", 1), -1);
    // FreeAll keeps the table: fixed channels can be filled again.
    sound_.FreeAll();
    EXPECT_EQ(sound_.GetChannelObject(37), nullptr);
    EXPECT_EQ(sound_.GetChannelCount(), 100);
    EXPECT_EQ(sound_.LoadIntoChannel(5, "ramp.wav"), 1);
    EXPECT_EQ(sound_.IsPlaying(5u << 16), 0);
    // The length is available through copy 0 straight after LoadIntoChannel, without a
    // CreateBuffer call first.
    EXPECT_EQ(sound_.GetLengthMs(5u << 16), 100u);
}

TEST_F(DSoundTest, AFailedLoadHoldsNoChannel) {
    ASSERT_EQ(InitDefault(), 0);
    // A bare RIFF/WAVE header with no format or data chunk, so the file opens but cannot be read
    // as a sound.
    Write("bad.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_EQ(sound_.LoadSound("missing.wav", 1), -1);
    EXPECT_EQ(sound_.LoadSound("bad.wav", 1), -1);
    EXPECT_EQ(sound_.OpenStream("missing.eog"), -1);
    EXPECT_EQ(sound_.OpenStream("bad.wav"), -1);
    // CreateBlank accepts one or two channels only, so three are refused.
    EXPECT_EQ(sound_.CreateBlank(3, 44100, 16), -1);
    // Five failures in a row must not use up a slot: the first free channel is still 37.
    EXPECT_EQ(sound_.FindFreeChannel(), 37);
    EXPECT_EQ(sound_.GetChannelObject(37), nullptr);
    EXPECT_EQ(sound_.CreateBuffer(-1), 0u);
    // Looking for a file that does not exist must not create it.
    EXPECT_FALSE(Exists("missing.wav"));
    EXPECT_FALSE(Exists("missing.eog"));
}

TEST_F(DSoundTest, LoadIntoAStreamChannelPlaysTheSoundFromMemory) {
    ASSERT_EQ(InitDefault(), 0);
    // Decodes the Ogg file separately, to give the reference PCM that the rendered output is
    // compared with.
    GMediaObjectBase reader;
    ASSERT_EQ(reader.ReadOggVorbis("music.eog"), 1);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {{"ramp.wav", RampPcm(4410)},
                                                                  {"music.eog", reader.GetPcm()}};
    for (const auto& [name, pcm] : cases) {
        ASSERT_EQ(sound_.OpenStream("music.eog"), 37);
        const SoundHandle h = sound_.CreateBuffer(37);
        // The stream is already playing when LoadIntoChannel replaces it, so the comparison would
        // also catch stream data left in the output.
        sound_.Play(h);
        ASSERT_EQ(sound_.LoadIntoChannel(37, name), 1) << name;
        // The old handle stays usable because it names a channel and a copy, not the object that
        // was replaced.
        sound_.Play(h);
        // A 16-bit stereo frame takes 4 bytes, so this asks for exactly as many frames as the PCM
        // holds.
        const auto out = plat::DsRender(static_cast<uint32_t>(pcm.size() / 4));
        ASSERT_EQ(out.size() * 2, pcm.size()) << name;
        EXPECT_EQ(std::memcmp(out.data(), pcm.data(), pcm.size()), 0) << name;
        // 44100 frames of 4 bytes are 176400 bytes a second; the ramp's 17640 bytes thus give 100
        // ms.
        EXPECT_EQ(sound_.GetLengthMs(h), pcm.size() * 1000 / 176400) << name;
        // Empties channel 37 so that OpenStream gets it again in the next round.
        sound_.FreeChannel(h);
    }
}

TEST_F(DSoundTest, InitTwiceAndWithoutPack) {
    ASSERT_EQ(InitDefault(), 0);
    plat::IDirectSound8* device = sound_.GetDevice();
    // A second Init succeeds without applying its arguments: the device and the 100 channels stay
    // as they were.
    EXPECT_EQ(sound_.Init(nullptr, "other.pck", 1, 5, plat::DSSCL_NORMAL, 1, 8000, 8), 0);
    EXPECT_EQ(sound_.GetDevice(), device);
    EXPECT_EQ(sound_.GetChannelCount(), 100);
    EXPECT_EQ(sound_.IsInitialised(), 1);
    // No pack: sounds are loose files.
    EXPECT_EQ(sound_.LoadSound("ramp.wav", 1), 37);
    GFileMem mem;
    // ramp.wav exists as a loose file, but ReadPackEntry looks only in the pack and so finds
    // nothing.
    EXPECT_EQ(sound_.ReadPackEntry("ramp.wav", &mem), 0);
    sound_.Release();
    EXPECT_EQ(sound_.IsInitialised(), 0);
    EXPECT_EQ(sound_.GetDevice(), nullptr);
}

TEST_F(DSoundTest, StartUpFailuresShowTheirBoxes) {
    struct Case {
        const char* what;
        plat::DsCall call;
        int32_t channelCount;
        int32_t use3D;
        const char* box;  // null: no box
    };
    // Channel counts of 0 and 65536 lie just outside the accepted 1 to 65535. The call field is
    // used only by rows that inject a failure; in the others it is a filler.
    const Case cases[] = {
        {"device", plat::DsCall::Create, 100, 0, nullptr},
        {"cooperative level", plat::DsCall::CooperativeLevel, 100, 0,
         "DS CooperativeLevl Set FALSE"},
        {"primary buffer", plat::DsCall::CreatePrimary, 100, 0, "PRIMARY BUFFER CREATE FAILED!"},
        {"primary format", plat::DsCall::SetFormat, 100, 0, "PRIMARY BUFFER CREATE FAILED!"},
        {"no channels", plat::DsCall::Create, 0, 0, "MEMORY GET FAILED"},
        {"too many channels", plat::DsCall::Create, 65536, 0, "MEMORY GET FAILED"},
        {"3D listener", plat::DsCall::Create, 100, 1, "DS 3D LISTENER FALSE"},
    };
    for (const Case& c : cases) {
        plat::WinClearRecordedMessageBoxes();
        const bool injected = c.box == nullptr || std::string(c.box) != "MEMORY GET FAILED";
        const bool listener = c.use3D != 0;
        // A failure is armed only for rows whose Init will reach that call; one left unused could
        // hit a later row.
        if (injected && !listener) {
            plat::DsFailNext(c.call, plat::DSERR_ALLOCATED);
        }
        GDSound sound;
        const int32_t result =
            sound.Init(nullptr, "", c.use3D, c.channelCount, plat::DSSCL_PRIORITY, 2, 44100, 16);
        const auto boxes = plat::WinRecordedMessageBoxes();
        EXPECT_EQ(sound.IsInitialised(), 0) << c.what;
        if (c.box == nullptr) {
            EXPECT_EQ(result, plat::DSERR_ALLOCATED) << c.what;
            EXPECT_TRUE(boxes.empty()) << c.what;
            continue;
        }
        // Of the failures that show a box, only the cooperative level one returns the DirectSound
        // code; the others give E_FAIL.
        const bool returnsCode = c.call == plat::DsCall::CooperativeLevel;
        EXPECT_EQ(result, returnsCode ? plat::DSERR_ALLOCATED : plat::E_FAIL) << c.what;
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "MESSAGE");
        EXPECT_EQ(boxes[0].owner, nullptr);
        // Not initialised: everything gated does nothing, LoadIntoChannel reports 1.
        EXPECT_EQ(sound.LoadSound("ramp.wav", 1), -1) << c.what;
        // The 1 returned here does not mean that a sound was loaded, which is why the channel is
        // checked to be empty as well.
        EXPECT_EQ(sound.LoadIntoChannel(3, "ramp.wav"), 1) << c.what;
        EXPECT_EQ(sound.GetChannelObject(3), nullptr) << c.what;
    }
}

TEST_F(DSoundTest, UninitialisedAndDisabledDevicesAreInert) {
    EXPECT_EQ(sound_.LoadIntoChannel(3, "ramp.wav"), 1);
    EXPECT_EQ(sound_.LoadIntoChannelThree("ramp.wav"), 1);
    EXPECT_EQ(sound_.OpenStream("music.eog"), -1);
    EXPECT_EQ(sound_.IsPlaying(3u << 16), 0);
    ASSERT_EQ(InitDefault(), 0);
    ASSERT_EQ(sound_.LoadIntoChannel(3, "ramp.wav"), 1);
    const SoundHandle h = 3u << 16;
    sound_.PlayLoop(h, 0);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
    sound_.SetDisabled(1);
    // IsPlaying is not gated, so 0 shows that SetDisabled really stopped the sound and did not
    // just hide it.
    EXPECT_EQ(sound_.IsPlaying(h), 0);
    sound_.Play(h);
    EXPECT_EQ(sound_.IsPlaying(h), 0);
    EXPECT_EQ(sound_.LoadSound("ramp.wav", 1), -1);
    sound_.SetDisabled(0);
    // The sound stays loaded while the device is disabled, so it plays again without another load.
    sound_.Play(h);
    EXPECT_EQ(sound_.IsPlaying(h), 1);
}

TEST_F(DSoundTest, PackEntriesAreReadBoundedAndNothingIsCreated) {
    const auto wav = RampWav(100);
    WritePack("wave.pck", {{"a.wav", wav}, {"lip.csv", {'1', ',', '2'}}, {"last.wav", wav}}, 77);
    ASSERT_EQ(InitDefault("wave.pck"), 0);
    GFileMem mem;
    // The entry is stored as lip.csv, so this also shows that pack names match regardless of case.
    ASSERT_EQ(sound_.ReadPackEntry("LIP.CSV", &mem), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.GetBufferSize()),
              "1,2");
    EXPECT_EQ(sound_.ReadPackEntry("none.csv", &mem), 0);
    EXPECT_EQ(sound_.LoadSound("a.wav", 1), 37);
    // 100 frames at 44100 Hz last 2.27 ms, which is cut down to 2.
    EXPECT_EQ(sound_.GetLengthMs(sound_.CreateBuffer(37)), 2u);
    // Cut inside the last entry.
    const auto size = std::ifstream("wave.pck", std::ios::ate | std::ios::binary).tellg();
    // Removing one byte leaves the last entry reaching past the end of the file. It must be
    // refused whole, while a.wav before it still reads.
    ASSERT_EQ(truncate("wave.pck", static_cast<off_t>(size) - 1), 0);
    EXPECT_EQ(sound_.ReadPackEntry("last.wav", &mem), 0);
    EXPECT_EQ(sound_.LoadSound("last.wav", 1), -1);
    EXPECT_EQ(sound_.OpenStream("last.wav"), -1);
    EXPECT_EQ(sound_.ReadPackEntry("a.wav", &mem), 1);
    EXPECT_FALSE(Exists("last.wav"));
    // A missing pack: lookups fall to loose files, and no pack appears.
    sound_.Release();
    GDSound other;
    // A pack that cannot be found is not a start-up error: Init still returns 0.
    ASSERT_EQ(other.Init(nullptr, "absent.pck", 0, 100, plat::DSSCL_PRIORITY, 2, 44100, 16), 0);
    EXPECT_EQ(other.ReadPackEntry("a.wav", &mem), 0);
    EXPECT_EQ(other.LoadSound("ramp.wav", 1), 37);
    EXPECT_FALSE(Exists("absent.pck"));
}

}  // namespace
}  // namespace soundtest
