// A timer owned by a global object that was built before the timers were first used: the
// global's destructor kills the timer after main returns, when the timer table would already be
// gone if it were destroyed in the usual reverse order. Run under AddressSanitizer, the exit
// itself is the check.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/mm_timer.h"

namespace {

std::atomic<int> g_calls{0};

void Count(plat::UINT, plat::UINT, plat::DWORD_PTR, plat::DWORD_PTR, plat::DWORD_PTR) {
    ++g_calls;
}

class TimerOwner {
public:
    ~TimerOwner() {
        if (id_ != 0) {
            plat::timeKillEvent(id_);
        }
    }
    void Start() {
        id_ =
            plat::timeSetEvent(10, 1, Count, 0, plat::TIME_PERIODIC | plat::TIME_CALLBACK_FUNCTION);
    }
    plat::UINT Id() const { return id_; }

private:
    plat::UINT id_ = 0;
};

TimerOwner g_owner;  // built before main, so before the timer table

TEST(TimerExit, AGlobalKillsItsTimerAfterMain) {
    g_owner.Start();
    EXPECT_NE(g_owner.Id(), 0u);
}

}  // namespace
