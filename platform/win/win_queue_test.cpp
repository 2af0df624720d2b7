/*
 * Checks the window message queue from both ends. Hand-built input events go in through
 * WinInjectInput and other messages through PostMessageA; the tests then read them back with
 * PeekMessageA, or look after Pump at what the window procedure saw. What comes out is compared
 * with a fixed list, so both order and count matter. Everything passes through one global
 * WinSystem, so a message left waiting turns up in the next read.
 */
#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <thread>

#include "platform/win/testing/win_test_fixture.h"

namespace plat {
namespace {

using WinQueue = HeadlessWindowTest;

InputEvent Move(int x, int y) {
    InputEvent e;
    e.type = InputEventType::Motion;
    e.x = x;
    e.y = y;
    return e;
}

// The buttons mask is the state after the event, as SDL gives it, so a release of the only held
// button carries 0. The position stays 0, 0.
InputEvent Click(bool down) {
    InputEvent e;
    e.type = down ? InputEventType::ButtonDown : InputEventType::ButtonUp;
    e.button = SDL_BUTTON_LEFT;
    e.buttons = down ? SDL_BUTTON_LMASK : 0;
    return e;
}

InputEvent KeyEvent(InputEventType type, int32_t scancode, int32_t keycode, uint16_t mod = 0) {
    InputEvent e;
    e.type = type;
    e.scancode = scancode;
    e.keycode = keycode;
    e.mod = mod;
    return e;
}

// Empties both queues, posted messages first, and keeps only the message numbers. The 0, 0 range
// means no filter, and PM_REMOVE is what lets the loop end.
std::vector<UINT> Drain() {
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        out.push_back(msg.message);
    return out;
}

TEST_F(WinQueue, MovesMergeOnlyIntoAPendingMove) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    // Moves at x 10, 11 and 12: each one overwrites the move waiting at the back of the input
    // queue, so a single message remains.
    for (int i = 0; i < 3; ++i)
        WinInjectInput(Move(10 + i, 20));
    MSG msg;
    // Looks without removing, so that Drain below can still count the message.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GET_X_LPARAM(msg.lParam), 12);  // the newest position wins
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_MOUSEMOVE}));

    WinInjectInput(Move(1, 1));
    // QueueInput compares only with the last waiting input, so the press keeps the two moves apart
    // and each stays on its own side of the click.
    WinInjectInput(Click(true));
    WinInjectInput(Move(2, 2));
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE}));
}

TEST_F(WinQueue, PostedMessagesComeBeforeInput) {
    HWND hwnd = MakeWindow();
    WinInjectInput(Click(true));
    // Posted after the click, yet read first, because PeekMessageA searches the whole posted queue
    // before the input queue.
    PostMessageA(hwnd, WM_APP + 1, 7, 0);
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_APP + 1, WM_LBUTTONDOWN}));
}

TEST_F(WinQueue, PeekWithoutRemoveLeavesTheMessage) {
    HWND hwnd = MakeWindow();
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostMessageA(hwnd, WM_APP, 0, 0);
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WinQueue, ARangeTakesOnlyItsMessagesFromBothQueues) {
    HWND hwnd = MakeWindow();
    PostMessageA(hwnd, WM_APP + 3, 0, 0);
    PostMessageA(hwnd, WM_KEYDOWN, 0x41, 0);  // posted input counts as input too
    WinInjectInput(Click(true));
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    WinInjectInput(KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_A, SDLK_a));
    MSG msg;
    std::vector<UINT> taken;
    // The key range is asked first in each round, so the mouse range is tried only once no key
    // message is left. That yields the posted key, then the injected A, then the click, although
    // the click was injected before the A.
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        taken.push_back(msg.message);
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_LBUTTONDOWN}));
    // A peek without removal inside a range leaves the message where it was.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_APP + 3, WM_CLOSE}));
}

