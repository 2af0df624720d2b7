// The message queue: posted messages (any thread) ahead of translated input, mouse moves
// merged as Windows merges them, and dispatch to the window's class procedure.
#include "platform/core/clock.h"
#include "platform/core/close_request.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

namespace {

void UpdateKeyState(WinSystem& sys, const InputEvent& event) {
    const bool down =
        event.type == InputEventType::KeyDown || event.type == InputEventType::ButtonDown;
    if (event.type == InputEventType::KeyDown || event.type == InputEventType::KeyUp) {
        const int vk = VirtualKeyFromEvent(event.scancode, event.keycode, event.mod);
        if (vk > 0 && vk < 256)
            sys.keyDown[static_cast<size_t>(vk)] = down;
    } else if (event.type == InputEventType::ButtonDown || event.type == InputEventType::ButtonUp) {
        // SDL numbers the buttons left 1, middle 2, right 3.
        static constexpr int kButtonKey[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
        if (event.button >= 1 && event.button <= 3) {
            sys.keyDown[static_cast<size_t>(kButtonKey[event.button])] = down;
        }
    }
}

}  // namespace

void WinSystem::QueueInput(const MSG& msg) {
    std::lock_guard<std::mutex> lock(queueLock);
    if (msg.message == WM_MOUSEMOVE && !input.empty() && input.back().message == WM_MOUSEMOVE) {
        input.back() = msg;
        return;
    }
    if (posted.size() + input.size() >= kMaxWaitingMessages)
        return;
    input.push_back(msg);
}

bool WinSystem::HandleEvent(const InputEvent& event) {
    UpdateKeyState(*this, event);
    if (event.type == InputEventType::Motion || event.type == InputEventType::ButtonDown ||
        event.type == InputEventType::ButtonUp) {
        // The event's window pixels become the desktop pointer, from the window's origin or, in
        // full screen, the display's. On a display this is not left to SDL's desktop pointer,
        // which only raw device events refresh: injected input (remote desktops, test drivers)
        // has none, and the pointer would stand still while the events move on.
        int ox = window.x;
        int oy = window.y;
        if (window.fullScreen && (Headless() || !SdlDisplayOrigin(&ox, &oy))) {
            ox = 0;
            oy = 0;
        }
        pointerX = ox + event.x;
        pointerY = oy + event.y;
        pointerFromEvents = true;
    }
    if (event.type == InputEventType::FocusGained)
        focused = liveHandle.load() != 0;
    if (event.type == InputEventType::FocusLost)
        focused = false;
    if (liveHandle.load() == 0)
        return false;
    std::optional<MSG> msg = TranslateInputEvent(event, WinCurrentLetterbox(window.handle));
    if (!msg)
        return false;
    msg->hwnd = window.handle;
    msg->time = timeGetTime();
    GetCursorPos(&msg->pt);
    QueueInput(*msg);
    return true;
}

BOOL WinInjectInput(const InputEvent& event) {
    return g_WinSystem.HandleEvent(event) ? TRUE : FALSE;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT filterMin, UINT filterMax, UINT removeMsg) {
    WinSystem& sys = g_WinSystem;
    if (msg == nullptr)
        return FALSE;
    if (!sys.Headless()) {
        SdlPumpEvents();
        PaintDirtyDialogs();
    }
    // A signal's close waits for the main window, and goes to it like the close box's.
    if (sys.liveHandle.load() != 0 && TakeCloseRequest())
        PostMessageA(sys.window.handle, WM_CLOSE, 0, 0);
    const bool all = filterMin == 0 && filterMax == 0;
    std::lock_guard<std::mutex> lock(sys.queueLock);
    for (std::deque<MSG>* source : {&sys.posted, &sys.input}) {
        for (auto it = source->begin(); it != source->end(); ++it) {
            if (!all && (it->message < filterMin || it->message > filterMax))
                continue;
            *msg = *it;
            if (removeMsg & PM_REMOVE)
                source->erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL ReleaseCapture() {
    return TRUE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    WinSystem& sys = g_WinSystem;
    if (msg != nullptr && IsDialogHandle(msg->hwnd))
        return DialogDispatch(*msg);
    if (msg == nullptr || !sys.IsLive(msg->hwnd))
        return 0;
    return sys.window.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinSystem& sys = g_WinSystem;
    // Only the main thread posts to dialogs; other threads post to the main window, which the
    // first test answers without looking at the dialogs.
    if (hwnd != nullptr && !sys.IsLive(hwnd) && !IsDialogHandle(hwnd))
        return FALSE;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    std::lock_guard<std::mutex> lock(sys.queueLock);
    if (sys.posted.size() + sys.input.size() >= kMaxWaitingMessages)
        return FALSE;
    sys.posted.push_back(msg);
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinSystem& sys = g_WinSystem;
    if (IsDialogHandle(hwnd))
        return DialogSend(hwnd, message, wParam, lParam);
    if (!sys.IsLive(hwnd))
        return 0;
    return sys.window.proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_F4))
                SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE)
                SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;  // includes WM_MOUSEHWHEEL, which the engine never handles
    }
}

}  // namespace plat
