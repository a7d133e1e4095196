// The local time read once and carried on by a steady clock (the page's
// clock): the system's local time at the start, whole seconds on after it.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/common/system_clock.h"
#include "platform/runtime/machine.h"

namespace platform {
namespace {

TEST(LocalTimeFromStart, ReadsTheLocalTimeAtStartAndCarriesItOn) {
    constexpr std::int64_t steady_start = 123'456'789;
    const std::int64_t before = local_seconds_from(system_local_now());
    const LocalTimeFromStart clock(steady_start);
    const std::int64_t after = local_seconds_from(system_local_now());

    const std::int64_t at_start = local_seconds_from(clock.at(steady_start));
    EXPECT_GE(at_start, before);
    EXPECT_LE(at_start, after);

    // Whole seconds of the steady clock later, across a day's end.
    const struct {
        std::int64_t steady_since;
        std::int64_t seconds_on;
    } cases[] = {{999'999, 0}, {microseconds_per_second, 1}, {90 * microseconds_per_second + 500'000, 90},
                 {86'400 * microseconds_per_second, 86'400}};
    for (const auto& c : cases)
        EXPECT_EQ(local_seconds_from(clock.at(steady_start + c.steady_since)), at_start + c.seconds_on)
            << c.steady_since << " us on";
}

}  // namespace
}  // namespace platform
