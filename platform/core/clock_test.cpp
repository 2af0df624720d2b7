/*
 * Checks the manual clock with exact readings, the real clock with a lower bound, and the fixed
 * local time in the same set-then-remove way.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include "platform/core/local_time.h"

namespace {

// The manual clock is process-wide, so it is removed even after a failed check; otherwise
// RealClock would read it.
class ManualClock : public ::testing::Test {
protected:
    void TearDown() override { plat::RemoveManualClock(); }
};

TEST_F(ManualClock, ReadsSetAdvancesAndWrapsButNeverGivesZero) {
    plat::InstallManualClock(0);
    EXPECT_TRUE(plat::IsManualClockInstalled());
    EXPECT_EQ(plat::timeGetTime(), 1u);  // 0 means "idle" to the engine's timers

    plat::SetManualClock(1000);
    plat::AdvanceManualClock(16);
    EXPECT_EQ(plat::timeGetTime(), 1016u);

    plat::SetManualClock(0xFFFFFFF0u);
    plat::AdvanceManualClock(0x20);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, and 32 bits keep 0x10.
    EXPECT_EQ(plat::timeGetTime(), 0x10u);
    plat::SetManualClock(0xFFFFFFFFu);
    plat::AdvanceManualClock(1);
    // 0xFFFFFFFF + 1 wraps to 0, which is read as 1.
    EXPECT_EQ(plat::timeGetTime(), 1u);
}

TEST_F(ManualClock, SleepAdvancesTheManualClockInsteadOfBlocking) {
    plat::InstallManualClock(500);
    plat::Sleep(250);
    EXPECT_EQ(plat::timeGetTime(), 750u);
    plat::RemoveManualClock();
    EXPECT_FALSE(plat::IsManualClockInstalled());
}

TEST(RealClock, IsMonotonicAndNotZero) {
    const plat::DWORD before = plat::timeGetTime();
    // Blocks for at least 5 ms, as no manual clock is installed here.
    plat::Sleep(5);
    const plat::DWORD after = plat::timeGetTime();
    EXPECT_NE(before, 0u);
    EXPECT_NE(after, 0u);
    // Unsigned difference, so a wrap between the readings still counts forward.
    EXPECT_GE(static_cast<plat::DWORD>(after - before), 5u);
}

TEST(LocalTime, FixedTimeIsReportedUntilRemoved) {
    plat::SYSTEMTIME fixed;
    fixed.wYear = 2009;
    fixed.wMonth = 7;
    fixed.wDay = 31;
    fixed.wHour = 23;
    fixed.wMinute = 59;
    fixed.wSecond = 58;
    plat::SetFixedLocalTime(&fixed);
    plat::SYSTEMTIME got;
    plat::GetLocalTime(&got);
    EXPECT_EQ(got.wYear, 2009);
    EXPECT_EQ(got.wDay, 31);
    EXPECT_EQ(got.wSecond, 58);

    // Null removes the fixed time; the year check then tells the real date from 2009.
    plat::SetFixedLocalTime(nullptr);
    plat::GetLocalTime(&got);
    EXPECT_GE(got.wYear, 2024);
    EXPECT_GE(got.wMonth, 1);
    EXPECT_LE(got.wMonth, 12);
    EXPECT_LE(got.wSecond, 59);
}

}  // namespace
