/*
 * Checks the translation from input events to window messages, and the letterbox mapping beneath
 * it, without opening a window or queue. The key and mouse tests run tables of events through
 * TranslateInputEvent with a default Letterbox and compare the message and its parameters. The
 * last test computes real boxes for several desktop sizes and probes their edges with
 * WindowToClient. In the tables a message of 0 means that the event must produce nothing.
 */
#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include "platform/win/win_input_event.h"

namespace plat {
namespace {

// Sets just the fields that key translation reads; the others keep the defaults of InputEvent.
InputEvent Key(InputEventType type, int32_t scancode, int32_t keycode, uint16_t mod = 0,
               bool repeat = false) {
    InputEvent e;
    e.type = type;
    e.scancode = scancode;
    e.keycode = keycode;
    e.mod = mod;
    e.repeat = repeat;
    return e;
}

TEST(WinTranslate, KeysGiveWindowsCodesAndSystemMessages) {
    struct Case {
        InputEvent event;
        UINT message;  // 0: no message
        int vk;
    };
    // Expected codes are mostly written as decimal numbers, so a wrong VK_ constant would fail
    // too. Keypad 7 appears twice: 103 (0x60 + 7) with NumLock, 36 (VK_HOME) without. Left Alt is
    // released with no modifier set and must still be a system message.
    const Case cases[] = {
        {Key(InputEventType::KeyDown, SDL_SCANCODE_RETURN, SDLK_RETURN), WM_KEYDOWN, 13},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), WM_KEYDOWN, 13},
        {Key(InputEventType::KeyUp, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), WM_KEYUP, 27},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), WM_KEYDOWN, 8},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), WM_KEYDOWN, 16},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_LCTRL, SDLK_LCTRL), WM_KEYDOWN, 17},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), WM_KEYDOWN, 34},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_DOWN, SDLK_DOWN), WM_KEYDOWN, 40},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_DELETE, SDLK_DELETE), WM_KEYDOWN, 46},
        // Digit row by scan code (an AZERTY '&' key is still 1); letters by the layout's letter.
        {Key(InputEventType::KeyDown, SDL_SCANCODE_1, SDLK_AMPERSAND), WM_KEYDOWN, '1'},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_0, SDLK_0), WM_KEYDOWN, '0'},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_Q, SDLK_a), WM_KEYDOWN, 'A'},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_W, SDLK_LESS), WM_KEYDOWN, 'W'},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM), WM_KEYDOWN, 103},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_7, SDLK_HOME), WM_KEYDOWN, 36},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM), WM_KEYDOWN,
         110},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), WM_KEYDOWN, 109},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE), WM_KEYDOWN, 111},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_F12, SDLK_F12), WM_KEYDOWN, 123},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_F10, SDLK_F10), WM_SYSKEYDOWN, 121},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), WM_SYSKEYDOWN, 18},
        {Key(InputEventType::KeyUp, SDL_SCANCODE_LALT, SDLK_LALT), WM_SYSKEYUP, 18},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT), WM_SYSKEYDOWN, 115},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_F13, SDLK_F13), 0, 0},
        {Key(InputEventType::KeyDown, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<MSG> msg = TranslateInputEvent(c.event, Letterbox{});
        // Prints the scancode with a failure. Rows that share a key, such as the two for keypad 7,
        // print the same number.
        SCOPED_TRACE(c.event.scancode);
        if (c.message == 0) {
            EXPECT_FALSE(msg.has_value());
            continue;
        }
        // Must be an ASSERT: the lines below dereference the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(msg.has_value());
        EXPECT_EQ(msg->message, c.message);
        EXPECT_EQ(msg->wParam, static_cast<WPARAM>(c.vk));
    }
}

// A held key must keep sending WM_KEYDOWN, with bit 30 as the one mark that tells a repeat from
// the first press.
TEST(WinTranslate, RepeatSetsBit30AndRepeatsStayPresses) {
    auto first =
        TranslateInputEvent(Key(InputEventType::KeyDown, SDL_SCANCODE_UP, SDLK_UP), Letterbox{});
    auto again = TranslateInputEvent(
        Key(InputEventType::KeyDown, SDL_SCANCODE_UP, SDLK_UP, 0, true), Letterbox{});
    ASSERT_TRUE(first && again);
    EXPECT_EQ(again->message, WM_KEYDOWN);
    EXPECT_EQ(first->lParam & (1 << 30), 0);
    EXPECT_NE(again->lParam & (1 << 30), 0);
}

