/*
 * Checks how GMMTimer posts WM_STREAM_TICK messages to a window, by starting timers, moving time
 * forward and counting what reaches the message queue. The fixture's manual clock makes the counts
 * exact, except in the last test, which swaps it for real time and so accepts a minimum count.
 * TakeTicks empties the queue on each call, so each count covers just the ticks posted since the
 * call before.
 */
#include "base/sound/g_mm_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/sound/testing/sound_test_fixture.h"

namespace soundtest {
namespace {

plat::LRESULT QuietProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) {
    return plat::DefWindowProcA(hwnd, msg, w, l);
}

class TimerTest : public SoundFolderTest {
protected:
    plat::HWND MakeWindow(const char* name) {
        plat::WNDCLASSA wc;
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = name;
        plat::RegisterClassA(&wc);
        return plat::CreateWindowExA(0, name, name, plat::WS_POPUPWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    }

    // Stream ticks waiting for each window, removed from the queue.
    static std::vector<plat::MSG> TakeTicks() {
        std::vector<plat::MSG> ticks;
        plat::MSG msg;
        // The null window and the 0, 0 range let through messages of any kind for any window of
        // this thread, and those that are not ticks are dropped without being dispatched.
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (msg.message == WM_STREAM_TICK) {
                ticks.push_back(msg);
            }
        }
        return ticks;
    }
};

TEST_F(TimerTest, SixtyMillisecondsOverFiveHundredPostsEightTicks) {
    const plat::HWND window = MakeWindow("timer a");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WM_STREAM_TICK, 0x8001u);
    GMMTimer timer;
    timer.Start(60, window, 1, nullptr, 0);
    EXPECT_TRUE(timer.IsRunning());
    // Ticks fall at 60, 120, up to 480 ms, so 500 / 60 gives 8 with 20 ms left over.
    plat::AdvanceManualClockAndTimers(500);
    auto ticks = TakeTicks();
    ASSERT_EQ(ticks.size(), 8u);
    for (const auto& t : ticks) {
        EXPECT_EQ(t.hwnd, window);
        EXPECT_EQ(t.wParam, 0u);
        EXPECT_EQ(t.lParam, 0);
    }
    // Start while running replaces the series.
    timer.Start(60, window, 1, nullptr, 0);
    plat::AdvanceManualClockAndTimers(120);
    // Had the first series gone on beside the new one, its ticks at 540 and 600 ms would make this
    // 4.
    EXPECT_EQ(TakeTicks().size(), 2u);
    timer.Stop();
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    plat::AdvanceManualClockAndTimers(600);
    EXPECT_TRUE(TakeTicks().empty());
}

TEST_F(TimerTest, EveryTimerPostsToTheWindowGivenLast) {
    const plat::HWND first = MakeWindow("timer b");
    const plat::HWND second = MakeWindow("timer c");
    GMMTimer a, b;
    a.Start(60, first, 1, nullptr, 0);
    b.Start(60, second, 1, nullptr, 0);
    plat::AdvanceManualClockAndTimers(60);
    const auto ticks = TakeTicks();
    ASSERT_EQ(ticks.size(), 2u);
    // Timer a was started with the first window, yet its tick is expected at the second: the
    // target is shared between timers, not held by each one.
    EXPECT_EQ(ticks[0].hwnd, second);
    EXPECT_EQ(ticks[1].hwnd, second);
}

TEST_F(TimerTest, DestructorStopsARunningTimer) {
    const plat::HWND window = MakeWindow("timer d");
    {
        auto timer = std::make_unique<GMMTimer>();
        timer->Start(60, window, 1, nullptr, 0);
        plat::AdvanceManualClockAndTimers(60);
    }
    // A tick posted before the destructor ran stays in the queue, so it is taken here before the
    // check for silence.
    EXPECT_EQ(TakeTicks().size(), 1u);
    plat::AdvanceManualClockAndTimers(600);
    EXPECT_TRUE(TakeTicks().empty());
}

TEST_F(TimerTest, RealThreadPostsArriveAndStopAtKill) {
    plat::RemoveManualClock();
    const plat::HWND window = MakeWindow("timer e");
    GMMTimer timer;
    timer.Start(5, window, 1, nullptr, 0);
    size_t seen = 0;
    // The deadline only keeps a stalled timer from hanging the loop; three ticks of 5 ms normally
    // need far less.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen += TakeTicks().size();
    }
    EXPECT_GE(seen, 3u);
    timer.Stop();
    // Ticks posted before Stop may still be queued; they are drained so that the 40 ms wait, eight
    // periods long, shows only late posts.
    TakeTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(TakeTicks().empty());
    // Puts back the clock that SetUp installed, as TearDown removes it again.
    plat::InstallManualClock(100000);
}

}  // namespace
}  // namespace soundtest
