// The millisecond clock and Sleep, as the engine's frame timing, fades and timers use them.
//
// timeGetTime is monotonic, 32 bits wide and wraps every ~49.7 days like the Windows one. It never
// returns 0 within a run: the engine keeps 0 as "timer idle" and "no time stamp", so a 0 reading is
// reported as 1. Tests install a manual clock; while one is installed Sleep advances it instead of
// blocking, so code that waits runs at full speed and deterministically.
#pragma once

#include "platform/core/win_types.h"

namespace plat {

constexpr UINT TIMERR_NOERROR = 0;

DWORD timeGetTime();
void Sleep(DWORD milliseconds);

// The resolution requests of the multimedia timer. Our clock always has millisecond resolution,
// so these only succeed.
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);

// Test hooks. While a manual clock is installed, timeGetTime returns its value (0 read as 1).
void InstallManualClock(DWORD startMs);
void SetManualClock(DWORD nowMs);
void AdvanceManualClock(DWORD deltaMs);
void RemoveManualClock();
bool IsManualClockInstalled();

}  // namespace plat
