// Text read back from the screen's pixels: the character a text cell shows,
// by its glyph in white on black.
#pragma once

#include <string>

#include "platform/runtime/screen.h"

namespace racer_test {

using platform::Screen;

// A cell that is not a character in white on black (scenery, a sprite).
inline constexpr char not_text = '\x7f';

// The character whose glyph the cell shows in colours 15 on 0, or not_text. A
// cell of colour 0 only reads as a space.
char cell_character(const Screen& screen, int row, int column);
// `count` cells of a text row from `column` (both from 1).
std::string text_at(const Screen& screen, int row, int column, int count);
// The whole row, 40 cells.
std::string row_text(const Screen& screen, int row);

}  // namespace racer_test
