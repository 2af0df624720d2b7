// Shared fixture of the window tests: a headless service reset around each test, and a window
// procedure that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win_control.h"
#include "platform/win/win_user.h"

namespace plat {

struct SeenMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The inline function's static is one list for the whole program, so it outlives a test and SetUp
// has to empty it.
inline std::vector<SeenMessage>& SeenMessages() {
    static std::vector<SeenMessage> seen;
    return seen;
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SeenMessages().push_back({msg, wParam, lParam});
    // These three are recorded and then still get their default handling; everything else is
    // answered with 0 and goes no further.
    if (msg == WM_DESTROY || msg == WM_SYSKEYDOWN || msg == WM_CLOSE) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return 0;
}

class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the choice is refused once a window exists; the reset after it keeps
        // the choice.
        WinSetHeadless(true);
        WinResetForTests();
        SeenMessages().clear();
    }
    void TearDown() override { WinResetForTests(); }

    HWND MakeWindow(const char* title = "Velmora test") {
        WNDCLASSA wc;
        wc.lpfnWndProc = RecordingProc;
        // The title doubles as the class name, so each title registers a class of its own.
        wc.lpszClassName = title;
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, title, title, WS_POPUPWINDOW | WS_CAPTION, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    nullptr, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetFocus(hwnd);
        return hwnd;
    }

    // Removes and dispatches every waiting message.
    static void Pump() {
        MSG msg;
        // PeekMessageA does not wait, so the loop ends once the queue is empty, after also taking
        // messages posted during dispatch.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
};

}  // namespace plat
