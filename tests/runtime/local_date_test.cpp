// The calendar arithmetic of the driven and the page's clocks against the C
// library's over three centuries, and its steps over the calendar's edges.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/runtime/local_date.h"

namespace platform {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t first_day = -25'000;   // 1901-07-22
constexpr std::int64_t last_day = 80'000;     // 2189-01-12
// 3,607 shares no factor with 86,400, so day × 3,607 mod 86,400 reaches every second of the day
// within 86,400 consecutive days. Day 1 falls at 3,607 s, 01:00:07.
constexpr std::int64_t second_in_day_step = 3'607;  // walks every hour, minute and second across the days

TEST(LocalDate, AgreesWithTheCLibraryEveryDayOfThreeCenturies) {
    for (std::int64_t day = first_day; day <= last_day; ++day) {
        // For negative days, % truncates toward zero, so the offset is negative. Day -1 gives
        // -86,400 - 3,607 = -90,007, which is 1969-12-30 22:59:53.
        const std::int64_t seconds = day * seconds_per_day + (day * second_in_day_step) % seconds_per_day;
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm c{};
        // gmtime_r converts without a time zone, so ours is checked against the plain UTC
        // calendar.
        ASSERT_NE(gmtime_r(&t, &c), nullptr);
        const LocalDateTime ours = local_date_time_from(seconds);
        ASSERT_EQ(ours.year, c.tm_year + 1900) << seconds;
        ASSERT_EQ(ours.month, c.tm_mon + 1) << seconds;
        ASSERT_EQ(ours.day, c.tm_mday) << seconds;
        ASSERT_EQ(ours.hour, c.tm_hour) << seconds;
        ASSERT_EQ(ours.minute, c.tm_min) << seconds;
        ASSERT_EQ(ours.second, c.tm_sec) << seconds;
        // Each date must also convert back to the same count of seconds.
        ASSERT_EQ(local_seconds_from(ours), seconds);
    }
}

TEST(LocalDate, StepsOverMidnightMonthsAndLeapDays) {
    struct Case {
        LocalDateTime from;
        std::int64_t add;
        LocalDateTime to;
    };
    // Covers a year's end, a leap day (2024), a common February (2026), 2000 (a leap year as a
    // multiple of 400) and 2100 (not one, as a multiple of 100).
    const Case cases[] = {
        {{2026, 12, 31, 23, 59, 59}, 1, {2027, 1, 1, 0, 0, 0}},
        {{2024, 2, 28, 23, 59, 30}, 45, {2024, 2, 29, 0, 0, 15}},
        {{2026, 2, 28, 23, 0, 0}, 3'600, {2026, 3, 1, 0, 0, 0}},
        {{2000, 2, 29, 12, 0, 0}, seconds_per_day, {2000, 3, 1, 12, 0, 0}},
        {{2100, 2, 28, 0, 0, 0}, seconds_per_day, {2100, 3, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const LocalDateTime got = local_date_time_from(local_seconds_from(c.from) + c.add);
        EXPECT_EQ(got.year, c.to.year);
        EXPECT_EQ(got.month, c.to.month);
        EXPECT_EQ(got.day, c.to.day);
        EXPECT_EQ(got.hour, c.to.hour);
        EXPECT_EQ(got.minute, c.to.minute);
        EXPECT_EQ(got.second, c.to.second);
    }
}

}  // namespace
}  // namespace platform