TEST(WinTranslate, MouseButtonsMovesAndWheel) {
    InputEvent e;
    struct Case {
        InputEventType type;
        uint8_t button;
        uint32_t buttons;
        int wheelX, wheelY;
        bool flipped;
        UINT message;
        WPARAM wParam;
    };
    // The buttons column is the state that goes with the event, so the left release carries 0 and
    // expects an empty wParam. Wheel deltas sit in the high word as 16-bit two's complement:
    // 0xFF88 is -120, one step back, and 0xFF10 is -240, two steps.
    const Case cases[] = {
        {InputEventType::ButtonDown, SDL_BUTTON_LEFT, SDL_BUTTON_LMASK, 0, 0, false, WM_LBUTTONDOWN,
         MK_LBUTTON},
        {InputEventType::ButtonUp, SDL_BUTTON_LEFT, 0, 0, 0, false, WM_LBUTTONUP, 0},
        {InputEventType::ButtonDown, SDL_BUTTON_RIGHT, SDL_BUTTON_RMASK, 0, 0, false,
         WM_RBUTTONDOWN, MK_RBUTTON},
        {InputEventType::ButtonDown, SDL_BUTTON_MIDDLE, SDL_BUTTON_MMASK, 0, 0, false,
         WM_MBUTTONDOWN, MK_MBUTTON},
        {InputEventType::ButtonDown, SDL_BUTTON_X1, 0, 0, 0, false, 0, 0},
        {InputEventType::Motion, 0, SDL_BUTTON_LMASK, 0, 0, false, WM_MOUSEMOVE, MK_LBUTTON},
        {InputEventType::Wheel, 0, 0, 0, 1, false, WM_MOUSEWHEEL, WPARAM{120} << 16},
        {InputEventType::Wheel, 0, 0, 0, 1, true, WM_MOUSEWHEEL, WPARAM{0xFF88} << 16},
        {InputEventType::Wheel, 0, 0, 0, -2, false, WM_MOUSEWHEEL, WPARAM{0xFF10} << 16},
        // A sideways swipe is never a vertical wheel turn.
        {InputEventType::Wheel, 0, 0, -1, 0, false, WM_MOUSEHWHEEL, WPARAM{0xFF88} << 16},
        {InputEventType::CloseRequest, 0, 0, 0, 0, false, WM_CLOSE, 0},
        {InputEventType::Quit, 0, 0, 0, 0, false, WM_CLOSE, 0},
        {InputEventType::FocusLost, 0, 0, 0, 0, false, 0, 0},
        {InputEventType::Other, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts each row from a fresh event so that no field leaks over from the previous one.
        e = InputEvent{};
        e.type = c.type;
        e.button = c.button;
        e.buttons = c.buttons;
        e.wheelX = c.wheelX;
        e.wheelY = c.wheelY;
        e.flipped = c.flipped;
        // The default Letterbox has to map this point onto itself, since the same 100 and 50 are
        // expected back from lParam.
        e.x = 100;
        e.y = 50;
        std::optional<MSG> msg = TranslateInputEvent(e, Letterbox{});
        SCOPED_TRACE(static_cast<int>(c.type));
        if (c.message == 0) {
            EXPECT_FALSE(msg.has_value());
            continue;
        }
        ASSERT_TRUE(msg.has_value());
        EXPECT_EQ(msg->message, c.message);
        EXPECT_EQ(msg->wParam, c.wParam);
        if (c.type == InputEventType::ButtonDown || c.type == InputEventType::Motion) {
            EXPECT_EQ(GET_X_LPARAM(msg->lParam), 100);
            EXPECT_EQ(GET_Y_LPARAM(msg->lParam), 50);
        }
    }
}

TEST(WinTranslate, LetterboxMapsCornersInsideAndBarsOutside) {
    struct Case {
        int desktopW, desktopH;
        Letterbox expected;
    };
    // Covers an exact fit, bars above and below, bars left and right, and a desktop of the
    // client's own size.
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1200, {0, 60, 1920, 1080}},
        {2560, 1080, {320, 0, 1920, 1080}},
        {1280, 720, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        const Letterbox box = ComputeLetterbox(c.desktopW, c.desktopH);
        // Joins both sizes into one readable number, for example 19201200 for 1920x1200; this
        // works while heights stay below 10000.
        SCOPED_TRACE(c.desktopW * 10000 + c.desktopH);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
        const POINT topLeft = WindowToClient(box, box.x, box.y);
        // The box's far edge is exclusive, hence the - 1. In a box 1920 wide the last pixel gives
        // 1919 * 1280 / 1920, which rounds down to 1279.
        const POINT bottomRight =
            WindowToClient(box, box.x + box.width - 1, box.y + box.height - 1);
        EXPECT_EQ(topLeft.x, 0);
        EXPECT_EQ(topLeft.y, 0);
        EXPECT_EQ(bottomRight.x, 1279);
        EXPECT_EQ(bottomRight.y, 719);
        // One pixel into the left bar is -1280 / 1920, which must round down to -1; truncated to
        // 0, it would count as inside the client area. Desktops without side bars have no such
        // pixel to test.
        if (box.x > 0) {
            EXPECT_LT(WindowToClient(box, box.x - 1, box.y).x, 0);
        }
        if (box.y > 0) {
            EXPECT_LT(WindowToClient(box, box.x, box.y - 1).y, 0);
            // The first row below the box must already be past the client area: 1080 * 720 / 1080
            // is exactly 720.
            EXPECT_GE(WindowToClient(box, box.x, box.y + box.height).y, 720);
        }
    }
    // A move over a bar is not over the client area.
    InputEvent motion;
    motion.type = InputEventType::Motion;
    motion.x = 10;
    motion.y = 500;
    // The box starts at x 320, so x 10 maps to -207, while y 500 maps to 333 and is in range. The
    // horizontal position alone causes the drop.
    EXPECT_FALSE(TranslateInputEvent(motion, ComputeLetterbox(2560, 1080)).has_value());
}

}  // namespace
}  // namespace plat
