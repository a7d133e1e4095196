// Holds the glyph table generated from assets/cp437-8x8.hex.
#include "platform/runtime/font.h"

namespace platform {
namespace {

constexpr int character_count = 256;

constexpr std::uint8_t glyph_bytes[character_count * glyph_size] = {
#include "font_data.inc"
};

// Made at compile time: a glyph is looked up with no guard on a first use.
constexpr std::array<std::array<std::uint8_t, glyph_size>, character_count> glyph_table = [] {
    std::array<std::array<std::uint8_t, glyph_size>, character_count> t{};
    for (int c = 0; c < character_count; ++c)
        for (int row = 0; row < glyph_size; ++row) t[c][row] = glyph_bytes[c * glyph_size + row];
    return t;
}();

}  // namespace

const std::array<std::uint8_t, glyph_size>& glyph(std::uint8_t character) { return glyph_table[character]; }

}  // namespace platform
