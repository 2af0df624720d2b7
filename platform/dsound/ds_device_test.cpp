/*
 * Exercises the device and buffer objects through their interfaces on an offline device, where
 * DsRender pulls the mix on demand and the output can be compared exactly. The cases cover
 * accepted formats and flags, reference counts, lock and unlock, failure injection, and the
 * lifetime of buffers against their device. The last one runs a render thread against calls from
 * the main thread. Make takes its buffers from the fixture, while those a test creates itself are
 * released in the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dsound/testing/ds_test_util.h"

namespace plat {
namespace {

using dstest::Desc;
using dstest::Pcm;
using dstest::Ramp;

class DeviceTest : public dstest::OfflineDevice {};

TEST_F(DeviceTest, PrimaryBufferTakesOnlyTheMixerFormat) {
    DSBUFFERDESC d = Desc(nullptr, 0, DSBCAPS_PRIMARYBUFFER);
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    WAVEFORMATEX good = Pcm(2, 44100, 16);
    EXPECT_EQ(primary->SetFormat(&good), DS_OK);
    for (WAVEFORMATEX bad : {Pcm(1, 44100, 16), Pcm(2, 48000, 16), Pcm(2, 44100, 8)}) {
        EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
    }
    // The average byte rate has to agree with the other fields: 44100 frames of 4 bytes give
    // 176400, not 1000.
    WAVEFORMATEX wrongAvg = good;
    wrongAvg.nAvgBytesPerSec = 1000;
    EXPECT_EQ(primary->SetFormat(&wrongAvg), DSERR_BADFORMAT);
    void* listener = nullptr;
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &listener), E_NOINTERFACE);
    // Zero here also shows that the refused QueryInterface added no reference.
    EXPECT_EQ(primary->Release(), 0u);

    DSBUFFERDESC d3 = Desc(nullptr, 0, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
    EXPECT_EQ(device_->CreateSoundBuffer(&d3, &primary, nullptr), DSERR_CONTROLUNAVAIL);
    // The pointer still held the released buffer's address before the call, so null proves that a
    // refusal clears the output.
    EXPECT_EQ(primary, nullptr);
}

TEST_F(DeviceTest, SecondaryBufferRefusals) {
    auto withTag = [](WORD tag) {
        WAVEFORMATEX f = Pcm(2, 44100, 16);
        f.wFormatTag = tag;
        return f;
    };
    // A 16-bit stereo frame takes 4 bytes, so an alignment of 2 contradicts the channels and bits.
    auto withAlign = [](WORD align) {
        WAVEFORMATEX f = Pcm(2, 44100, 16);
        f.nBlockAlign = align;
        return f;
    };
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        DWORD flags;
        DWORD size;
        HRESULT expected;
    };
    constexpr DWORD kOk = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GLOBALFOCUS |
                          DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCSOFTWARE;
    const DWORD kSize = sizeof(DSBUFFERDESC);
    const Case cases[] = {
        {"every flag taken", Pcm(2, 44100, 16), 4096, kOk, kSize, DS_OK},
        {"8-bit mono at 100 Hz", Pcm(1, 100, 8), 4, 0, kSize, DS_OK},
        {"16-bit stereo at 100 kHz", Pcm(2, 100000, 16), 4096, 0, kSize, DS_OK},
        {"float tag", withTag(3), 4096, 0, kSize, DSERR_BADFORMAT},
        {"three channels", Pcm(3, 44100, 16), 4096, 0, kSize, DSERR_BADFORMAT},
        {"24 bits", Pcm(2, 44100, 24), 4096, 0, kSize, DSERR_BADFORMAT},
        {"99 Hz", Pcm(2, 99, 16), 4096, 0, kSize, DSERR_BADFORMAT},
        {"100001 Hz", Pcm(2, 100001, 16), 4096, 0, kSize, DSERR_BADFORMAT},
        {"block align disagrees", withAlign(2), 4096, 0, kSize, DSERR_BADFORMAT},
        {"0 bytes", Pcm(2, 44100, 16), 0, 0, kSize, DSERR_INVALIDPARAM},
        {"too large", Pcm(2, 44100, 16), 0x10000000, 0, kSize, DSERR_INVALIDPARAM},
        {"32-bit description size", Pcm(2, 44100, 16), 4096, 0, 36, DSERR_INVALIDPARAM},
        {"3D", Pcm(1, 44100, 16), 4096, DSBCAPS_CTRL3D, kSize, DSERR_CONTROLUNAVAIL},
        {"effects", Pcm(2, 44100, 16), 4096, DSBCAPS_CTRLFX, kSize, DSERR_CONTROLUNAVAIL},
        {"frequency", Pcm(2, 44100, 16), 4096, DSBCAPS_CTRLFREQUENCY, kSize, DSERR_CONTROLUNAVAIL},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f = c.format;
        DSBUFFERDESC d = Desc(&f, c.bytes, c.flags);
        // Desc has filled in the description, so the size is overwritten afterwards to let a case
        // present a wrong one.
        d.dwSize = c.size;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device_->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.what;
        EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.what;
        if (b != nullptr) {
            b->Release();
        }
    }
}

TEST_F(DeviceTest, InterfacesAndReferenceCounts) {
    // The live count is compared with its value at the start, so buffers that exist already do not
    // matter.
    const uint32_t before = DsLiveBufferCount();
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    DSBUFFERDESC d = Desc(&f, 400);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    EXPECT_EQ(DsLiveBufferCount(), before + 1);
    IDirectSoundBuffer8* b8 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
    // Both interfaces must lead to the same object; the cast makes the two pointers comparable.
    EXPECT_EQ(static_cast<IDirectSoundBuffer*>(b8), b);
    // A non-null start value shows that the refused query writes null instead of leaving the
    // pointer as it was.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(b->QueryInterface(IID_IDirectSoundFXEcho8, &other), E_NOINTERFACE);
    // Creation gave the first reference and the successful QueryInterface the second, so this is
    // the third. The two refused queries must not have counted.
    EXPECT_EQ(b->AddRef(), 3u);
    EXPECT_EQ(b->Release(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(DsLiveBufferCount(), before + 1);
    // The last reference is dropped through the other interface pointer, and just then does the
    // live count fall.
    EXPECT_EQ(b8->Release(), 0u);
    EXPECT_EQ(DsLiveBufferCount(), before);
}

TEST_F(DeviceTest, UnprovidedControlsAndLevelRanges) {
    auto* b = Make(Pcm(2, 44100, 16), Ramp(100));
    DWORD freq = 0;
    EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->GetFrequency(&freq), DSERR_CONTROLUNAVAIL);
    DSEFFECTDESC fx;
    fx.dwSize = sizeof fx;
    fx.guidDSFXClass = GUID_DSFX_STANDARD_ECHO;
    EXPECT_EQ(b->SetFX(1, &fx, nullptr), DSERR_CONTROLUNAVAIL);
    void* obj = nullptr;
    EXPECT_EQ(b->GetObjectInPath(GUID_DSFX_STANDARD_ECHO, 0, IID_IDirectSoundFXEcho8, &obj),
              DSERR_CONTROLUNAVAIL);
    for (LONG v : {-10000, -1234, -1, 0}) {
        // The start value 1 is not among the values set, so a getter that wrote nothing would fail
        // the comparison.
        LONG got = 1;
        EXPECT_EQ(b->SetVolume(v), DS_OK);
        EXPECT_EQ(b->GetVolume(&got), DS_OK);
        EXPECT_EQ(got, v);
    }
    for (LONG p : {-10000, -1, 7777, 10000}) {
        LONG got = 1;
        EXPECT_EQ(b->SetPan(p), DS_OK);
        EXPECT_EQ(b->GetPan(&got), DS_OK);
        EXPECT_EQ(got, p);
    }
    // Volume runs from -10000 to 0 and pan from -10000 to 10000, both ends included; these calls
    // step one past each end.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Restore(), DS_OK);

    // Flags of 0 ask for no controls, so even values within range are refused.
    auto* plain = Make(Pcm(2, 44100, 16), Ramp(100), 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
}

TEST_F(DeviceTest, LockRegionsWrapAndUnlockCopiesIn) {
    auto* b = Make(Pcm(2, 44100, 16), Ramp(100));  // 400 bytes
    LPVOID p1 = nullptr, p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // 360 + 80 passes the end at 400, so region 1 is the last 40 bytes and region 2 the first 40.
    ASSERT_EQ(b->Lock(360, 80, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 40u);
    // The locked memory holds the current bytes: frame 90 at the start, frame 0 in region 2.
    EXPECT_EQ(std::memcmp(p1, Ramp(10, 90).data(), 40), 0);
    EXPECT_EQ(std::memcmp(p2, Ramp(10, 0).data(), 40), 0);
    // The refused call is given the same p1 and n1 that the memset below uses, so it has to leave
    // them unchanged for the later comparison to hold.
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // already locked
    std::memset(p1, 0, n1);
    std::memset(p2, 0, n2);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Until Unlock the mixer still plays the old bytes.
    EXPECT_EQ(dstest::AsBytes(DsRender(100)), Ramp(100));
    EXPECT_EQ(DsLockCopyBytes(b), 80u);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // The copy goes with the lock: a loaded sound is held once, in its samples.
    EXPECT_EQ(DsLockCopyBytes(b), 0u);
    std::vector<uint8_t> expected = Ramp(100);
    // The two cleared regions are bytes 0 to 39 and 360 to 399; the 320 bytes between them keep
    // the ramp.
    std::fill(expected.begin(), expected.begin() + 40, 0);
    std::fill(expected.begin() + 360, expected.end(), 0);
    EXPECT_EQ(dstest::AsBytes(DsRender(100)), expected);

    // This range wraps, so a lock without pointers for the second region cannot be granted.
    ASSERT_EQ(b->Lock(360, 80, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // Offset 400 is one past the last byte, and the next call asks for one byte more than the
    // buffer holds.
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored: the lock starts at 200, runs to
    // the end and wraps to cover bytes 0 to 199.
    ASSERT_EQ(b->Lock(200, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1 + n2, 400u);
    // A lock after a released copy still hands out the current bytes, and writes them back.
    EXPECT_EQ(std::memcmp(p1, expected.data() + 200, 200), 0);
    EXPECT_EQ(std::memcmp(p2, expected.data(), 200), 0);
    // Region 1 alone is changed, so after Unlock the second half of the buffer is 0x11 and the
    // first half stays as it was.
    std::memset(p1, 0x11, n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(DsLockCopyBytes(b), 0u);
    // The lock is already given back, so a second Unlock with the same arguments is refused.
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM);
    // The buffer is still looping. Stopping and rewinding it makes the next render start at byte
    // 0, so the halves line up with the expected bytes.
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const std::vector<uint8_t> played = dstest::AsBytes(DsRender(100));
    EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + 200),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 200));
    EXPECT_EQ(std::vector<uint8_t>(played.begin() + 200, played.end()),
              std::vector<uint8_t>(200, 0x11));
}

TEST_F(DeviceTest, InjectedFailuresHitOnce) {
    struct Case {
        DsCall call;
        HRESULT code;
    };
    for (const Case& c : {Case{DsCall::Create, DSERR_NODRIVER},
                          Case{DsCall::CooperativeLevel, DSERR_PRIOLEVELNEEDED},
                          Case{DsCall::CreatePrimary, DSERR_ALLOCATED},
                          Case{DsCall::CreateSecondary, DSERR_OUTOFMEMORY},
                          Case{DsCall::SetFormat, DSERR_BADFORMAT}, Case{DsCall::Lock, E_FAIL}}) {
        // One failure is armed for two rounds: round 0 must use it up and round 1 must succeed.
        DsFailNext(c.call, c.code);
        IDirectSound8* dev = nullptr;
        WAVEFORMATEX f = Pcm(2, 44100, 16);
        DSBUFFERDESC primary = Desc(nullptr, 0, DSBCAPS_PRIMARYBUFFER);
        DSBUFFERDESC secondary = Desc(&f, 400);
        for (int round = 0; round < 2; ++round) {
            const HRESULT expect = round == 0 ? c.code : DS_OK;
            IDirectSoundBuffer* buf = nullptr;
            LPVOID p = nullptr;
            DWORD n = 0;
            switch (c.call) {
                case DsCall::Create:
                    EXPECT_EQ(DirectSoundCreate8(nullptr, &dev, nullptr), expect);
                    // Create yields a device in round 1 only, and it is released here because it
                    // is separate from the fixture's device.
                    if (dev != nullptr) {
                        dev->Release();
                        dev = nullptr;
                    }
                    break;
                case DsCall::CooperativeLevel:
                    EXPECT_EQ(device_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), expect);
                    break;
                case DsCall::CreatePrimary:
                case DsCall::CreateSecondary:
                    EXPECT_EQ(
                        device_->CreateSoundBuffer(
                            c.call == DsCall::CreatePrimary ? &primary : &secondary, &buf, nullptr),
                        expect);
                    break;
                case DsCall::SetFormat:
                    // The armed failure names SetFormat, so creating the buffer must succeed in
                    // both rounds; the Lock case below relies on the same.
                    ASSERT_EQ(device_->CreateSoundBuffer(&primary, &buf, nullptr), DS_OK);
                    EXPECT_EQ(buf->SetFormat(&f), expect);
                    break;
                case DsCall::Lock:
                    ASSERT_EQ(device_->CreateSoundBuffer(&secondary, &buf, nullptr), DS_OK);
                    // Bytes 0 to 3 do not wrap, so the second region may be left out.
                    EXPECT_EQ(buf->Lock(0, 4, &p, &n, nullptr, nullptr, 0), expect);
                    if (expect == DS_OK) {
                        buf->Unlock(p, n, nullptr, 0);
                    }
                    break;
            }
            if (buf != nullptr) {
                buf->Release();
            }
        }
    }
}

TEST_F(DeviceTest, BufferReleasedWhilePlayingIsSilentAtOnce) {
    auto* keep = Make(Pcm(1, 44100, 16), dstest::Constant16(64, 1, 100));
    WAVEFORMATEX f = Pcm(1, 44100, 16);
    DSBUFFERDESC d = Desc(&f, 128);
    IDirectSoundBuffer* gone = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&d, &gone, nullptr), DS_OK);
    Fill(gone, dstest::Constant16(64, 1, 1000));
    keep->Play(0, 0, DSBPLAY_LOOPING);
    gone->Play(0, 0, DSBPLAY_LOOPING);
    // Unity gain and centred pan leave the samples unchanged, so the sum is 100 + 1000.
    EXPECT_EQ(DsRender(1)[0], 1100);
    gone->Release();
    // The released buffer was looping and would have gone on adding 1000; its voice must have left
    // the mixer by the time Release returns.
    EXPECT_EQ(DsRender(1)[0], 100);
}

TEST_F(DeviceTest, BufferOutlivingItsDeviceIsInert) {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    DSBUFFERDESC d = Desc(&f, 400);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The buffer is still playing when the device goes. It keeps the core alive through its own
    // reference, while the device's shutdown stops its voice.
    device_->Release();
    device_ = nullptr;
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(Status(b), 0u);
    // With its device gone there is nothing left to render, so the result is empty rather than
    // silent frames.
    EXPECT_TRUE(DsRender(10).empty());
    EXPECT_EQ(b->Release(), 0u);
}

TEST_F(DeviceTest, RenderThreadAgainstMainThreadCalls) {
    // 22050 Hz is half the output rate, so this voice takes the interpolating path; 3000 frames
    // make 12000 bytes.
    auto* looped = Make(Pcm(2, 22050, 16), Ramp(3000));
    looped->Play(0, 0, DSBPLAY_LOOPING);
    std::atomic<bool> stop{false};
    std::atomic<int> periods{0};
    std::thread render([&] {
        while (!stop) {
            // 512 stereo frames are 1024 samples; a shorter result does not count as a period.
            if (DsRender(512).size() == 1024) {
                ++periods;
            }
        }
    });
    // The calls below take about a millisecond: on a busy machine they could all be over
    // before the render thread first runs, so it has to be running before and after them.
    auto rendered = [&](int count) {
        // The deadline turns a stalled render thread into a failed expectation instead of an
        // endless wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (periods < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return periods >= count;
    };
    EXPECT_TRUE(rendered(1));
    WAVEFORMATEX f = Pcm(1, 11025, 8);
    for (int i = 0; i < 300; ++i) {
        // The remainders keep both values legal while they jump about: volume stays within -9999
        // to 0 and pan within -10000 to 10000. For i = 299 they are -1063 and -8772.
        looped->SetVolume(-(i * 37 % 10000));
        looped->SetPan(i * 71 % 20001 - 10000);
        LPVOID p1, p2;
        DWORD n1, n2;
        // Offsets move in steps of 400 and wrap at the buffer's size, so some locks split: i = 21
        // starts at 8400 and gets 3600 bytes plus 400.
        if (looped->Lock((i * 400) % 12000, 4000, &p1, &n1, &p2, &n2, 0) == DS_OK) {
            std::memset(p1, i, n1);
            looped->Unlock(p1, n1, p2, n2);
        }
        DSBUFFERDESC d = Desc(&f, 2000);
        IDirectSoundBuffer* shortLived = nullptr;
        ASSERT_EQ(device_->CreateSoundBuffer(&d, &shortLived, nullptr), DS_OK);
        // Odd rounds loop and even rounds play once, so the release below meets both kinds of
        // voice while the other thread may be mixing.
        shortLived->Play(0, 0, i % 2 ? DSBPLAY_LOOPING : 0);
        Cursor(shortLived);
        if (i % 3 == 0) {
            looped->Stop();
            // A multiple of 4 is a frame boundary, and the largest, 1188, is well within the
            // buffer.
            looped->SetCurrentPosition(static_cast<DWORD>(i * 4));
            looped->Play(0, 0, DSBPLAY_LOOPING);
        }
        shortLived->Release();
    }
    // The target is one more than the current count, so a period has to finish after the calls
    // above.
    EXPECT_TRUE(rendered(periods + 1));
    stop = true;
    render.join();
    // The last restart, at i = 297, left the buffer looping, and nothing since may have stopped
    // it.
    EXPECT_EQ(Status(looped), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

}  // namespace
}  // namespace plat
