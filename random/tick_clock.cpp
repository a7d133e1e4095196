// Tick clock arithmetic.
#include "random/tick_clock.h"

#include <cmath>

namespace rng {

std::int64_t TickClock::milliseconds_since_midnight(std::int64_t now_milliseconds) const {
    const std::int64_t m = std::int64_t{start_second_of_day_} * 1000 + (now_milliseconds - start_milliseconds_);
    return ((m % milliseconds_per_day) + milliseconds_per_day) % milliseconds_per_day;
}

float seconds_from_milliseconds(std::int64_t milliseconds) {
    const double ticks = std::nearbyint(static_cast<double>(milliseconds) / 1000.0 * clock_ticks_per_second);
    return static_cast<float>(ticks / clock_ticks_per_second);
}

}  // namespace rng
