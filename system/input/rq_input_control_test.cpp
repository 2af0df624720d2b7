/*
 * Drives the repeat gate, its timer and the hot-spot table without real input or waiting. The
 * clock is set by hand, and the window and pointer come from the headless platform. RunGate plays
 * timed presses and releases through a local RQInputControl and returns the times that passed; the
 * other tests call the classes directly. GetCode asks the global g_SysMain for the main window, so
 * MakeWindow stores its handle there and TearDown clears it.
 */
#include "system/input/rq_input_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "platform/win/win_control.h"
#include "system/main/rq_sys_main.h"

namespace {

// Must not be 0: a timer started at time 0 counts as idle.
constexpr uint32_t kBase = 10000;

struct Event {
    uint32_t at;
    int32_t code;
    bool press = true;  // false: the key's or button's own release
};

struct GateCase {
    const char* name;
    std::vector<Event> events;
    bool releaseAfterPass;  // the screen releases the code after acting
    std::vector<uint32_t> passes;
};

// Presses with no release between them, as a held key gives; last is included, so steps of 50 up
// to 1000 make 21 events.
std::vector<Event> Every(int32_t code, uint32_t step, uint32_t last) {
    std::vector<Event> events;
    for (uint32_t t = 0; t <= last; t += step) {
        events.push_back({t, code});
    }
    return events;
}

std::vector<uint32_t> RunGate(const GateCase& c) {
    RQInputControl input;
    std::vector<uint32_t> passes;
    for (const Event& e : c.events) {
        plat::SetManualClock(kBase + e.at);
        if (!e.press) {
            // A release cancels the timer of its code, so the next press passes at once however
            // early it comes.
            input.GateRepeat(e.code, false);
            input.ReleaseCode();
            continue;
        }
        // The screens' order on a press: set, gate, act on what is left.
        input.SetCode(e.code);
        input.UpdateRepeat();
        if (input.IsCode(e.code)) {
            passes.push_back(e.at);
            // Clearing the code leaves the timer running, so a held key passes at the same times
            // with or without it.
            if (c.releaseAfterPass) {
                input.ReleaseCode();
            }
        }
    }
    return passes;
}

class InputControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::WinSetHeadless(true);
        plat::WinResetForTests();
        plat::InstallManualClock(kBase);
    }
    void TearDown() override {
        g_SysMain.SetWindowHandle(nullptr);
        plat::WinResetForTests();
        plat::RemoveManualClock();
    }
    // A shown window at client origin (100, 50) on the desktop.
    plat::HWND MakeWindow() {
        plat::WNDCLASSA wc;
        wc.lpfnWndProc = plat::DefWindowProcA;
        wc.lpszClassName = "input-test";
        plat::RegisterClassA(&wc);
        plat::HWND w = plat::CreateWindowExA(0, "input-test", "input-test", 0, 100, 50, 1280, 720,
                                             nullptr, nullptr, nullptr, nullptr);
        plat::ShowWindow(w, plat::SW_SHOW);
        g_SysMain.SetWindowHandle(w);
        return w;
    }
};

// A pass can only fall on an event: the wheel notch at 400 starts 150 ms, the one at 500 is too
// early, so 600 is next. For A then B, B at 50 passes because its id differs and starts the timer
// anew, and B at 100 is stopped because only 50 ms have gone by.
TEST_F(InputControlTest, RepeatGate) {
    std::vector<Event> taps;
    for (uint32_t t = 0; t <= 500; t += 100) {
        taps.push_back({t, 40});
        taps.push_back({t + 30, 40, false});
    }
    const std::vector<GateCase> cases = {
        {"held, released after each pass",
         Every(40, 50, 1000),
         true,
         {0, 400, 550, 700, 850, 1000}},
        {"held, never released", Every(40, 50, 1000), false, {0, 400, 550, 700, 850, 1000}},
        {"tapped with key-ups", taps, true, {0, 100, 200, 300, 400, 500}},
        {"A, then B held", {{0, 'A'}, {50, 'B'}, {100, 'B'}}, true, {0, 50}},
        {"Ctrl held", Every(INPUT_CTRL, 50, 300), true, {0, 50, 100, 150, 200, 250, 300}},
        {"wheel notches", Every(INPUT_WHEEL_DOWN, 100, 800), true, {0, 400, 600, 800}},
        {"two clicks with a button-up", {{0, 1}, {20, 1, false}, {200, 1}}, true, {0, 200}},
        {"drag", Every(INPUT_DRAG, 10, 50), false, {0, 10, 20, 30, 40, 50}},
    };
    for (const GateCase& c : cases) {
        EXPECT_EQ(RunGate(c), c.passes) << c.name;
    }
}

