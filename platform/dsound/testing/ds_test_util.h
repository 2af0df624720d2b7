// Test helpers shared by the sound layer's tests: an offline device and buffers filled through
// Lock/Unlock, as the engine fills them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hooks.h"

namespace plat::dstest {

// Derives the two dependent fields from the other three. Stereo 16-bit at 44100 Hz gives a block
// of 2 * 16 / 8 = 4 bytes and 4 * 44100 = 176400 bytes a second.
inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// Stores the format pointer without copying the format, so the format must outlive every use of
// the description.
inline DSBUFFERDESC Desc(WAVEFORMATEX* format, DWORD bytes,
                         DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GLOBALFOCUS) {
    DSBUFFERDESC d;
    d.dwSize = sizeof(DSBUFFERDESC);
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = format;
    return d;
}

// Stereo 16-bit frames where frame n carries n: low 16 bits left, high bits right.
inline std::vector<uint8_t> Ramp(uint32_t frames, uint32_t first = 0) {
    std::vector<uint8_t> out(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t n = first + i;
        // Copying the whole integer relies on little-endian order to put the low half in the left
        // sample: frame 65541 becomes left 5, right 1.
        std::memcpy(&out[i * 4], &n, 4);
    }
    return out;
}

inline std::vector<uint8_t> Constant16(uint32_t frames, WORD channels, int16_t value) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (size_t i = 0; i < out.size(); i += 2) {
        std::memcpy(&out[i], &value, 2);
    }
    return out;
}

class OfflineDevice : public ::testing::Test {
protected:
    void SetUp() override {
        DsClearFailures();
        // Must come before the device is created, because a sink request applies only to later
        // devices.
        DsRequestSink(DsSinkKind::Offline);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device_, nullptr), DS_OK);
        ASSERT_EQ(device_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    // Also runs when SetUp fails part way, hence the null check on the device. Buffers go before
    // the device that made them.
    void TearDown() override {
        for (auto* b : buffers_) {
            b->Release();
        }
        if (device_ != nullptr) {
            device_->Release();
        }
        DsRequestSink(DsSinkKind::Auto);
        DsClearFailures();
    }

    // A secondary buffer holding `data`, owned by the fixture.
    IDirectSoundBuffer8* Make(WAVEFORMATEX format, const std::vector<uint8_t>& data,
                              DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN) {
        // The description points at the by-value format parameter, which lives until Make returns.
        DSBUFFERDESC d = Desc(&format, static_cast<DWORD>(data.size()), flags);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (b == nullptr) {
            return nullptr;
        }
        IDirectSoundBuffer8* b8 = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
        // QueryInterface added a reference for b8. Dropping the first one leaves a single
        // reference for TearDown to release.
        b->Release();
        Fill(b8, data);
        buffers_.push_back(b8);
        return b8;
    }

    // Locking the entire buffer from offset 0 does not wrap, so the first region must hold
    // everything. The size check stops the copy from overrunning it.
    static void Fill(IDirectSoundBuffer* b, const std::vector<uint8_t>& data) {
        LPVOID p1 = nullptr, p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        ASSERT_EQ(n1, data.size());
        std::memcpy(p1, data.data(), n1);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }

    static DWORD Status(IDirectSoundBuffer* b) {
        // Starts at a value that cannot pass for the stopped status 0 if the call writes nothing.
        DWORD s = 0xFFFF;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }

    static DWORD Cursor(IDirectSoundBuffer* b) {
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    IDirectSound8* device_ = nullptr;
    std::vector<IDirectSoundBuffer8*> buffers_;
};

// Rendered stereo frames as the bytes a 16-bit stereo buffer would hold.
inline std::vector<uint8_t> AsBytes(const std::vector<int16_t>& frames) {
    // The vector's size counts samples, not frames: 10 stereo frames are 20 samples and 40 bytes.
    std::vector<uint8_t> out(frames.size() * 2);
    std::memcpy(out.data(), frames.data(), out.size());
    return out;
}

}  // namespace plat::dstest
