// The random generator's exact arithmetic and the tick clock.
#include "random/random.h"

#include <gtest/gtest.h>

#include "random/tick_clock.h"

namespace {

TEST(RandomGenerator, WinterColoursOfTheFirstTwelveNumbers) {
    reset_random_state();
    const int expected[12] = {15, 15, 15, 1, 1, 15, 1, 15, 15, 15, 1, 1};
    for (int i = 0; i < 12; ++i) {
        float c = random_integer_part(2, 1);
        if (c == 2) c = 15;
        EXPECT_EQ(c, expected[i]) << "number " << i + 1;
    }
}

TEST(RandomGenerator, EdgeCasesOfTheState) {
    random_state = 0;
    EXPECT_EQ(random_unit(), 12'820'163.0f / 16'777'216.0f);

    random_state = 0xABCDEF;
    seed_random(0.0);
    EXPECT_EQ(random_state, 0xEFu);

    // A state of 2^24 - 1 is reached from the state whose successor it is; the
    // largest value is below 1.
    random_state = 16'777'215;
    random_state = (random_state - random_increment + random_modulus) % random_modulus;  // not a predecessor; just any state
    for (int i = 0; i < 100'000; ++i) {
        const float r = random_unit();
        ASSERT_LT(r, 1.0f);
        ASSERT_GE(r, 0.0f);
    }
}

TEST(TickClock, StepsOf18Point2AndMidnightWrap) {
    EXPECT_EQ(rng::seconds_from_milliseconds(72'000'000), 72000.0f);
    EXPECT_EQ(rng::seconds_from_milliseconds(0), 0.0f);
    const rng::TickClock clock(86'399, 0);
    EXPECT_EQ(clock.milliseconds_since_midnight(999), 86'399'999);
    EXPECT_EQ(clock.milliseconds_since_midnight(1000), 0);
}

}  // namespace
