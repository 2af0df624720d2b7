/*
 * Checks a sound that is loaded whole and played from DirectSound buffers, of which it keeps up to
 * ten copies. Load reads the file, CreateBuffer fills the next copy in turn and returns its index,
 * and the playing and level calls take that index. The tests render the output themselves with
 * DsRender, so playback moves on by an exact number of frames and a 44100 Hz stereo sound can be
 * compared byte for byte with its PCM.
 */
#include "base/sound/g_media_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/sound/testing/sound_test_fixture.h"
#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

// "サウンドバッファのロックに失敗"
const std::string kLockFailed =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xcc\x83\x8d\x83\x62"
    "\x83\x4e\x82\xc9\x8e\xb8\x94\x73";

// DsRender gives 16-bit stereo samples, two per frame, so the result has 4 bytes a frame and can
// be compared with PCM.
std::vector<uint8_t> Rendered(uint32_t frames) {
    const auto out = plat::DsRender(frames);
    std::vector<uint8_t> bytes(out.size() * 2);
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

class MediaObjectTest : public SoundFolderTest {
protected:
    void SetUp() override {
        SoundFolderTest::SetUp();
        ASSERT_EQ(plat::DirectSoundCreate8(nullptr, device_.Out(), nullptr), plat::DS_OK);
        Write("ramp.wav", RampWav(1000));
        object_.SetUp(nullptr, nullptr, 0, window_);
    }
    // The object's buffers come from the device, so the object lets go of them before the device
    // is reset.
    void TearDown() override {
        object_.Release();
        device_.Reset();
        SoundFolderTest::TearDown();
    }

    ComRef<plat::IDirectSound8> device_;
    GMediaObject object_;
    plat::HWND window_ = reinterpret_cast<plat::HWND>(0x1234);
};

// A copy count outside 1 to 10 is refused, and with nothing loaded CreateBuffer gives -1. Eleven
// calls then return 0 to 9 and again 0, which leaves copy 1 as the next to be refilled.
TEST_F(MediaObjectTest, CopiesRotateAndRefillInPlace) {
    EXPECT_EQ(object_.Load("ramp.wav", 11), 0);
    EXPECT_EQ(object_.Load("ramp.wav", 0), 0);
    EXPECT_EQ(object_.CreateBuffer(device_.Get()), -1);
    ASSERT_EQ(object_.Load("ramp.wav", 10), 1);
    EXPECT_EQ(object_.GetCopyCount(), 10);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(object_.CreateBuffer(device_.Get()), i % 10);
    }
    // Copy 1 comes next; played and turned down first, the refill puts it back at 0 and 0 dB.
    object_.SetVolume(1, -5000);
    object_.Play(1);
    plat::DsRender(300);
    EXPECT_EQ(object_.CreateBuffer(device_.Get()), 1);
    EXPECT_EQ(object_.GetVolume(1), 0);
    plat::DWORD cursor = 1;
    object_.GetBuffer(1)->GetCurrentPosition(&cursor, nullptr);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(object_.GetBuffer(10), nullptr);
}

// Volume is held to -10000..0 and pan to -10000..10000, for relative changes as well: pan 10000
// minus 30000 is -20000 and becomes -10000.
TEST_F(MediaObjectTest, LevelsAreClampedAndCopiesOutsideAreNeutral) {
    ASSERT_EQ(object_.Load("ramp.wav", 2), 1);
    ASSERT_EQ(object_.CreateBuffer(device_.Get()), 0);
    object_.SetVolume(0, 1);
    EXPECT_EQ(object_.GetVolume(0), 0);
    object_.AddVolume(0, -20000);
    EXPECT_EQ(object_.GetVolume(0), -10000);
    object_.SetVolume(0, -20000);
    EXPECT_EQ(object_.GetVolume(0), -10000);
    plat::LONG pan = 0;
    object_.SetPan(0, 12000);
    object_.GetBuffer(0)->GetPan(&pan);
    EXPECT_EQ(pan, 10000);
    object_.AddPan(0, -30000);
    object_.GetBuffer(0)->GetPan(&pan);
    EXPECT_EQ(pan, -10000);
    object_.PanRight(0);
    object_.GetBuffer(0)->GetPan(&pan);
    EXPECT_EQ(pan, 10000);
    // Copy 1 was never filled; 2 and -1 are outside the copies.
    for (int copy : {1, 2, -1, 0xFFFF}) {
        object_.Play(copy);
        EXPECT_EQ(object_.IsPlaying(copy), 0) << copy;
        EXPECT_EQ(object_.GetVolume(copy), -10000) << copy;
    }
}

