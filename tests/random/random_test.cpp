// The random generator's exact arithmetic and the tick clock it is reseeded from.
#include "random/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/runtime/day_clock.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/runtime.h"
#include "random/tick_clock.h"

namespace {

constexpr float two_to_24 = 16'777'216.0f;

// States worked out by hand from the rule state x 16,598,013 + 12,820,163
// modulo 2^24, run one step backwards: their successors are the largest
// state and 0.
constexpr std::uint32_t before_largest = 12'895'468;
constexpr std::uint32_t before_zero = 13'497'921;
constexpr std::uint32_t largest_state = 16'777'215;

TEST(RandomGenerator, FirstNumbersFromTheStartState) {
    reset_random_state();
    EXPECT_EQ(random_state, 327'680u);
    const std::uint32_t states[] = {11'837'123, 8'949'370, 9'722'709};
    for (const auto s : states) {
        EXPECT_EQ(random_unit(), static_cast<float>(s) / two_to_24);
        EXPECT_EQ(random_state, s);
    }
}

// The painters' pixels from these draws, and the stars of a night whose
// every star reseeds, are the game's tests (tests/game/scenery_test.cpp);
// here, the draws themselves.
TEST(RandomGenerator, DrawsOfOneOrTwoFromTheStartState) {
    reset_random_state();
    const float expected[12] = {2, 2, 2, 1, 1, 2, 1, 2, 2, 2, 1, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(random_integer_part(2, 1), expected[i]) << "number " << i + 1;
}

TEST(RandomGenerator, ReseedReplacesOnlyTheUpperSixteenBits) {
    const struct {
        double value;
        std::uint32_t upper;  // (h xor h >> 16) and 65,535 of the value's upper 32 bits h
    } cases[] = {
        {0.0, 0x0000},      // upper 16 bits become 0
        {1.0, 0x3FF0},      // h = 0x3FF00000
        {-1.0, 0xBFF0},     // the sign takes part
        {72'000.0, 0xD4F1}, // h = 0x40F19400: 0x9400 xor 0x40F1
        {86'399.0, 0x5705}, // h = 0x40F517F0
    };
    for (const auto& c : cases) {
        random_state = 0xABCDEF;
        seed_random(c.value);
        EXPECT_EQ(random_state, c.upper * 256 + 0xEF) << c.value;
    }
    // Same value, different low bits: different states.
    random_state = 0x000011;
    seed_random(72'000.0);
    const std::uint32_t first = random_state;
    random_state = 0x000012;
    seed_random(72'000.0);
    EXPECT_NE(random_state, first);
}

TEST(RandomGenerator, ExtremeStatesAndValues) {
    random_state = 0;
    EXPECT_EQ(random_unit(), 12'820'163.0f / two_to_24);

    random_state = before_largest;
    const float largest = random_unit();
    EXPECT_EQ(random_state, largest_state);
    EXPECT_EQ(largest, 16'777'215.0f / two_to_24);
    EXPECT_LT(largest, 1.0f);
    EXPECT_EQ(1.0f - largest, 1.0f / two_to_24) << "the quotient is exact";
    // A draw of 1 or 2 from the largest value gives 3: 2.99999988 rounds to 3.
    random_state = before_largest;
    EXPECT_EQ(random_integer_part(2, 1), 3.0f);

    random_state = before_zero;
    EXPECT_EQ(random_unit(), 0.0f);
}

// The integer part of r x scale + offset is formed exactly and rounded once
// to a float. For the obstacle's first place (scale 250) two numbers sit so
// close below a whole place that rounding the product first, and the sum
// again, would carry them over it: 64.9999956 stays 64.
TEST(RandomGenerator, IntegerPartRoundsTheSumOnce) {
    const struct {
        std::uint32_t state_before;  // the draw's number is the next state over 2^24
        float scale, offset;
        float expected;
    } cases[] = {
        {12'782'724, 250, 1, 64},   // number 4,294,967 / 2^24: 64.9999956 exactly
        {12'067'527, 250, 1, 128},  // number 8,589,934 / 2^24: 128.999991
        {before_largest, 2, 1, 3},  // the largest number: 2.99999988 rounds to 3
        {before_largest, 3, 0, 2},  // ... but 2.99999982 rounds to the float below 3: a step of 2
        {before_zero, 250, 1, 1},
    };
    for (const auto& c : cases) {
        random_state = c.state_before;
        EXPECT_EQ(random_integer_part(c.scale, c.offset), c.expected) << c.state_before << " x " << c.scale;
    }
}

TEST(RandomGenerator, EveryValueIsAWholeNumberOfTwoToTheMinus24th) {
    reset_random_state();
    std::set<std::uint32_t> seen;
    float r = 0;
    for (int i = 0; i < 100'000; ++i) {
        r = random_unit();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        const float k = r * two_to_24;  // exact: a power of two
        ASSERT_EQ(k, std::floor(k)) << "number " << i + 1 << " is " << r;
        seen.insert(static_cast<std::uint32_t>(k));
    }
    EXPECT_EQ(seen.size(), 100'000u) << "a full-period generator repeats no value this soon";
    // The 100,000th number from the start state, worked out from the rule.
    EXPECT_EQ(r, 10'507'168.0f / two_to_24);
}

// ---- Tick clock ---------------------------------------------------------------------------

TEST(TickClock, ReadingsAreWholeTicksRoundedTiesToEven) {
    const struct {
        std::int64_t milliseconds;
        double ticks;
    } cases[] = {
        {0, 0},
        {27, 0},               // 0.49 of a tick
        {28, 1},               // 0.51
        {2'499, 45},
        {2'500, 46},           // 45.5 exactly: to the even 46
        {7'500, 136},          // 136.5: to the even 136
        {72'000'000, 1'310'400},
        {86'399'999, 1'572'480},  // the last moment of the day reads as 86,400 s
    };
    for (const auto& c : cases)
        EXPECT_EQ(rng::seconds_from_milliseconds(c.milliseconds), static_cast<float>(c.ticks / 18.2))
            << c.milliseconds << " ms";
}

TEST(DayClock, WrapsAtMidnight) {
    const platform::DayClock clock(86'399, 5'000);
    EXPECT_EQ(clock.milliseconds_since_midnight(5'000), 86'399'000);
    EXPECT_EQ(clock.milliseconds_since_midnight(5'999), 86'399'999);
    EXPECT_EQ(clock.milliseconds_since_midnight(6'000), 0);
    EXPECT_EQ(clock.milliseconds_since_midnight(6'000 + 86'400'000LL * 3 + 17), 17);
}

TEST(TickClock, SecondsSinceMidnightOnTheDrivenClock) {
    platform::HeadlessMachine machine({2026, 1, 15, 23, 59, 59});
    platform::Runtime runtime(machine);
    constexpr double tick = 1 / 18.2;

    // One reading per millisecond through the last second of the day and past midnight.
    std::vector<float> readings;
    for (int ms = 0; ms <= 1'200; ++ms) {
        readings.push_back(seconds_since_midnight());
        runtime.hold_picture(0.001);
    }
    EXPECT_EQ(machine.now(), 1'201'000);
    EXPECT_EQ(readings[0], 86'399.0078125f) << "tick 1,572,462";
    EXPECT_EQ(readings[999], 86'400.0f);
    EXPECT_EQ(readings[1'000], 0.0f) << "midnight";
    EXPECT_EQ(readings[1'200], static_cast<float>(4 / 18.2));

    // The reading changes where m / 1000 x 18.2 crosses a half tick, worked out
    // by hand for m = 86,399,000 + i (and the wrap to 0 at i = 1,000); each
    // change is one tick on, and a reading lasts a whole tick of 54.9 ms.
    const std::vector<std::size_t> changes_at = {39,  94,  149, 204, 259, 314, 369,  424,  479,  533,  588, 643,
                                                 698, 753, 808, 863, 918, 973, 1000, 1028, 1083, 1138, 1193};
    std::vector<std::size_t> changed;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        if (readings[i] == readings[i - 1]) continue;
        changed.push_back(i);
        if (i != 1'000) {
            // Near 86,400 s a 32-bit float resolves 1/128 s.
            EXPECT_NEAR(readings[i] - readings[i - 1], tick, 1.0 / 128) << "one tick on at " << i << " ms";
        }
    }
    EXPECT_EQ(changed, changes_at);
}

}  // namespace
