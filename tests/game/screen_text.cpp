// Text read back from pixels, by a table of every glyph's pattern.
#include "tests/game/screen_text.h"

#include <cstdint>
#include <unordered_map>

#include "platform/runtime/font.h"
#include "tests/support/screen_cells.h"

namespace racer_test {
namespace {

constexpr std::uint8_t text_white = 15;
constexpr std::uint8_t text_black = 0;

// Every glyph's 64 pixels as a 64-bit pattern, to the character it shows. The
// printable characters come first, so a blank cell reads as a space.
const std::unordered_map<std::uint64_t, char>& glyph_table() {
    static const auto table = [] {
        std::unordered_map<std::uint64_t, char> t;
        const auto add = [&t](int c) {
            const auto& g = platform::glyph(static_cast<std::uint8_t>(c));
            std::uint64_t pattern = 0;
            for (const std::uint8_t row : g) pattern = (pattern << 8) | row;
            t.emplace(pattern, static_cast<char>(c));
        };
        for (int c = 32; c < 127; ++c) add(c);
        for (int c = 0; c < 32; ++c) add(c);
        for (int c = 127; c < 256; ++c) add(c);
        return t;
    }();
    return table;
}

}  // namespace

// ---- Text ---------------------------------------------------------------------

char cell_character(const Screen& screen, int row, int column) {
    std::uint64_t pattern = 0;
    for (int y = 0; y < cell_pixels; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < cell_pixels; ++x) {
            const std::uint8_t p = screen.pixel(cell_pixels * (column - 1) + x, cell_pixels * (row - 1) + y);
            if (p == text_white) {
                bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
            } else if (p != text_black) {
                return not_text;
            }
        }
        pattern = (pattern << 8) | bits;
    }
    const auto& table = glyph_table();
    const auto found = table.find(pattern);
    return found == table.end() ? not_text : found->second;
}

std::string text_at(const Screen& screen, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text += cell_character(screen, row, c);
    return text;
}

std::string row_text(const Screen& screen, int row) { return text_at(screen, row, 1, platform::text_columns); }

}  // namespace racer_test
