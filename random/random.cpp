// The random generator's state and arithmetic.
#include "random/random.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/runtime/operations.h"
#include "random/tick_clock.h"

std::uint32_t random_state = random_start_state;

float random_unit() {
    // The product stays below 2^48, well inside 64 bits, and the modulus then keeps the state from
    // 0 to 16,777,215.
    const std::uint64_t next = (std::uint64_t{random_state} * random_multiplier + random_increment) % random_modulus;
    random_state = static_cast<std::uint32_t>(next);
    return static_cast<float>(static_cast<double>(random_state) / random_modulus);
}

void seed_random(double value) {
    // The double's bit pattern (std::memcpy, not std::bit_cast: the web
    // build's C++ library has no bit_cast).
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    const auto h = static_cast<std::uint32_t>(bits >> 32);
    // Folds the upper half of h onto its lower half to get 16 bits; for example, h = 0x40090000
    // gives b = 0x4009.
    const std::uint32_t b = (h ^ (h >> 16)) & 0xFFFF;
    // Multiplying by 256 puts b in bits 8 to 23, so the state stays below 2^24.
    random_state = b * 256 + random_state % 256;
}

float seconds_since_midnight() {
    return rng::seconds_from_milliseconds(platform::milliseconds_since_midnight());
}

void reset_random_state() { random_state = random_start_state; }

float random_integer_part(float scale, float offset) {
    const float r = random_unit();
    return std::floor(static_cast<float>(static_cast<double>(r) * scale + offset));
}
