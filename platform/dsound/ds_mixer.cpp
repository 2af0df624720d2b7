/*
 * Mixes the playing voices into 16-bit stereo at the output rate. Core::MixLocked runs the active
 * voices one after another into a 32-bit accumulator, lets the movie inputs add theirs, drops what
 * has finished and then clamps the sum. A voice at the output rate is copied in runs, while other
 * rates are interpolated; with no accumulator the cursors move without mixing. The caller holds
 * the Core's mutex throughout, and a voice's dataLock is taken inside it.
 */
#include "platform/dsound/ds_mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/dsound/ds_movie_input.h"

namespace plat::ds {
namespace {

// Samples are little-endian, as the host is: one 16-bit load each.
static_assert(std::endian::native == std::endian::little);

// Both depths come out on the 16-bit scale, and mono goes to both sides. 8-bit samples are
// unsigned around 128, so 0 becomes -32768 and 255 becomes 32512.
template <int Channels, int Bits>
inline void ReadFrame(const uint8_t* p, int32_t& left, int32_t& right) {
    if constexpr (Bits == 16) {
        int16_t s[Channels];
        std::memcpy(s, p, sizeof s);
        left = s[0];
        right = s[Channels - 1];
    } else {
        left = (static_cast<int32_t>(p[0]) - 128) * 256;
        right = Channels == 2 ? (static_cast<int32_t>(p[1]) - 128) * 256 : left;
    }
}

// Records source frames from first up to but not including last. A looping caller may pass a last
// beyond the end: 98 to 103 in a buffer of 100 gives frames 98, 99, 0, 1 and 2.
void TapFrames(Voice& v, uint64_t first, uint64_t last) {
    for (uint64_t f = first; f < last; ++f) {
        const uint8_t* p = v.data.data() + (f % v.frames) * v.blockAlign;
        v.tapData.insert(v.tapData.end(), p, p + v.blockAlign);
    }
}

// Any other rate: linear interpolation between the two source frames around the position.
template <int Channels, int Bits>
void MixResampled(Voice& v, int32_t* acc, uint32_t n) {
    constexpr uint32_t kFrameBytes = Channels * Bits / 8;
    const uint8_t* data = v.data.data();
    const uint32_t frames = v.frames;
    const uint64_t end = static_cast<uint64_t>(frames) << 32;
    const uint64_t step = v.step;
    const int32_t gl = v.gainLeft;
    const int32_t gr = v.gainRight;
    const bool looping = v.looping;
    const bool tap = v.tap;
    uint64_t pos = v.pos;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = static_cast<uint32_t>(pos >> 32);
        int32_t l, r;
        ReadFrame<Channels, Bits>(data + f * kFrameBytes, l, r);
        const uint32_t frac = static_cast<uint32_t>(pos);
        if (frac != 0) {
            // Past the last frame a loop blends into frame 0, while a voice played once repeats
            // its last frame, so nothing is read beyond the data.
            uint32_t f1 = f + 1;
            if (f1 >= frames) {
                f1 = looping ? 0 : f;
            }
            int32_t l1, r1;
            ReadFrame<Channels, Bits>(data + f1 * kFrameBytes, l1, r1);
            // The product needs 64 bits. Halfway between 100 and 200, frac is 2^31 and adds 50.
            l += static_cast<int32_t>((static_cast<int64_t>(l1 - l) * frac) >> 32);
            r += static_cast<int32_t>((static_cast<int64_t>(r1 - r) * frac) >> 32);
        }
        // A sample of -32768 at unity gain gives exactly the lowest int32 value, so gains must not
        // exceed kUnityGain.
        acc[2 * i] += (l * gl) >> 16;
        acc[2 * i + 1] += (r * gr) >> 16;
        uint64_t next = pos + step;
        if (tap) {
            // A frame is recorded when the position moves past it: at half rate every second step
            // records one, at higher rates a step may record several.
            TapFrames(v, pos >> 32, looping ? next >> 32 : std::min<uint64_t>(next >> 32, frames));
        }
        if (next >= end) {
            if (!looping) {
                v.playing = false;
                v.pos = 0;
                return;
            }
            // A remainder is needed because one step can span a very short buffer more than once.
            next %= end;
        }
        pos = next;
    }
    v.pos = pos;
}

// At the output rate each output frame is the next source frame: runs up to the buffer's end.
template <int Channels, int Bits>
void MixPlain(Voice& v, int32_t* acc, uint32_t n) {
    constexpr uint32_t kFrameBytes = Channels * Bits / 8;
    const uint8_t* data = v.data.data();
    const int32_t gl = v.gainLeft;
    const int32_t gr = v.gainRight;
    uint32_t f = static_cast<uint32_t>(v.pos >> 32);
    uint32_t i = 0;
    while (i < n) {
        // From frame 90 of a 100-frame loop, 512 output frames split into runs of 10, five times
        // 100, and 2.
        const uint32_t run = std::min(n - i, v.frames - f);
        if (v.tap) {
            TapFrames(v, f, uint64_t{f} + run);
        }
        const uint8_t* p = data + static_cast<size_t>(f) * kFrameBytes;
        int32_t* a = acc + 2 * static_cast<size_t>(i);
        for (uint32_t k = 0; k < run; ++k) {
            int32_t l, r;
            ReadFrame<Channels, Bits>(p + static_cast<size_t>(k) * kFrameBytes, l, r);
            a[2 * k] += (l * gl) >> 16;
            a[2 * k + 1] += (r * gr) >> 16;
        }
        i += run;
        f += run;
        if (f >= v.frames) {
            if (!v.looping) {
                v.playing = false;
                v.pos = 0;
                return;
            }
            f = 0;
        }
    }
    v.pos = static_cast<uint64_t>(f) << 32;
}

// Cursor movement without mixing (null sink, follow-clock mode).
void AdvanceVoice(Voice& v, uint32_t n) {
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    const uint64_t next = v.pos + v.step * n;
    if (v.tap) {
        TapFrames(v, v.pos >> 32,
                  v.looping ? next >> 32 : std::min<uint64_t>(next >> 32, v.frames));
    }
    if (next < end) {
        v.pos = next;
    } else if (v.looping) {
        v.pos = next % end;
    } else {
        v.playing = false;
        v.pos = 0;
    }
}

template <int Channels, int Bits>
void MixFormat(Voice& v, int32_t* acc, uint32_t n) {
    if (v.step == (uint64_t{1} << 32)) {
        MixPlain<Channels, Bits>(v, acc, n);
    } else {
        MixResampled<Channels, Bits>(v, acc, n);
    }
}

}  // namespace

