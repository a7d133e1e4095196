// Tick clock arithmetic.
#include "random/tick_clock.h"

#include <cmath>

namespace rng {

namespace {
constexpr double milliseconds_per_second = 1000.0;
}

float seconds_from_milliseconds(std::int64_t milliseconds) {
    const double ticks =
        std::nearbyint(static_cast<double>(milliseconds) / milliseconds_per_second * clock_ticks_per_second);
    return static_cast<float>(ticks / clock_ticks_per_second);
}

}  // namespace rng
