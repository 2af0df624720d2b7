// The streamed-sound harness: a device on the offline sink under the manual clock. Each step
// renders 60 ms, advances the clock by 60 ms (the timer posts its tick) and calls Tick.
#pragma once

#include <cstring>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/g_media_object_base.h"
#include "base/sound/testing/sound_test_fixture.h"

namespace soundtest {

constexpr uint32_t kStepFrames = 2646;  // 60 ms at 44.1 kHz

class StreamHarness : public SoundFolderTest {
protected:
    void SetUp() override {
        SoundFolderTest::SetUp();
        ASSERT_EQ(Init(""), 0);
    }

    int32_t Init(const char* pack) {
        sound_.Release();
        return sound_.Init(nullptr, pack, 0, 100, plat::DSSCL_PRIORITY, 2, 44100, 16);
    }

    // Opens the stream and makes its buffer; 0 when it cannot be opened.
    SoundHandle Open(const char* name, bool tap = false) {
        const int32_t channel = sound_.OpenStream(name);
        if (channel < 0) {
            return 0;
        }
        const SoundHandle h = sound_.CreateBuffer(channel);
        if (tap) {
            plat::DsSetTap(Buffer(h), true);
        }
        return h;
    }

    plat::IDirectSoundBuffer8* Buffer(SoundHandle h) {
        GMediaObject* object = sound_.GetChannelObject(static_cast<int32_t>(h >> 16));
        return object ? object->GetBuffer(0) : nullptr;
    }

    // Output bytes (16-bit stereo) of `steps` steps, or until the stream stops when `untilStop`.
    std::vector<uint8_t> Run(SoundHandle h, int steps, bool untilStop = false,
                             int* stoppedAt = nullptr) {
        std::vector<uint8_t> out;
        for (int i = 0; i < steps; ++i) {
            const auto frames = plat::DsRender(kStepFrames);
            const size_t at = out.size();
            out.resize(at + frames.size() * 2);
            std::memcpy(out.data() + at, frames.data(), frames.size() * 2);
            plat::AdvanceManualClockAndTimers(60);
            sound_.Tick(h);
            if (untilStop && sound_.IsPlaying(h) == 0) {
                if (stoppedAt != nullptr) {
                    *stoppedAt = i + 1;
                }
                break;
            }
        }
        return out;
    }

    // The whole-file decode of a sound, the reference a stream must reproduce.
    static std::vector<uint8_t> Decode(const char* name) {
        GMediaObjectBase reader;
        EXPECT_EQ(reader.ReadOggVorbis(name), 1) << name;
        return reader.GetPcm();
    }

    static std::vector<uint8_t> Repeat(const std::vector<uint8_t>& once, size_t times) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < times; ++i) {
            out.insert(out.end(), once.begin(), once.end());
        }
        return out;
    }

    static std::vector<uint8_t> Head(const std::vector<uint8_t>& v, size_t n) {
        return std::vector<uint8_t>(v.begin(), v.begin() + std::min(n, v.size()));
    }

    GDSound sound_;
};

}  // namespace soundtest
