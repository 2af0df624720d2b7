/*
 * Starts and stops a periodic timer whose default callback hands each tick to a window by posting
 * a message. eventId_ is nonzero only while a timer is set; Start and the destructor both go
 * through Stop, so one object never keeps two.
 */
#include "base/sound/g_mm_timer.h"

std::atomic<plat::HWND> GMMTimer::s_targetWindow{nullptr};

GMMTimer::GMMTimer() {
    plat::timeGetDevCaps(&caps_, sizeof caps_);
}

GMMTimer::~GMMTimer() {
    Stop();
}

void GMMTimer::OnTimer() {}

void GMMTimer::Start(plat::UINT periodMs, plat::HWND window, int32_t /*flag*/,
                     plat::LPTIMECALLBACK callback, plat::DWORD_PTR user) {
    Stop();
    s_targetWindow.store(window);
    // Without a callback the caller's user value is dropped and this object is passed instead.
    if (callback == nullptr) {
        callback = &GMMTimer::DefaultCallback;
        user = reinterpret_cast<plat::DWORD_PTR>(this);
    }
    eventId_ = plat::timeSetEvent(periodMs, caps_.wPeriodMin, callback, user, plat::TIME_PERIODIC);
}

void GMMTimer::Stop() {
    if (eventId_ != 0) {
        plat::timeKillEvent(eventId_);
        eventId_ = 0;
    }
}

void GMMTimer::DefaultCallback(plat::UINT, plat::UINT, plat::DWORD_PTR, plat::DWORD_PTR,
                               plat::DWORD_PTR) {
    plat::PostMessageA(s_targetWindow.load(), WM_STREAM_TICK, 0, 0);
}
