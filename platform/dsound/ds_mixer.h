// Private to platform/dsound: the mixer state shared by a device, its buffers and its sink.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hooks.h"

namespace plat {
class DsMovieInput;
}

namespace plat::ds {

constexpr uint32_t kOutRate = 44100;
constexpr uint32_t kPeriodFrames = 512;
constexpr int32_t kUnityGain = 65536;  // Q16

// One secondary buffer's mixing state. Guarded by its Core's mutex.
struct Voice {
    // The samples. Their size never changes after creation. An Unlock writes them back without
    // the mixer's lock, a chunk at a time under dataLock, which the mixer takes for this voice
    // alone while it reads them: a long buffer being written holds up no other sound, and this
    // one for one chunk at most.
    std::vector<uint8_t> data;
    std::mutex dataLock;
    uint32_t frames = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint16_t blockAlign = 0;
    uint32_t rate = 0;
    uint64_t step = 0;  // source frames per output frame, 32.32
    uint64_t pos = 0;   // source frame position, 32.32; always below frames << 32
    LONG volume = 0;
    LONG pan = 0;
    int32_t gainLeft = kUnityGain;
    int32_t gainRight = kUnityGain;
    bool playing = false;
    bool looping = false;
    bool active = false;  // in Core::active
    bool tap = false;
    std::vector<uint8_t> tapData;
};

// Q16 gain for an attenuation in hundredths of a decibel; 10000 or more is exact silence.
int32_t GainForAttenuation(int32_t hundredthsDb);
void UpdateGains(Voice& v);

// Advances one voice by `frames` output frames, adding its gained samples to `acc` (interleaved
// stereo) unless `acc` is null. A voice played once that reaches its end stops with its cursor at
// 0 and adds nothing for the rest.
void RunVoice(Voice& v, int32_t* acc, uint32_t frames);

class Sink {
public:
    virtual ~Sink() = default;
};

class Core {
public:
    std::mutex mutex;
    DsSinkKind kind = DsSinkKind::Offline;
    bool alive = true;
    std::vector<Voice*> active;
    std::vector<int32_t> scratch;
    std::vector<std::weak_ptr<DsMovieInput>> movieInputs;
    uint32_t latencyFrames = 0;  // between the mixer and the loudspeaker
    bool follow = false;
    DWORD followStart = 0;
    uint64_t followFrames = 0;

    // All with `mutex` held. `out` null advances without mixing.
    void MixLocked(int16_t* out, uint32_t frames);
    void ActivateLocked(Voice& v);
    void DeactivateLocked(Voice& v);
    void FollowClockLocked();
    void StartFollowLocked(bool on);
    void ShutdownLocked();
};

std::unique_ptr<Sink> MakeSdlSink(Core& core);  // null when no device opens
std::unique_ptr<Sink> MakeNullSink(Core& core);

}  // namespace plat::ds