int32_t GainForAttenuation(int32_t hundredthsDb) {
    if (hundredthsDb <= 0) {
        return kUnityGain;
    }
    // The formula would round to 1 at 10000, so silence needs its own case.
    if (hundredthsDb >= 10000) {
        return 0;
    }
    // Hundredths of a decibel over 2000 is the power of ten for amplitude: 600, or 6 dB, gives
    // 32846, about half.
    return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, -hundredthsDb / 2000.0)));
}

void UpdateGains(Voice& v) {
    // Pan attenuates only the opposite side; the volume attenuates both.
    v.gainLeft = GainForAttenuation(-v.volume + std::max<LONG>(v.pan, 0));
    // With volume -600 and pan 1000 the left side is attenuated by 1600 and the right by 600.
    v.gainRight = GainForAttenuation(-v.volume + std::max<LONG>(-v.pan, 0));
}

void RunVoice(Voice& v, int32_t* acc, uint32_t frames) {
    if (!v.playing || v.frames == 0) {
        return;
    }
    if (acc == nullptr) {
        AdvanceVoice(v, frames);
        return;
    }
    const bool stereo = v.channels == 2;
    if (v.bits == 16) {
        stereo ? MixFormat<2, 16>(v, acc, frames) : MixFormat<1, 16>(v, acc, frames);
    } else {
        stereo ? MixFormat<2, 8>(v, acc, frames) : MixFormat<1, 8>(v, acc, frames);
    }
}

void Core::MixLocked(int16_t* out, uint32_t frames) {
    int32_t* acc = nullptr;
    if (out != nullptr) {
        scratch.assign(static_cast<size_t>(frames) * 2, 0);
        acc = scratch.data();
    }
    for (Voice* v : active) {
        std::lock_guard data(v->dataLock);
        RunVoice(*v, acc, frames);
    }
    for (const auto& weak : movieInputs) {
        // An input that no longer exists is skipped here and its entry removed below.
        if (auto input = weak.lock()) {
            input->MixLocked(acc, frames);
        }
    }
    std::erase_if(movieInputs, [](const std::weak_ptr<DsMovieInput>& w) { return w.expired(); });
    // Finished voices leave after the loop, since erasing inside it would upset the iteration.
    // Clearing the flag lets a later ActivateLocked add them again.
    std::erase_if(active, [](Voice* v) {
        if (v->playing) {
            return false;
        }
        v->active = false;
        return true;
    });
    if (out != nullptr) {
        for (size_t i = 0; i < scratch.size(); ++i) {
            // Clamping waits for the complete sum, so loud voices of opposite sign can still
            // cancel out.
            out[i] = static_cast<int16_t>(std::clamp(scratch[i], -32768, 32767));
        }
    }
}

void Core::ActivateLocked(Voice& v) {
    // A voice listed twice would be mixed and advanced twice per call.
    if (!v.active) {
        v.active = true;
        active.push_back(&v);
    }
}

void Core::DeactivateLocked(Voice& v) {
    // The list holds plain pointers, so a voice has to leave it before it is destroyed.
    if (v.active) {
        v.active = false;
        std::erase(active, &v);
    }
}

void Core::StartFollowLocked(bool on) {
    follow = on;
    followStart = timeGetTime();
    followFrames = 0;
}

void Core::FollowClockLocked() {
    if (!follow || kind != DsSinkKind::Offline) {
        return;
    }
    // The DWORD subtraction survives a timer wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, or 1411
    // frames. Counting from the start keeps rounding from adding up.
    const uint64_t due =
        static_cast<uint64_t>(static_cast<DWORD>(timeGetTime() - followStart)) * kOutRate / 1000;
    if (due > followFrames) {
        uint64_t left = due - followFrames;
        while (left > 0) {
            // Chunks of 2^24 frames keep the 32.32 product of step and count within 64 bits after
            // a long gap.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 1u << 24));
            MixLocked(nullptr, n);
            left -= n;
        }
        followFrames = due;
    }
}

void Core::ShutdownLocked() {
    alive = false;
    // The voices belong to buffers that may live on, so their flags are cleared before the list is
    // emptied.
    for (Voice* v : active) {
        v->active = false;
        v->playing = false;
    }
    active.clear();
    movieInputs.clear();
}

}  // namespace plat::ds
