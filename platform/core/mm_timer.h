// The WinMM periodic timer: device capabilities, period requests and periodic events. The
// streamed sound is its only user; its callback runs on a timer thread and only posts a message.
//
// Under a manual test clock there is no thread at all: the test advances the timer's clock and
// the due callbacks run on the advancing thread, in deadline order, so stream tests are exact.
#pragma once

#include <cstdint>

#include "platform/core/clock.h"
#include "platform/core/win_types.h"

namespace plat {

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;

struct TIMECAPS {
    UINT wPeriodMin = 0;
    UINT wPeriodMax = 0;
};

constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

// Minimum 1 ms, maximum 1,000,000 ms. `size` must be sizeof(TIMECAPS). timeBeginPeriod and
// timeEndPeriod live with the clock.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);

// Only TIME_PERIODIC events exist; anything else (or a null callback, or a period outside the
// capabilities) gives 0. Callbacks fire at start + k * period; a late thread skips the ticks it
// missed instead of bursting.
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);

// Returns only after a running callback of that event has finished, except when called from
// inside that callback (it cannot wait for itself). An unknown id gives MMSYSERR_INVALPARAM.
MMRESULT timeKillEvent(UINT id);

// Test seam. An event set while a manual clock is installed (IsManualClockInstalled) gets no
// thread; its deadlines count from timeGetTime at timeSetEvent. AdvanceManualClockAndTimers moves
// the manual clock forward deadline by deadline, firing each due callback on the calling thread
// with the clock standing at its deadline, and leaves the clock at now + deltaMs.
void AdvanceManualClockAndTimers(DWORD deltaMs);

}  // namespace plat
