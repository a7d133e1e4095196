// Builds the VGA default palette from its regular structure: 16 EGA colours,
// 16 greys, nine 24-hue rings (three intensities x three saturations) and 8 blacks.
#include "platform/runtime/palette.h"

#include <bit>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr Rgb ega_colours[16] = {
    {0, 0, 0},   {0, 0, 42},   {0, 42, 0},   {0, 42, 42},   {42, 0, 0},   {42, 0, 42},
    {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63},  {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr std::uint8_t grey_ramp[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// Each ring runs blue, magenta, red, yellow, green, cyan and back towards blue,
// in 24 steps over five component levels from `levels[0]` (low) to `levels[4]` (high).
constexpr std::uint8_t ring_levels[9][5] = {
    {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};
constexpr int ring_first_index = 32;
constexpr int ring_length = 24;

// Level numbers (0 to 4) of red, green and blue for each of the 24 hue steps.
constexpr std::uint8_t hue_steps[ring_length][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};
constexpr int last_ring_end = ring_first_index + 9 * ring_length;  // 248: the rest is black

std::uint8_t scale_6bit(std::uint8_t c) { return static_cast<std::uint8_t>((c * 255 + 31) / 63); }

// Two pixels' packed colours at once: entry (second << 8 | first), as two
// neighbouring indexes read little-endian, holds the first pixel's colour in
// its low 32 bits and the second's in its high 32 bits.
const std::vector<std::uint64_t>& packed_pairs() {
    static const std::vector<std::uint64_t> pairs = [] {
        const auto& single = default_palette_rgba();
        std::vector<std::uint64_t> p(static_cast<std::size_t>(palette_size) * palette_size);
        for (std::size_t k = 0; k < p.size(); ++k) p[k] = single[k & 0xFF] | (std::uint64_t{single[k >> 8]} << 32);
        return p;
    }();
    return pairs;
}

}  // namespace

Rgb default_palette_6bit(int index) {
    if (index < 0 || index >= palette_size) return {};
    if (index < 16) return ega_colours[index];
    if (index < ring_first_index) {
        const std::uint8_t g = grey_ramp[index - 16];
        return {g, g, g};
    }
    if (index >= last_ring_end) return {};
    const int ring = (index - ring_first_index) / ring_length;
    const auto& step = hue_steps[(index - ring_first_index) % ring_length];
    const auto& level = ring_levels[ring];
    return {level[step[0]], level[step[1]], level[step[2]]};
}

const std::array<Rgb, palette_size>& default_palette() {
    static const std::array<Rgb, palette_size> palette = [] {
        std::array<Rgb, palette_size> p{};
        for (int i = 0; i < palette_size; ++i) {
            const Rgb c = default_palette_6bit(i);
            p[i] = {scale_6bit(c.red), scale_6bit(c.green), scale_6bit(c.blue)};
        }
        return p;
    }();
    return palette;
}

const std::array<std::uint32_t, palette_size>& default_palette_rgba() {
    static const std::array<std::uint32_t, palette_size> packed = [] {
        std::array<std::uint32_t, palette_size> p{};
        for (int i = 0; i < palette_size; ++i) {
            const Rgb c = default_palette()[i];
            p[i] = 0xFF000000u | (std::uint32_t{c.blue} << 16) | (std::uint32_t{c.green} << 8) | c.red;
        }
        return p;
    }();
    return packed;
}

// The presenter converts only the rows that changed since the picture in
// view, but a race changes most of them every pass. A plain loop is bound
// by its table load per pixel; the table of colour pairs, indexed by two
// neighbouring pixels at once, halves those loads, and the stores go out as
// 64-bit pairs. The pair table takes 512 KB, built once; the few pairs a
// picture uses stay in the cache.
void indexes_to_rgba(std::span<const std::uint8_t> indexes, std::uint32_t* out) {
    const std::uint8_t* in = indexes.data();
    const std::size_t n = indexes.size();
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t* pairs = packed_pairs().data();
        constexpr std::size_t block = 8;  // indexes read in one load
        for (; i + block <= n; i += block) {
            std::uint64_t eight;
            std::memcpy(&eight, in + i, sizeof eight);
            const std::uint64_t colours[block / 2] = {pairs[eight & 0xFFFF], pairs[(eight >> 16) & 0xFFFF],
                                                      pairs[(eight >> 32) & 0xFFFF], pairs[eight >> 48]};
            std::memcpy(out + i, colours, sizeof colours);
        }
    }
    const auto& single = default_palette_rgba();
    for (; i < n; ++i) out[i] = single[in[i]];
}

}  // namespace platform
