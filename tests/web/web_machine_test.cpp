// The page's clock without a browser: the local time read at construction,
// carried on by the steady clock.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/web/web_machine.h"

// The page's sleep and wake, off the page: the clock's test never waits.
extern "C" void racer_page_sleep(double) {}
extern "C" void racer_page_wake() {}

namespace platform {
namespace {

TEST(WebMachineClock, ReadsTheLocalTimeAtConstruction) {
    const std::time_t before = std::time(nullptr);
    WebMachine machine;
    const std::time_t after = std::time(nullptr);
    std::tm b{};
    std::tm a{};
    localtime_r(&before, &b);
    localtime_r(&after, &a);
    const std::int64_t now = local_seconds_from(machine.local_now());
    const std::int64_t low = local_seconds_from({b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec});
    const std::int64_t high = local_seconds_from({a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec});
    EXPECT_GE(now, low);
    EXPECT_LE(now, high + 1);
}

}  // namespace
}  // namespace platform