TEST_F(InputControlTest, ComTimerAnswers) {
    RQComTimer timer;
    EXPECT_EQ(timer.Check(5), 0) << "idle";
    timer.Start(5, 100);
    timer.Update();
    EXPECT_EQ(timer.Check(5), 1);
    EXPECT_EQ(timer.Check(6), 0) << "another id stops it";
    EXPECT_EQ(timer.Check(5), 0);
    timer.Start(5, 100);
    // Exactly the duration: an elapsed time of 100 is no longer less than 100, so the timer counts
    // as expired.
    plat::AdvanceManualClock(100);
    timer.Update();
    EXPECT_EQ(timer.Check(5), 2);
    EXPECT_EQ(timer.Check(5), 0) << "expired leaves it idle";
    timer.Start(5, 100);
    timer.Cancel(6);
    EXPECT_EQ(timer.Check(5), 1) << "cancel of another id does nothing";
}

TEST_F(InputControlTest, CodeHiddenWhileAnotherWindowIsActive) {
    MakeWindow();
    RQInputControl input;
    input.SetCode(13);
    EXPECT_EQ(input.GetCode(), 13);
    EXPECT_TRUE(input.HasCode());
    plat::WinHeadlessSetFocus(false);
    EXPECT_EQ(input.GetCode(), 0);
    EXPECT_FALSE(input.HasCode());
    EXPECT_TRUE(input.IsCode(13)) << "kept, only hidden";
}

TEST_F(InputControlTest, HitTest) {
    plat::HWND w = MakeWindow();
    RQInputControl input;
    auto at = [&](int x, int y) {
        // Adds the window's client origin, so the checks below can give client coordinates.
        plat::WinHeadlessSetPointer(100 + x, 50 + y);
        return input.HitTest(w);
    };
    input.SetHotSpot(10, 300, 300, 100, 50);
    input.SetHotSpot(257, 350, 320, 100, 50);
    input.SetHotSpot(5, 0, 0, 10, 10);
    // Spots 10 and 257 overlap from 350 to 399 across and 320 to 349 down, and this point lies in
    // both.
    EXPECT_EQ(at(360, 330), 257) << "257 beats a lower entry";
    EXPECT_EQ(at(300, 300), 10) << "left and top edges belong";
    EXPECT_EQ(at(449, 369), 257);
    EXPECT_EQ(at(450, 330), -1) << "right edge does not";
    EXPECT_EQ(at(9, 9), 5);
    EXPECT_EQ(at(10, 0), -1);
    input.DisableHotSpot(257);
    input.SetHotSpot(3, 350, 320, 10, 10);
    EXPECT_EQ(at(355, 325), 3) << "the lowest enabled entry wins";

    input.ClearHotSpots();
    EXPECT_EQ(at(355, 325), -1);
    // Ids come from data: out of range is ignored, never written past the table.
    input.SetHotSpot(850, 0, 0, 1280, 720);
    input.SetHotSpot(-1, 0, 0, 1280, 720);
    input.DisableHotSpot(900);
    EXPECT_EQ(at(1, 1), -1);
    EXPECT_EQ(input.GetHotSpot(850), nullptr);
}

TEST_F(InputControlTest, CursorMovedOnceAfterReset) {
    plat::HWND w = MakeWindow();
    RQInputControl input;
    plat::WinHeadlessSetPointer(200, 200);
    input.HitTest(w);
    EXPECT_FALSE(input.HasCursorMoved(w));
    // Stores -1, -1 while the pointer's client position is 100, 150; the two differ until HitTest
    // stores the real one.
    input.ResetCursor();
    EXPECT_TRUE(input.HasCursorMoved(w)) << "even without a move";
    input.HitTest(w);
    EXPECT_FALSE(input.HasCursorMoved(w));
    plat::WinHeadlessSetPointer(201, 200);
    EXPECT_TRUE(input.HasCursorMoved(w));
}

}  // namespace
