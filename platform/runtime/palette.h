// The standard VGA default 256-colour palette, the only palette the game shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int palette_size = 256;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Entry `index` as the VGA's 6-bit components (0 to 63).
Rgb default_palette_6bit(int index);

// The whole palette as shown: each 6-bit component c becomes round(c x 255 / 63).
const std::array<Rgb, palette_size>& default_palette();

// The palette packed for presentation: 0xAABBGGRR, so that the bytes in memory
// read red, green, blue, alpha on a little-endian machine.
const std::array<std::uint32_t, palette_size>& default_palette_rgba();

// Converts colour indexes to their packed colours (as default_palette_rgba):
// out[i] = default_palette_rgba()[indexes[i]]. `out` holds indexes.size() values.
// Fast enough for a whole picture every frame; safe from any thread.
void indexes_to_rgba(std::span<const std::uint8_t> indexes, std::uint32_t* out);

}  // namespace platform
