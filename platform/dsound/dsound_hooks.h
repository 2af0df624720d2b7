// Test and headless seams of the sound layer: which sink the next device gets, the offline
// sink's Render, its follow-clock mode, per-buffer taps and injected failures.
//
// Sinks: headless runs (IsHeadless) and tests that ask for it get the offline sink, on which
// nothing advances until Render. Otherwise SDL2 audio out; without an audio device, a null sink
// that advances the buffers on the real clock so that played-once sounds still end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/dsound.h"

namespace plat {

enum class DsSinkKind { Auto, Sdl, Null, Offline };

// Applies to devices created from now on. Auto: offline when headless, else SDL, else null.
void DsRequestSink(DsSinkKind kind);
// The sink of the newest live device, Auto when there is none.
DsSinkKind DsActiveSink();

// Offline sink of the newest live device: mixes exactly `frames` frames of 44.1 kHz stereo and
// returns them interleaved (left, right). Empty without such a device.
std::vector<int16_t> DsRender(uint32_t frames);

// Offline sink: before every position or status query, advance the buffers (without mixing) to
// the frame due at timeGetTime(), counted from the moment the mode was turned on.
void DsSetFollowClock(bool on);

enum class DsCall { Create, CooperativeLevel, CreatePrimary, CreateSecondary, SetFormat, Lock };
// The next call of that kind fails with `code` (once).
void DsFailNext(DsCall call, HRESULT code);
void DsClearFailures();

// While tapped, a buffer records every source frame its cursor passes, in order, as the bytes of
// the buffer (before gain and resampling). Take returns and clears the record.
void DsSetTap(IDirectSoundBuffer* buffer, bool on);
std::vector<uint8_t> DsTakeTap(IDirectSoundBuffer* buffer);

// Bytes a buffer holds for the copy that Lock hands out: the locked bytes while locked, none
// once unlocked.
size_t DsLockCopyBytes(IDirectSoundBuffer* buffer);

// Number of secondary buffers alive on all devices (reference-count tests).
uint32_t DsLiveBufferCount();

}  // namespace plat
