// Tick clock arithmetic.
#include "random/tick_clock.h"

#include <cmath>

#include "platform/runtime/day_clock.h"

namespace rng {

float seconds_from_milliseconds(std::int64_t milliseconds) {
    const double seconds = static_cast<double>(milliseconds) / static_cast<double>(platform::milliseconds_per_second);
    // Rounds to whole ticks: for example, 1000 ms is 18.2 ticks, which rounds to 18 and reads as
    // 18 / 18.2, about 0.989 s.
    const double ticks = std::nearbyint(seconds * platform::ticks_per_second);
    return static_cast<float>(ticks / platform::ticks_per_second);
}

}  // namespace rng
