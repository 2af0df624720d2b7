// SDL-shaped events to window messages. Kept free of any state so that tests can check the
// whole table, and scripted input takes exactly the path that real input takes.
#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <algorithm>

#include "platform/win/win_input_event.h"

namespace plat {

namespace {

// Rounds the quotient down, where plain division would truncate toward zero. With a box starting
// at x 320 and 1920 wide, pixel 319 gives -1280 / 1920: truncation yields 0, a point inside the
// client area, while this yields -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Returns -1 for a scancode outside the table and 0 for keypad 5 with NumLock off, which has no
// navigation key.
int KeypadKey(int32_t scancode, bool numLock) {
    // Digits with NumLock on, the navigation keys printed under them with it off.
    struct Pad {
        int32_t scancode;
        int digit;
        int navigation;
    };
    static constexpr Pad kPad[] = {
        {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, VK_INSERT},
        {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
        {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
        {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
        {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
        {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0},
        {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
        {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
        {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
        {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
    };
    for (const Pad& pad : kPad) {
        if (pad.scancode == scancode)
            return numLock ? pad.digit : pad.navigation;
    }
    return -1;
}

// The bits are mapped one by one because the layouts differ: SDL's right-button mask is 4 and its
// middle mask 2, against 2 and 16 for MK_RBUTTON and MK_MBUTTON.
WPARAM MouseKeyBits(const InputEvent& event) {
    WPARAM bits = 0;
    if (event.buttons & SDL_BUTTON_LMASK)
        bits |= MK_LBUTTON;
    if (event.buttons & SDL_BUTTON_RMASK)
        bits |= MK_RBUTTON;
    if (event.buttons & SDL_BUTTON_MMASK)
        bits |= MK_MBUTTON;
    if (event.mod & KMOD_SHIFT)
        bits |= MK_SHIFT;
    if (event.mod & KMOD_CTRL)
        bits |= MK_CONTROL;
    return bits;
}

// Clamps before packing because MAKELPARAM keeps only 16 bits of each coordinate; an x of 40000
// would otherwise read back as -25536. Points over the bars are kept, with coordinates outside the
// client area.
LPARAM PointParam(const Letterbox& box, int x, int y) {
    POINT p = WindowToClient(box, x, y);
    return MAKELPARAM(std::clamp<LONG>(p.x, -32768, 32767), std::clamp<LONG>(p.y, -32768, 32767));
}

}  // namespace

// Fits the largest box of the client's shape into the desktop and centres it. A size of zero or
// less returns the default box.
Letterbox ComputeLetterbox(int desktopWidth, int desktopHeight) {
    Letterbox box;
    if (desktopWidth <= 0 || desktopHeight <= 0)
        return box;
    const int64_t w = desktopWidth;
    const int64_t h = desktopHeight;
    // Cross-multiplying compares the two shapes without rounding. 1920x1200 is the taller one, so
    // it keeps its width and gets height 1080 with y 60; 2560x1080 is wider and gets width 1920
    // with x 320.
    if (w * kClientHeight <= h * kClientWidth) {
        box.width = desktopWidth;
        box.height = static_cast<int>(w * kClientHeight / kClientWidth);
    } else {
        box.height = desktopHeight;
        box.width = static_cast<int>(h * kClientWidth / kClientHeight);
    }
    box.x = (desktopWidth - box.width) / 2;
    box.y = (desktopHeight - box.height) / 2;
    return box;
}

POINT WindowToClient(const Letterbox& box, int x, int y) {
    POINT p;
    // Guards the divisions below: ComputeLetterbox can round a side down to 0, as for a 1x1
    // desktop, where 720 / 1280 gives height 0.
    if (box.width <= 0 || box.height <= 0)
        return p;
    p.x = static_cast<LONG>(FloorDiv(int64_t{x - box.x} * kClientWidth, box.width));
    p.y = static_cast<LONG>(FloorDiv(int64_t{y - box.y} * kClientHeight, box.height));
    return p;
}

// Letters follow the keyboard layout, so the keycode is tested first; everything else goes by the
// key's position. Returns 0 when the key has no virtual key.
int VirtualKeyFromEvent(int32_t scancode, int32_t keycode, uint16_t mod) {
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return 'A' + (keycode - SDLK_a);
    switch (scancode) {
        case SDL_SCANCODE_BACKSPACE:
            return VK_BACK;
        case SDL_SCANCODE_TAB:
            return VK_TAB;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return VK_RETURN;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            return VK_SHIFT;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            return VK_CONTROL;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            return VK_MENU;
        case SDL_SCANCODE_ESCAPE:
            return VK_ESCAPE;
        case SDL_SCANCODE_SPACE:
            return VK_SPACE;
        case SDL_SCANCODE_PAGEUP:
            return VK_PRIOR;
        case SDL_SCANCODE_PAGEDOWN:
            return VK_NEXT;
        case SDL_SCANCODE_END:
            return VK_END;
        case SDL_SCANCODE_HOME:
            return VK_HOME;
        case SDL_SCANCODE_LEFT:
            return VK_LEFT;
        case SDL_SCANCODE_UP:
            return VK_UP;
        case SDL_SCANCODE_RIGHT:
            return VK_RIGHT;
        case SDL_SCANCODE_DOWN:
            return VK_DOWN;
        case SDL_SCANCODE_INSERT:
            return VK_INSERT;
        case SDL_SCANCODE_DELETE:
            return VK_DELETE;
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDL_SCANCODE_KP_PLUS:
            return VK_ADD;
        case SDL_SCANCODE_KP_MINUS:
            return VK_SUBTRACT;
        case SDL_SCANCODE_KP_DIVIDE:
            return VK_DIVIDE;
        default:
            break;
    }
    // SDL numbers the digit row 1 to 9 and then 0, so '0' needs its own case above and cannot join
    // this range.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return '1' + (scancode - SDL_SCANCODE_1);
    }
    // Reached for a letter position whose keycode is not a Latin letter, including the keycode 0
    // that KeyEventForVirtualKey passes.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return 'A' + (scancode - SDL_SCANCODE_A);
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    }
    const int pad = KeypadKey(scancode, (mod & KMOD_NUM) != 0);
    // Folds both "not a keypad key" (-1) and "no meaning now" (0) into the single "no key" result.
    return pad > 0 ? pad : 0;
}

// Inverts VirtualKeyFromEvent by searching upward, so the lowest scancode wins: VK_SHIFT gives the
// left Shift. The search runs with NumLock off, so the keypad digits and VK_DECIMAL are not found
// and the event comes back in its default state.
InputEvent KeyEventForVirtualKey(int vk, bool down) {
    InputEvent event;
    for (int32_t scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (VirtualKeyFromEvent(scancode, 0, 0) == vk) {
            event.type = down ? InputEventType::KeyDown : InputEventType::KeyUp;
            event.scancode = scancode;
            return event;
        }
    }
    return event;
}

std::optional<MSG> TranslateInputEvent(const InputEvent& event, const Letterbox& box) {
    // Only message, wParam and lParam are filled in here; hwnd and time stay zero.
    MSG msg;
    switch (event.type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp: {
            const int vk = VirtualKeyFromEvent(event.scancode, event.keycode, event.mod);
            if (vk == 0)
                return std::nullopt;
            const bool down = event.type == InputEventType::KeyDown;
            const bool alt = (event.mod & KMOD_ALT) != 0;
            // The Alt key is tested by its code as well, because its own release can arrive with
            // the modifier already cleared.
            const bool system = vk == VK_MENU || vk == VK_F10 || alt;
            msg.message =
                down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            msg.wParam = static_cast<WPARAM>(vk);
            // Packs a repeat count of 1, the low byte of SDL's scancode, and the flags: 29 Alt
            // held, 30 key was already down, 31 release. Releasing Escape (scancode 41) gives
            // 0xC0290001.
            uint32_t bits = 1u | ((static_cast<uint32_t>(event.scancode) & 0xFF) << 16);
            if (alt)
                bits |= 1u << 29;
            if (!down || event.repeat)
                bits |= 1u << 30;
            if (!down)
                bits |= 1u << 31;
            msg.lParam = static_cast<LPARAM>(static_cast<int32_t>(bits));
            return msg;
        }
        case InputEventType::ButtonDown:
        case InputEventType::ButtonUp: {
            const bool down = event.type == InputEventType::ButtonDown;
            switch (event.button) {
                case SDL_BUTTON_LEFT:
                    msg.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    break;
                case SDL_BUTTON_RIGHT:
                    msg.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                    break;
                case SDL_BUTTON_MIDDLE:
                    msg.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                    break;
                default:
                    return std::nullopt;
            }
            msg.wParam = MouseKeyBits(event);
            msg.lParam = PointParam(box, event.x, event.y);
            return msg;
        }
        case InputEventType::Motion: {
            const POINT p = WindowToClient(box, event.x, event.y);
            // Unlike buttons and the wheel, a move over the bars is dropped. What passes lies
            // within the client area, so it needs no clamping.
            if (p.x < 0 || p.y < 0 || p.x >= kClientWidth || p.y >= kClientHeight)
                return std::nullopt;
            msg.message = WM_MOUSEMOVE;
            msg.wParam = MouseKeyBits(event);
            msg.lParam = MAKELPARAM(p.x, p.y);
            return msg;
        }
        case InputEventType::Wheel: {
            const int sign = event.flipped ? -1 : 1;
            // Vertical movement wins when both axes are set, and the message chosen below follows
            // the same test.
            const int steps = (event.wheelY != 0 ? event.wheelY : event.wheelX) * sign;
            // The delta travels in 16 bits, so anything beyond 273 steps is capped.
            const int delta = std::clamp(steps * WHEEL_DELTA, -32768, 32767);
            msg.message = event.wheelY != 0 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
            // Narrowing to 16 bits first keeps the sign of a negative delta from spreading over
            // the higher bits: -120 becomes 0xFF88.
            msg.wParam =
                (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | MouseKeyBits(event);
            msg.lParam = PointParam(box, event.x, event.y);
            return msg;
        }
        case InputEventType::CloseRequest:
        case InputEventType::Quit:
            msg.message = WM_CLOSE;
            return msg;
        default:
            return std::nullopt;
    }
}

}  // namespace plat