TEST_F(WinQueue, PostsFromFourThreadsArriveOnceAndInOrder) {
    HWND hwnd = MakeWindow();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The handle and t are captured by value, because t changes while the threads already run.
        // wParam names the sender and lParam its running number.
        threads.emplace_back([hwnd, t] {
            for (int i = 0; i < 1000; ++i)
                EXPECT_TRUE(PostMessageA(hwnd, WM_APP, static_cast<WPARAM>(t), i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<LPARAM> next(4, 0);
    MSG msg;
    int total = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ASSERT_LT(msg.wParam, 4u);
        // Threads may interleave freely, but each sender's numbers must arrive as 0, 1, 2 and so
        // on; a lost, doubled or swapped message breaks the match. The assertion above keeps the
        // index inside the vector.
        EXPECT_EQ(msg.lParam, next[msg.wParam]++);
        ++total;
    }
    EXPECT_EQ(total, 4000);
}

TEST_F(WinQueue, PostFailsWhenFullOrDead) {
    HWND hwnd = MakeWindow();
    // Fills the queue to its limit, which counts posted and input messages together, so the one
    // after these is refused.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostMessageA(hwnd, WM_APP, 0, i));
    EXPECT_FALSE(PostMessageA(hwnd, WM_APP, 0, 0));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(PostMessageA(hwnd, WM_APP, 0, 0));
    // Emptied first, so the refusal below can only come from the dead handle and not from a full
    // queue.
    Drain();
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessageA(hwnd, WM_APP, 0, 0));
}

// The engine's window procedure relies on each of these input and pacing rules.
TEST_F(WinQueue, InputRulesTheEngineRelyOn) {
    struct Case {
        const char* what;
        std::vector<InputEvent> events;
        std::vector<UINT> dispatched;  // what the window procedure sees, in order
    };
    InputEvent repeat = KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_RETURN, SDLK_RETURN);
    repeat.repeat = true;
    InputEvent sideways;
    sideways.type = InputEventType::Wheel;
    sideways.wheelX = 1;
    // The same press is used twice in its case; the second must arrive as another WM_LBUTTONDOWN.
    InputEvent dbl = Click(true);
    const Case cases[] = {
        {"repeats are presses",
         {KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_RETURN, SDLK_RETURN), repeat, repeat},
         {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN}},
        {"Alt and F10 never reach the screens as keys",
         {KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT),
          KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_F10, SDLK_F10)},
         {WM_SYSKEYDOWN, WM_SYSKEYDOWN}},
        {"a sideways swipe is no wheel turn", {sideways}, {WM_MOUSEHWHEEL}},
        {"no double-click",
         {dbl, Click(false), dbl, Click(false)},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"Alt+F4 closes",
         {KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT)},
         {WM_SYSKEYDOWN, WM_CLOSE, WM_DESTROY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is shared by the cases, so each starts from an empty one.
        SeenMessages().clear();
        HWND hwnd = MakeWindow();
        for (const InputEvent& e : c.events)
            WinInjectInput(e);
        Pump();
        std::vector<UINT> seen;
        for (const SeenMessage& m : SeenMessages())
            seen.push_back(m.message);
        EXPECT_EQ(seen, c.dispatched);
        // Comes after the comparison, so that the WM_DESTROY it causes is not counted. In the
        // Alt+F4 case the window is already gone.
        DestroyWindow(hwnd);
        WinResetForTests();
    }
}

TEST_F(WinQueue, CloseRequestDestroysTheWindowOnce) {
    HWND hwnd = MakeWindow();
    InputEvent close;
    close.type = InputEventType::CloseRequest;
    WinInjectInput(close);
    PostMessageA(hwnd, WM_APP, 0, 0);
    Pump();
    std::vector<UINT> seen;
    for (const SeenMessage& m : SeenMessages())
        seen.push_back(m.message);
    // The posted message went first; after WM_DESTROY nothing else reaches the procedure.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_APP, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    // A message still naming the destroyed window: DispatchMessageA finds the handle no longer
    // live and returns 0 without calling the procedure, so the record stays at three.
    MSG stale{hwnd, WM_APP, 0, 0, 0, {}};
    EXPECT_EQ(DispatchMessageA(&stale), 0);
    EXPECT_EQ(SeenMessages().size(), 3u);
}

TEST_F(WinQueue, KeyStateFollowsInput) {
    MakeWindow();
    WinInjectInput(KeyEvent(InputEventType::KeyDown, SDL_SCANCODE_LCTRL, SDLK_LCTRL));
    // The high bit means the key is down now. HandleEvent sets the state at injection, so no
    // message has to be read first.
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    WinInjectInput(Click(true));
    EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    WinInjectInput(KeyEvent(InputEventType::KeyUp, SDL_SCANCODE_LCTRL, SDLK_LCTRL));
    WinInjectInput(Click(false));
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
}

}  // namespace
}  // namespace plat
