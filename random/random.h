// The game's random generator: a 24-bit linear congruential state, its exact
// arithmetic, and the reseed from the tick clock. Game thread only.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t random_start_state = 327'680;
inline constexpr std::uint32_t random_modulus = 16'777'216;  // 2^24
inline constexpr std::uint32_t random_multiplier = 16'598'013;
inline constexpr std::uint32_t random_increment = 12'820'163;

// Program-wide: 0 to 16,777,215; 327,680 at start and after every restart.
extern std::uint32_t random_state;

// Advances the state and returns state / 2^24: exactly k / 16,777,216 for a
// whole k from 0 to 16,777,215, so 0 <= r < 1.
float random_unit();

// Replaces the upper 16 bits of the state with a hash of the upper 32 bits of
// `value`'s double representation; the low 8 bits stay.
void seed_random(double value);

// The local time of day in seconds, in whole ticks of 1/18.2 s, from the
// runtime's milliseconds since local midnight.
float seconds_since_midnight();

// Back to the start value, as at program start.
void reset_random_state();

// The integer part of (random_unit() x scale + offset), the product and sum
// formed exactly and rounded once to a 32-bit float before the integer part is
// taken; for scale 250 and offset 1 a whole number from 1 to 250.
float random_integer_part(float scale, float offset);
