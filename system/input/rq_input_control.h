// g_InputControl holds the one input code the screens act on, passes it through the key-repeat
// gate, and keeps the 850 hot-spot rectangles the screens' buttons are hit-tested in. The window
// procedure turns messages into codes for the current screen; the screens put the code in here
// and read it back through the gate.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win/win_user.h"

// A virtual-key code of a key press, or one of these.
enum InputCode : int32_t {
    INPUT_NONE = 0,
    INPUT_LEFT_CLICK = 1,
    INPUT_RIGHT_CLICK = 2,
    INPUT_CTRL = 17,  // passes the gate on every press: skipping while held
    INPUT_WHEEL_UP = 275,
    INPUT_WHEEL_DOWN = 276,  // also a zero delta
    INPUT_DRAG = 277,        // moved with the left button held; never gated
};

inline constexpr int kHotSpotCount = 850;

// The one-shot timer behind the gate. Start time 0 means idle.
class RQComTimer {
public:
    virtual ~RQComTimer() = default;
    void Start(int32_t id, uint32_t ms);
    // 0 idle or running for another id, 1 running for this id, 2 expired for this id. Every
    // answer but 1 leaves the timer idle, so a check for another id stops it.
    int Check(int32_t id);
    void Cancel(int32_t id);
    // Elapsed time is brought up to date only here.
    void Update();

private:
    uint32_t startTime_ = 0;
    uint32_t elapsed_ = 0;
    uint32_t duration_ = 0;
    int32_t id_ = 0;
};

struct HotSpot {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t enabled = 0;
    int32_t spare = 0;
};

class RQInputControl {
public:
    virtual ~RQInputControl() = default;

    void SetCode(int32_t code) { code_ = code; }
    // A first press and a press of another code pass; the same code again passes after 400 ms
    // and then every 150 ms; Ctrl always passes. A release (pressed false) cancels the timer.
    void GateRepeat(int32_t code, bool pressed);
    void UpdateRepeat();
    // The code, hidden (0) while another window is active.
    int32_t GetCode() const;
    bool HasCode() const;
    bool IsCode(int32_t code) const { return code_ == code; }
    // Only zeroes the code: the timer of a held key is cancelled by that key's own release, so
    // a screen that releases after acting cannot defeat the repeat delay.
    void ReleaseCode() { code_ = INPUT_NONE; }
    // Whether the press being handed to the screen is a key's auto-repeat rather than a fresh
    // press; the window procedure sets it for every press it passes on.
    void SetAutoRepeat(bool repeat) { autoRepeat_ = repeat; }
    bool IsAutoRepeat() const { return autoRepeat_; }

    // Indices outside 0-849 are ignored (the ids come from define data).
    void SetHotSpot(int index, int x, int y, int w, int h);
    void DisableHotSpot(int index);
    void ClearHotSpots();
    const HotSpot* GetHotSpot(int index) const;
    // The hot spot under the cursor, 256 and 257 first, else the lowest; -1 for none.
    int HitTest(plat::HWND window);
    bool HasCursorMoved(plat::HWND window) const;
    void ResetCursor() { cursorX_ = -1, cursorY_ = -1; }

    // Drops every keyboard and mouse message still waiting in the queue, leaving the others
    // (the music stream's ticks, a close request) in their order; a held code is let go as its
    // release would have: the next press is a first press.
    void DiscardWaitingInput();

    // Back to the state of a program start (tests).
    void Reset();

private:
    RQComTimer timer_;
    int32_t code_ = INPUT_NONE;
    bool autoRepeat_ = false;
    std::array<HotSpot, kHotSpotCount> hotSpots_{};
    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
};

extern RQInputControl g_InputControl;
