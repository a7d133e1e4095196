// A local calendar date and time of day, and the calendar arithmetic that
// carries one forward by seconds (the proleptic Gregorian calendar, no time
// zone): the headless machine's driven clock, the page's clock and the
// libretro core's clock all count from a date read once.
#pragma once

#include <cstdint>

namespace platform {

struct LocalDateTime {
    int year = 2000;
    int month = 1;   // 1 to 12
    int day = 1;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 59
};

// Seconds from 1970-01-01 00:00:00 to `t`, negative before; and back. Exact
// for every date a 32-bit year can name.
std::int64_t local_seconds_from(const LocalDateTime& t);
LocalDateTime local_date_time_from(std::int64_t seconds);

}  // namespace platform
