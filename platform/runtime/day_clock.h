// The time of day the runtime reports to the game: the local time of day in
// whole seconds and the steady millisecond count, both read once when the
// program starts; the time since is counted on the steady clock, so a change
// of the system's clock while the game runs does not move it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::int64_t milliseconds_per_second = 1000;
// The clock tick the game counts in: a tone's duration, and the time of day the
// random generator is reseeded from, go in whole ticks of 1/18.2 s.
inline constexpr double ticks_per_second = 18.2;
inline constexpr std::int64_t milliseconds_per_day = 86'400'000;

class DayClock {
public:
    DayClock() = default;
    DayClock(int start_second_of_day, std::int64_t start_milliseconds)
        : start_second_of_day_(start_second_of_day), start_milliseconds_(start_milliseconds) {}

    // Milliseconds since local midnight, 0 to 86,399,999, at steady count
    // `now_milliseconds`: the start time of day plus the time elapsed since,
    // wrapping at midnight.
    std::int64_t milliseconds_since_midnight(std::int64_t now_milliseconds) const {
        const std::int64_t m = std::int64_t{start_second_of_day_} * milliseconds_per_second +
                               (now_milliseconds - start_milliseconds_);
        return ((m % milliseconds_per_day) + milliseconds_per_day) % milliseconds_per_day;
    }

    int start_second_of_day() const { return start_second_of_day_; }
    std::int64_t start_milliseconds() const { return start_milliseconds_; }

private:
    int start_second_of_day_ = 0;
    std::int64_t start_milliseconds_ = 0;
};

}  // namespace platform