TEST_F(MediaObjectTest, PlaysOnceLoopsSeamlesslyAndRestartsAfterStop) {
    const auto pcm = RampPcm(1000);
    ASSERT_EQ(object_.Load("ramp.wav", 1), 1);
    ASSERT_EQ(object_.CreateBuffer(device_.Get()), 0);
    object_.Play(0);
    EXPECT_EQ(object_.IsPlaying(0), 1);
    auto out = Rendered(1000);
    EXPECT_EQ(out, pcm);
    // One frame more than the sound holds takes rendering past its end, after which the sound must
    // read as stopped.
    Rendered(1);
    EXPECT_EQ(object_.IsPlaying(0), 0);

    object_.PlayLoop(0, 0);
    out = Rendered(2500);
    for (size_t i = 0; i < 2500; ++i) {
        ASSERT_EQ(std::memcmp(&out[i * 4], &pcm[(i % 1000) * 4], 4), 0) << i;
    }
    object_.Stop(0);
    EXPECT_EQ(object_.IsPlaying(0), 0);
    // The loop was stopped in mid-pass, at frame 500; Play must begin at frame 0 again, so 10
    // frames give the first 40 bytes of the PCM.
    object_.Play(0);
    out = Rendered(10);
    EXPECT_EQ(out, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 40));
}

TEST_F(MediaObjectTest, SilentVolumeBeforePlayGivesZeros) {
    ASSERT_EQ(object_.Load("ramp.wav", 1), 1);
    ASSERT_EQ(object_.CreateBuffer(device_.Get()), 0);
    object_.SetVolume(0, -10000);
    object_.Play(0);
    EXPECT_EQ(plat::DsRender(1000), std::vector<int16_t>(2000, 0));
}

// The effect calls answer 0 or null and the frequency calls return nothing, so the proof is in the
// output: at 22050 Hz the 1000 frames rendered would no longer match the PCM one to one.
TEST_F(MediaObjectTest, EffectsAndFrequencyChangeNothing) {
    ASSERT_EQ(object_.Load("ramp.wav", 1), 1);
    ASSERT_EQ(object_.CreateBuffer(device_.Get()), 0);
    plat::DSFXEcho echo;
    EXPECT_EQ(object_.SetEcho(0, &echo), 0);
    EXPECT_EQ(object_.SetChorus(0, nullptr), 0);
    EXPECT_EQ(object_.SetI3DL2Reverb(0, plat::DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE, nullptr), 0);
    EXPECT_EQ(
        object_.ApplyEffect(0, plat::GUID_DSFX_STANDARD_GARGLE, plat::IID_IDirectSoundFXGargle8, 0),
        nullptr);
    object_.SetFrequency(0, 22050);
    object_.AddFrequency(0, 5000);
    object_.Play(0);
    EXPECT_EQ(Rendered(1000), RampPcm(1000));
}

