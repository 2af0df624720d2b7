// An input event in SDL's shape, and its translation into a window message. The SDL back end
// fills one from each SDL_Event; tests build them by hand and feed them through the same
// translation (WinInjectInput), so scripted input and real input cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win/win_user.h"

namespace plat {

enum class InputEventType : uint8_t {
    None,
    KeyDown,
    KeyUp,
    ButtonDown,
    ButtonUp,
    Motion,
    Wheel,
    CloseRequest,  // the window's close button
    Quit,          // SDL_QUIT
    FocusGained,
    FocusLost,
    Other,
};

// Field meanings and numbering follow SDL: scancode is an SDL_Scancode, keycode an SDL_Keycode
// (the layout's letter), mod the SDL_Keymod bits, button 1 left / 2 middle / 3 right, buttons
// the SDL button mask after the event, x and y window pixels.
struct InputEvent {
    InputEventType type = InputEventType::None;
    int32_t scancode = 0;
    int32_t keycode = 0;
    uint16_t mod = 0;
    bool repeat = false;
    uint8_t button = 0;
    uint32_t buttons = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheelX = 0;
    int32_t wheelY = 0;
    bool flipped = false;
};

// Where the 1280x720 picture lies inside the window, in window pixels. In a window it is the
// whole client area; in full screen it is the letterboxed, scaled rectangle on the desktop.
struct Letterbox {
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 720;
};

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 720;

// The largest 16:9 rectangle centred on the desktop.
Letterbox ComputeLetterbox(int desktopWidth, int desktopHeight);
// Window pixel to client pixel, rounding down; results may lie outside 1280x720.
POINT WindowToClient(const Letterbox& box, int x, int y);

// Windows' virtual-key code of a key, or 0 for keys that give no message.
int VirtualKeyFromEvent(int32_t scancode, int32_t keycode, uint16_t mod);
// A key event (scancode only) that VirtualKeyFromEvent turns into the virtual key; type None
// when no key gives it. Scripted input names keys by their virtual key this way.
InputEvent KeyEventForVirtualKey(int vk, bool down);

// The message an event becomes (hwnd left null), or nothing. Pure: depends only on its inputs.
std::optional<MSG> TranslateInputEvent(const InputEvent& event, const Letterbox& box);

}  // namespace plat
