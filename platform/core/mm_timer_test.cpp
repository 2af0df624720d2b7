/*
 * Tests the periodic timer under two clocks. With the manual clock the callbacks run on the thread
 * that advances it, so call times are compared exactly; with the real clock they run on a timer
 * thread, so the tests poll, sleep or wait on promises and check bounds. Several callbacks get a
 * pointer to a local struct through the user argument, so their timer must be killed before that
 * struct goes out of scope.
 */
#include "platform/core/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
namespace {

// The mutex matters with the real clock, where the timer thread appends while the test reads.
struct Fired {
    std::mutex mutex;
    std::vector<std::pair<UINT, DWORD>> calls;  // event id, clock at the call
};

// Reads the clock during the callback; under the manual clock that is the deadline being fired,
// not the end of the advance.
void Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* f = reinterpret_cast<Fired*>(user);
    std::lock_guard lock(f->mutex);
    f->calls.emplace_back(id, timeGetTime());
}

class ManualTimerTest : public ::testing::Test {
protected:
    // The clock has to be manual before an event is set, because timeSetEvent decides then whether
    // the event gets a thread.
    void SetUp() override { InstallManualClock(1000); }
    void TearDown() override { RemoveManualClock(); }
};

TEST(TimerCapsTest, ReportsRangeAndChecksSize) {
    TIMECAPS caps;
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

TEST_F(ManualTimerTest, RefusesWhatIsNotPeriodic) {
    Fired f;
    const auto user = reinterpret_cast<DWORD_PTR>(&f);
    EXPECT_EQ(timeSetEvent(60, 1, Record, user, TIME_ONESHOT), 0u);
    // The flags are compared as a whole, so one extra bit is enough for a refusal.
    EXPECT_EQ(timeSetEvent(60, 1, Record, user, TIME_PERIODIC | 0x10), 0u);
    EXPECT_EQ(timeSetEvent(60, 1, nullptr, user, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(0, 1, Record, user, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeKillEvent(123456), MMSYSERR_INVALPARAM);
}

TEST_F(ManualTimerTest, FiresDueDeadlinesInOrderWithTheClockAtEach) {
    Fired f;
    const auto user = reinterpret_cast<DWORD_PTR>(&f);
    // Set at 1000, so its deadlines are 1060, 1120, 1180 and so on.
    const UINT a = timeSetEvent(60, 1, Record, user, TIME_PERIODIC);
    AdvanceManualClockAndTimers(25);
    // Set at 1025, so its deadlines are 1125 and 1225, which fall between those of the first
    // event.
    const UINT b = timeSetEvent(100, 1, Record, user, TIME_PERIODIC);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The next deadlines, 1300 and 1325, lie past 1255 and must not fire.
    AdvanceManualClockAndTimers(230);  // clock 1025 -> 1255
    const std::vector<std::pair<UINT, DWORD>> expected = {{a, 1060}, {a, 1120}, {b, 1125},
                                                          {a, 1180}, {b, 1225}, {a, 1240}};
    EXPECT_EQ(f.calls, expected);
    EXPECT_EQ(timeGetTime(), 1255u);
    EXPECT_EQ(timeKillEvent(a), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(a), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
    f.calls.clear();
    AdvanceManualClockAndTimers(1000);
    EXPECT_TRUE(f.calls.empty());
}

UINT g_selfKillId = 0;
std::atomic<int> g_selfKillCalls{0};
// The kill must return although its callback is still running: a manual event recognises the
// running thread as its own, and a real timer thread is detached instead of joined.
void KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++g_selfKillCalls;
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
}

TEST_F(ManualTimerTest, KillFromInsideItsCallbackStopsIt) {
    g_selfKillCalls = 0;
    g_selfKillId = timeSetEvent(10, 1, KillSelf, 0, TIME_PERIODIC);
    // Without the kill, deadlines 1010 to 1100 would bring ten calls.
    AdvanceManualClockAndTimers(100);
    EXPECT_EQ(g_selfKillCalls, 1);
}

TEST(RealTimerTest, KillFromInsideItsCallbackDoesNotWaitForItself) {
    g_selfKillCalls = 0;
    ASSERT_NE(timeSetEvent(2, 1, KillSelf, 0, TIME_PERIODIC), 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_selfKillCalls == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Long enough for about fifteen more 2 ms ticks if the thread had not stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_selfKillCalls, 1);
}

TEST(RealTimerTest, CallbacksArriveOnAnotherThreadAndStopAtKill) {
    Fired f;
    const UINT id = timeSetEvent(3, 1, Record, reinterpret_cast<DWORD_PTR>(&f), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(f.mutex);
            // The time limit turns a timer that does not fire into a failed count check below
            // instead of an endless loop.
            if (f.calls.size() >= 3 || std::chrono::steady_clock::now() > until) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // f.mutex must be free here: the kill waits for a running Record, which itself needs that
    // mutex.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    size_t atKill;
    {
        std::lock_guard lock(f.mutex);
        atKill = f.calls.size();
    }
    EXPECT_GE(atKill, 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.calls.size(), atKill);
}

// A handshake between callback and test: the callback signals entered and blocks until the test
// sets release. finished shows whether it got past the block.
struct Gate {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
};

void BlockOnce(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* g = reinterpret_cast<Gate*>(user);
    // Only the first call goes through the gate, since setting the promise a second time would
    // throw. Later calls are just counted.
    if (g->calls++ == 0) {
        g->entered.set_value();
        g->release.wait();
        g->finished = true;
    }
}

TEST(RealTimerTest, KillWaitsForTheRunningCallback) {
    Gate g;
    std::promise<void> release;
    g.release = release.get_future().share();
    const UINT id = timeSetEvent(1, 1, BlockOnce, reinterpret_cast<DWORD_PTR>(&g), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Makes sure the callback is already inside the gate, so the kill below has something to wait
    // for.
    g.entered.get_future().wait();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        timeKillEvent(id);
        killed = true;
        // finished is set after the block ends, so a kill that returned early would find it false
        // here.
        EXPECT_TRUE(g.finished);
    });
    // Gives a kill that does not wait time to return and be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(killed);
    release.set_value();
    killer.join();
    EXPECT_TRUE(killed);
    const int calls = g.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g.calls, calls);
}

TEST_F(ManualTimerTest, KillFromAnotherThreadWaitsForTheCallbackBeingAdvanced) {
    Gate g;
    std::promise<void> release;
    g.release = release.get_future().share();
    const UINT id = timeSetEvent(10, 1, BlockOnce, reinterpret_cast<DWORD_PTR>(&g), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // The callback blocks the advancing thread, so the advance needs a thread of its own while
    // this one holds the release.
    std::thread advancer([] { AdvanceManualClockAndTimers(10); });
    g.entered.get_future().wait();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        timeKillEvent(id);
        killed = true;
        EXPECT_TRUE(g.finished);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(killed);
    release.set_value();
    killer.join();
    advancer.join();
    EXPECT_TRUE(killed);
    // The event has left the table, so ten more periods must add no call.
    AdvanceManualClockAndTimers(100);
    EXPECT_EQ(g.calls, 1);
}

std::atomic<int> g_lateCalls{0};
std::atomic<int64_t> g_firstReturnUs{0};
// The first call sleeps through about ten 10 ms periods and then notes when it woke, from which
// the test measures the ticks that follow.
void LateOnce(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (g_lateCalls++ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_firstReturnUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    }
}

TEST(RealTimerTest, LateThreadSkipsMissedTicksInsteadOfBursting) {
    g_lateCalls = 0;
    g_firstReturnUs = 0;
    const UINT id = timeSetEvent(10, 1, LateOnce, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (g_firstReturnUs == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Read before the clock, so the measured time covers at least the span in which these calls
    // were counted.
    const int soon = g_lateCalls;
    const int64_t sinceReturnMs =
        (std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         g_firstReturnUs) /
        1000;
    timeKillEvent(id);
    // A loaded machine may oversleep: every 10 ms after the late return may bring one tick.
    // Bursting would deliver the nine missed ticks on top of those; skipping gives at most two.
    EXPECT_LE(soon, 3 + sinceReturnMs / 10) << sinceReturnMs << " ms after the late return";
}

}  // namespace
}  // namespace plat