// Each failed Lock brings a box with the general text; four codes bring a second one with the
// code's name, and DSERR_OUTOFMEMORY does not. The recorded boxes are cleared each time, or they
// would add up and spoil the count.
TEST_F(MediaObjectTest, LockFailureBoxesNameFourCodes) {
    ASSERT_EQ(object_.Load("ramp.wav", 1), 1);
    const std::pair<plat::HRESULT, const char*> cases[] = {
        {plat::DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {plat::DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {plat::DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {plat::DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {plat::DSERR_OUTOFMEMORY, nullptr},
    };
    for (const auto& [code, name] : cases) {
        plat::WinClearRecordedMessageBoxes();
        plat::DsFailNext(plat::DsCall::Lock, code);
        EXPECT_EQ(object_.CreateBuffer(device_.Get()), -1);
        const auto boxes = plat::WinRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), name ? 2u : 1u);
        EXPECT_EQ(boxes[0].text, kLockFailed);
        for (const auto& box : boxes) {
            EXPECT_EQ(box.caption, "");
            EXPECT_EQ(box.owner, window_);
        }
        if (name != nullptr) {
            EXPECT_EQ(boxes[1].text, name);
        }
    }
    // The forced failure covers one call only, so the same object then fills copy 0 without a
    // message.
    plat::WinClearRecordedMessageBoxes();
    EXPECT_EQ(object_.CreateBuffer(device_.Get()), 0);
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

// The argument is a byte offset. Bytes 00 80 are -32768 and give 1.0; FF 7F is 32767 and gives
// -0.99997, hence the tolerance. At offset 5 only one of a sample's two bytes is left, so the
// answer is 0, as it is past the end.
TEST_F(MediaObjectTest, SampleAtNegatesAndScales) {
    Write("s.wav", WavBuilder().Format(1, 44100, 16).Data({0x00, 0x80, 0xFF, 0x7F, 0, 0}).Bytes());
    ASSERT_EQ(object_.Load("s.wav", 1), 1);
    EXPECT_FLOAT_EQ(object_.GetSampleAt(0), 1.0f);
    EXPECT_NEAR(object_.GetSampleAt(2), -1.0f, 1e-4);
    EXPECT_FLOAT_EQ(object_.GetSampleAt(4), 0.0f);
    EXPECT_FLOAT_EQ(object_.GetSampleAt(5), 0.0f);
    EXPECT_FLOAT_EQ(object_.GetSampleAt(1000), 0.0f);
}

// With 3D on, pan control gives way to 3D control, and the effects flag depends on length as well:
// the 1000 ms sound has DSBCAPS_CTRLFX, the 299 ms one does not.
TEST_F(MediaObjectTest, BufferDescriptionFlags) {
    Write("long.wav", RampWav(44100));   // 1,000 ms
    Write("short.wav", RampWav(13186));  // 299 ms
    struct Case {
        const char* name;
        int32_t use3D;
        plat::DWORD flags;
    };
    using namespace plat;
    const Case cases[] = {
        {"long.wav", 0, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN},
        {"long.wav", 1, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D | DSBCAPS_CTRLFX},
        {"short.wav", 1, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D},
    };
    for (const Case& c : cases) {
        GMediaObject object;
        object.SetUp(nullptr, nullptr, c.use3D, nullptr);
        ASSERT_EQ(object.Load(c.name, 1), 1);
        const DSBUFFERDESC desc = object.BuildBufferDesc();
        EXPECT_EQ(desc.dwFlags, c.flags) << c.name << c.use3D;
        EXPECT_EQ(desc.dwSize, sizeof(DSBUFFERDESC));
        EXPECT_EQ(desc.dwBufferBytes, object.GetDataSize());
        // The layer provides no 3D: such a copy cannot be made.
        EXPECT_EQ(object.CreateBuffer(device_.Get()), c.use3D ? -1 : 0);
    }
}

// The blank sounds are 88200 bytes in each format, so the length follows from the byte rate: 88200
// / 176400 is 500 ms, 88200 / 22050 is 4000 ms.
TEST_F(MediaObjectTest, BlankSoundsLengthsAndPositions) {
    struct Case {
        int32_t channels, rate, bits;
        uint8_t silence;
        uint32_t ms;
    };
    for (const Case& c : {Case{2, 44100, 16, 0x00, 500}, Case{1, 22050, 8, 0x80, 4000},
                          Case{2, 11025, 8, 0x80, 4000}}) {
        GMediaObject blank;
        ASSERT_EQ(blank.CreateBlank(c.channels, c.rate, c.bits), 1);
        EXPECT_EQ(blank.GetDataSize(), 88200u);
        EXPECT_EQ(blank.GetLengthMs(), c.ms);
        EXPECT_EQ(blank.GetPcm(), std::vector<uint8_t>(88200, c.silence));
        EXPECT_EQ(blank.GetCopyCount(), 1);
        ASSERT_NE(blank.WriteWavImage(), nullptr);
    }
    GMediaObject refused;
    EXPECT_EQ(refused.CreateBlank(3, 44100, 16), 0);
    EXPECT_EQ(refused.CreateBlank(2, 44100, 24), 0);

    Write("three_quarters.wav", RampWav(33075));
    ASSERT_EQ(object_.Load("three_quarters.wav", 1), 1);
    EXPECT_EQ(object_.GetLengthMs(), 750u);

    // A cursor of 5,000,000 bytes at 176,400 bytes per second.
    Write("big.wav", WavBuilder().Format(2, 44100, 16).Data(std::vector<uint8_t>(5000004)).Bytes());
    ASSERT_EQ(object_.Load("big.wav", 1), 1);
    ASSERT_EQ(object_.CreateBuffer(device_.Get()), 0);
    ASSERT_EQ(object_.GetBuffer(0)->SetCurrentPosition(5000000), plat::DS_OK);
    // 5000000 * 1000 does not fit in 32 bits, so the position needs wider arithmetic; the result,
    // 28344.67, is cut to 28344.
    EXPECT_EQ(object_.UpdatePlayPosition(0), 28344u);
    EXPECT_EQ(object_.GetLastPositionMs(), 28344u);
}

}  // namespace
}  // namespace soundtest
