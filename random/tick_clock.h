// The tick clock the random generator is reseeded from: the local time of day
// in whole seconds and the steady millisecond count, both read once when the
// program starts; nothing else is kept.
#pragma once

#include <cstdint>

namespace rng {

inline constexpr std::int64_t milliseconds_per_day = 86'400'000;
inline constexpr double clock_ticks_per_second = 18.2;

class TickClock {
public:
    TickClock() = default;
    TickClock(int start_second_of_day, std::int64_t start_milliseconds)
        : start_second_of_day_(start_second_of_day), start_milliseconds_(start_milliseconds) {}

    // Milliseconds since local midnight, 0 to 86,399,999, at steady count `now_milliseconds`:
    // the start time of day plus the time elapsed since, wrapping at midnight.
    std::int64_t milliseconds_since_midnight(std::int64_t now_milliseconds) const;

private:
    int start_second_of_day_ = 0;
    std::int64_t start_milliseconds_ = 0;
};

// The tick clock's reading for `milliseconds` since midnight: whole ticks of
// 1/18.2 s (rounded to nearest, ties to even), in seconds as a 32-bit float.
float seconds_from_milliseconds(std::int64_t milliseconds);

}  // namespace rng
