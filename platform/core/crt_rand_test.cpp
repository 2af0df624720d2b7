/*
 * Pins the generator to known values after fixed seeds, then checks that reseeding replays the
 * same run. The state is process-wide, so both tests seed before they draw.
 */
#include "platform/core/crt_rand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Draw(int count) {
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(plat::rand());
    }
    return values;
}

TEST(CrtRand, FollowsTheMicrosoftSequence) {
    plat::srand(1);
    // The first value by hand: 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41.
    EXPECT_EQ(Draw(5), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
    // Seed 0 gives the state 0 -> 2531011 first: (2531011 >> 16) & 0x7FFF = 38.
    plat::srand(0);
    EXPECT_EQ(plat::rand(), 38);
}

TEST(CrtRand, ReseedingRepeatsAndValuesStayInRange) {
    plat::srand(12345);
    const auto first = Draw(1000);
    plat::srand(12345);
    EXPECT_EQ(Draw(1000), first);
    int32_t highest = 0;
    for (int32_t v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, plat::CRT_RAND_MAX);
        highest = v > highest ? v : highest;
    }
    EXPECT_GT(highest, plat::CRT_RAND_MAX / 2);  // 15 bits really are used
}

}  // namespace
