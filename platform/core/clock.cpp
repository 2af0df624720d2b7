/*
 * Reads time from one of two sources, chosen by a process-wide atomic flag: the steady clock, or a
 * stored value that Sleep and the test hooks move. Both readings pass through NeverZero.
 */
#include "platform/core/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<DWORD> g_manualNow{0};

// Changes the reading, not the stored value: a manual clock started at 0 and advanced by 16 reads
// 16, not 17.
DWORD NeverZero(DWORD ms) {
    return ms == 0 ? 1 : ms;
}

}  // namespace

DWORD timeGetTime() {
    if (g_manual.load(std::memory_order_acquire)) {
        return NeverZero(g_manualNow.load(std::memory_order_acquire));
    }
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeps the low 32 bits, which gives the wrap.
    return NeverZero(static_cast<DWORD>(static_cast<uint64_t>(ms)));
}

void Sleep(DWORD milliseconds) {
    if (g_manual.load(std::memory_order_acquire)) {
        g_manualNow.fetch_add(milliseconds, std::memory_order_acq_rel);
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

UINT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
UINT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}

void InstallManualClock(DWORD startMs) {
    // The value goes in before the flag, so a thread that sees the flag set also sees this start
    // time.
    g_manualNow.store(startMs, std::memory_order_release);
    g_manual.store(true, std::memory_order_release);
}

void SetManualClock(DWORD nowMs) {
    g_manualNow.store(nowMs, std::memory_order_release);
}

void AdvanceManualClock(DWORD deltaMs) {
    g_manualNow.fetch_add(deltaMs, std::memory_order_acq_rel);
}

void RemoveManualClock() {
    g_manual.store(false, std::memory_order_release);
}

bool IsManualClockInstalled() {
    return g_manual.load(std::memory_order_acquire);
}

}  // namespace plat
