// The code page 437 8 x 8 glyphs of the text grid, embedded at build time.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int glyph_size = 8;  // pixels wide and high

// The glyph of a character code: 8 rows, top first; in each byte the most
// significant bit is the leftmost pixel, 1 a glyph pixel.
const std::array<std::uint8_t, glyph_size>& glyph(std::uint8_t character);

}  // namespace platform
