/*
 * Filters input codes by time and finds the hot spot under the cursor. A code stored by SetCode is
 * kept or wiped when UpdateRepeat sends it through GateRepeat, which asks the single timer whether
 * that code may pass again; the caller then reads what is left. The hot spots work apart from
 * this: HitTest searches the table and remembers the cursor position that HasCursorMoved compares
 * with.
 */
#include "system/input/rq_input_control.h"

#include "platform/core/clock.h"
#include "system/main/rq_sys_main.h"

RQInputControl g_InputControl;

void RQComTimer::Start(int32_t id, uint32_t ms) {
    startTime_ = plat::timeGetTime();
    elapsed_ = 0;
    duration_ = ms;
    id_ = id;
}

int RQComTimer::Check(int32_t id) {
    if (startTime_ == 0 || id_ != id) {
        startTime_ = 0;
        return 0;
    }
    if (elapsed_ < duration_) {
        return 1;
    }
    startTime_ = 0;
    return 2;
}

void RQComTimer::Cancel(int32_t id) {
    if (id_ == id) {
        startTime_ = 0;
    }
}

void RQComTimer::Update() {
    if (startTime_ != 0) {
        // Unsigned subtraction stays right when the clock wraps past zero: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        elapsed_ = plat::timeGetTime() - startTime_;
    }
}

void RQInputControl::GateRepeat(int32_t code, bool pressed) {
    if (!pressed) {
        timer_.Cancel(code);
        return;
    }
    switch (timer_.Check(code)) {
        case 0:
            timer_.Start(code, 400);
            code_ = code;
            break;
        case 1:
            // The press came too soon, so the code is wiped and the caller finds nothing to act
            // on; the timer runs on unchanged.
            code_ = code == INPUT_CTRL ? code : INPUT_NONE;
            break;
        default:
            timer_.Start(code, 150);
            code_ = code;
            break;
    }
}

void RQInputControl::UpdateRepeat() {
    timer_.Update();
    // INPUT_NONE must not reach the gate: a check for another id stops the timer, and a held key
    // would then pass as a first press.
    if (code_ != INPUT_NONE && code_ != INPUT_DRAG) {
        GateRepeat(code_, true);
    }
}

int32_t RQInputControl::GetCode() const {
    const plat::HWND main = g_SysMain.GetWindowHandle();
    // The null test is needed because GetActiveWindow can give null too, which would match a
    // handle not yet set.
    return (main != nullptr && plat::GetActiveWindow() == main) ? code_ : INPUT_NONE;
}

bool RQInputControl::HasCode() const {
    return GetCode() != INPUT_NONE;
}

void RQInputControl::SetHotSpot(int index, int x, int y, int w, int h) {
    if (index < 0 || index >= kHotSpotCount) {
        return;
    }
    hotSpots_[index] = HotSpot{x, y, w, h, 1, 0};
}

void RQInputControl::DisableHotSpot(int index) {
    if (index >= 0 && index < kHotSpotCount) {
        hotSpots_[index].enabled = 0;
    }
}

void RQInputControl::ClearHotSpots() {
    for (HotSpot& spot : hotSpots_) {
        spot.enabled = 0;
    }
}

const HotSpot* RQInputControl::GetHotSpot(int index) const {
    return (index >= 0 && index < kHotSpotCount) ? &hotSpots_[index] : nullptr;
}

namespace {

bool Holds(const HotSpot& s, int px, int py) {
    // Left and top edges belong, right and bottom do not: x 350 with width 100 holds 350 to 449,
    // so spots that merely touch never both match.
    return s.enabled == 1 && s.x <= px && px < s.x + s.width && s.y <= py && py < s.y + s.height;
}

plat::POINT ClientCursor(plat::HWND window) {
    plat::POINT p;
    plat::GetCursorPos(&p);
    plat::ScreenToClient(window, &p);
    return p;
}

}  // namespace

int RQInputControl::HitTest(plat::HWND window) {
    const plat::POINT p = ClientCursor(window);
    cursorX_ = p.x;
    cursorY_ = p.y;
    for (int first : {256, 257}) {
        if (Holds(hotSpots_[first], p.x, p.y)) {
            return first;
        }
    }
    for (int i = 0; i < kHotSpotCount; ++i) {
        if (Holds(hotSpots_[i], p.x, p.y)) {
            return i;
        }
    }
    return -1;
}

bool RQInputControl::HasCursorMoved(plat::HWND window) const {
    const plat::POINT p = ClientCursor(window);
    return p.x != cursorX_ || p.y != cursorY_;
}

void RQInputControl::Reset() {
    timer_ = RQComTimer{};
    code_ = INPUT_NONE;
    autoRepeat_ = false;
    hotSpots_.fill(HotSpot{});
    cursorX_ = 0;
    cursorY_ = 0;
}

void RQInputControl::DiscardWaitingInput() {
    plat::MSG msg;
    while (
        plat::PeekMessageA(&msg, nullptr, plat::WM_KEYFIRST, plat::WM_KEYLAST, plat::PM_REMOVE)) {
    }
    while (plat::PeekMessageA(&msg, nullptr, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST,
                              plat::PM_REMOVE)) {
    }
    // The dropped messages may include the button-up that would have ended a capture.
    plat::ReleaseCapture();
    // The releases went with the queue, so no key or button counts as held any more.
    timer_ = RQComTimer{};
    ReleaseCode();
}
