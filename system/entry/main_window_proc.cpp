// The main window's procedure: window input becomes input codes for the current screen, the
// music stream is serviced on its timer tick, and the window's end ends the main loop.
#include "base/sound/g_mm_timer.h"
#include "scenario/rq_sce_main.h"
#include "system/entry/debug_window_settings.h"
#include "system/entry/win_main.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

namespace {

// Read anew before every call: a call into a screen can switch screens, or quit.
RQStage* Current() {
    const int index = g_SysMain.GetStageIndex();
    return index == STAGE_QUIT ? nullptr : g_SysMain.GetStage(index);
}

// repeat: the press is a held key's auto-repeat (bit 30 of a key-down's lParam).
void Press(int32_t code, bool repeat = false) {
    g_InputControl.SetAutoRepeat(repeat);
    if (RQStage* s = Current()) {
        s->OnInputPressed(code);
    }
}

// A key's or button's own release cancels its repeat timer; releasing the code alone does not.
void Release(int32_t gatedCode, bool cancelTimer) {
    if (cancelTimer) {
        g_InputControl.GateRepeat(gatedCode, false);
    }
    g_InputControl.ReleaseCode();
    if (RQStage* s = Current()) {
        s->OnInputReleased();
    }
}

bool g_windowSettingsAllowed = false;

}  // namespace

void AllowWindowSettingsWrite(bool allowed) {
    g_windowSettingsAllowed = allowed;
}

plat::LRESULT MainWindowProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wParam,
                             plat::LPARAM lParam) {
    using namespace plat;
    switch (message) {
        case WM_KEYDOWN:
            Press(static_cast<int32_t>(wParam), ((lParam >> 30) & 1) != 0);
            return 0;
        case WM_KEYUP:
            Release(static_cast<int32_t>(wParam), true);
            return 0;
        case WM_LBUTTONDOWN:
            Press(INPUT_LEFT_CLICK);
            return 0;
        case WM_RBUTTONDOWN:
            Press(INPUT_RIGHT_CLICK);
            return 0;
        case WM_MBUTTONDOWN:
            return 0;
        case WM_LBUTTONUP:
            Release(INPUT_LEFT_CLICK, true);
            return 0;
        case WM_RBUTTONUP:
            Release(INPUT_RIGHT_CLICK, true);
            return 0;
        case WM_MBUTTONUP:
            Release(0, false);
            return 0;
        case WM_MOUSEMOVE:
            if (RQStage* s = Current()) {
                s->OnMouseMove();
            }
            if (RQStage* s = Current()) {
                if (wParam & MK_LBUTTON) {
                    g_InputControl.SetAutoRepeat(false);
                    s->OnInputPressed(INPUT_DRAG);
                } else {
                    s->OnInputReleased();
                }
            }
            return 0;
        case WM_MOUSEWHEEL:
            Press(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? INPUT_WHEEL_UP : INPUT_WHEEL_DOWN);
            return 0;
        case WM_STREAM_TICK:
            g_SysMain.ServiceBgmStream();
            return 0;
        case MM_MCINOTIFY:
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_KEYMENU) {
                return 1;
            }
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_DESTROY:
            if (g_windowSettingsAllowed && g_SceMain.IsDebugMode()) {
                RECT rect;
                if (GetWindowRect(hwnd, &rect)) {
                    WriteDebugWindowPosition(kMainWindowTag, rect.left, rect.top);
                }
            }
            g_SysMain.SetStageIndex(STAGE_QUIT);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
