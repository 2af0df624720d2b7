#include "base/sound/g_mm_timer.h"

std::atomic<plat::HWND> GMMTimer::s_targetWindow{nullptr};

GMMTimer::GMMTimer() {
    plat::timeGetDevCaps(&m_caps, sizeof m_caps);
}

GMMTimer::~GMMTimer() {
    Stop();
}

void GMMTimer::OnTimer() {}

void GMMTimer::Start(plat::UINT periodMs, plat::HWND window, int32_t /*flag*/,
                     plat::LPTIMECALLBACK callback, plat::DWORD_PTR user) {
    Stop();
    s_targetWindow.store(window);
    if (callback == nullptr) {
        callback = &GMMTimer::DefaultCallback;
        user = reinterpret_cast<plat::DWORD_PTR>(this);
    }
    m_eventId =
        plat::timeSetEvent(periodMs, m_caps.wPeriodMin, callback, user, plat::TIME_PERIODIC);
}

void GMMTimer::Stop() {
    if (m_eventId != 0) {
        plat::timeKillEvent(m_eventId);
        m_eventId = 0;
    }
}

void GMMTimer::DefaultCallback(plat::UINT, plat::UINT, plat::DWORD_PTR, plat::DWORD_PTR,
                               plat::DWORD_PTR) {
    plat::PostMessageA(s_targetWindow.load(), WM_STREAM_TICK, 0, 0);
}
