// What the tests share about text cells: whether a cell of the screen's text
// grid shows a character, or one colour, pixel for pixel.
#pragma once

#include "platform/runtime/font.h"
#include "platform/runtime/screen.h"

namespace racer_test {

inline constexpr int cell_pixels = platform::glyph_size;  // a cell is 8 x 8 pixels

// True when text cell (row, column), both from 1, shows `character` in the
// graphics mode's text colours (15 on 0), all 64 pixels of it.
inline bool cell_shows(const platform::Screen& s, int row, int column, unsigned char character) {
    const auto& g = platform::glyph(character);
    for (int y = 0; y < cell_pixels; ++y)
        for (int x = 0; x < cell_pixels; ++x) {
            const int want = (g[y] & (0x80 >> x)) ? platform::text_foreground : platform::text_background;
            if (s.pixel((column - 1) * cell_pixels + x, (row - 1) * cell_pixels + y) != want) return false;
        }
    return true;
}

// True when every pixel of text cell (row, column) is colour `colour`.
inline bool cell_is(const platform::Screen& s, int row, int column, int colour) {
    for (int y = 0; y < cell_pixels; ++y)
        for (int x = 0; x < cell_pixels; ++x)
            if (s.pixel((column - 1) * cell_pixels + x, (row - 1) * cell_pixels + y) != colour) return false;
    return true;
}

}  // namespace racer_test
