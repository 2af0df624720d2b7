// GMMTimer: one periodic multimedia timer. The streamed sound derives from it and starts it with
// a 60 ms period while it plays. The callback runs on the timer thread and only posts
// WM_STREAM_TICK to the game window; the sound work happens on the main thread when the window
// procedure handles that message.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/core/mm_timer.h"
#include "platform/win/win_user.h"

constexpr plat::UINT WM_STREAM_TICK = plat::WM_APP + 1;

class GMMTimer {
public:
    GMMTimer();
    GMMTimer(const GMMTimer&) = delete;
    GMMTimer& operator=(const GMMTimer&) = delete;
    // Stops a timer still running: the owner normally stops it first, but a callback must never
    // outlive the object that started it.
    virtual ~GMMTimer();
    // Hook for subclasses; the default callback never calls it.
    virtual void OnTimer();

    // Replaces a running timer. The window becomes the target of the default callback (shared by
    // every timer: the last Start wins). `flag` is not used.
    void Start(plat::UINT periodMs, plat::HWND window, int32_t flag, plat::LPTIMECALLBACK callback,
               plat::DWORD_PTR user);
    void Stop();
    bool IsRunning() const { return eventId_ != 0; }

    // Posts WM_STREAM_TICK (0, 0) to the target window.
    static void DefaultCallback(plat::UINT id, plat::UINT msg, plat::DWORD_PTR user,
                                plat::DWORD_PTR dw1, plat::DWORD_PTR dw2);

protected:
    uint32_t eventId_ = 0;
    plat::TIMECAPS caps_;

private:
    // Read on the timer thread, written on the main thread.
    static std::atomic<plat::HWND> s_targetWindow;
};
