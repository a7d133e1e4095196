// The tick clock the random generator is reseeded from: the runtime's
// milliseconds since local midnight in whole ticks of 1/18.2 s.
#pragma once

#include <cstdint>

namespace rng {

// The tick clock's reading for `milliseconds` since midnight: whole ticks of
// 1/18.2 s (rounded to nearest, ties to even), in seconds as a 32-bit float.
float seconds_from_milliseconds(std::int64_t milliseconds);

}  // namespace rng
