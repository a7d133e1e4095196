// The screen: its palette, the text grid, lines and boxes, sprite stores and
// puts, and the conversion to 32-bit colour for presentation.
#include "platform/runtime/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <optional>
#include <vector>

#include "platform/runtime/font.h"
#include "platform/runtime/operations.h"
#include "platform/runtime/palette.h"
#include "tests/support/screen_cells.h"

namespace platform {
namespace {

constexpr int cell = 8;

// The glyph of `character` read straight from the asset file, so the table
// embedded at build time is checked against its source.
std::array<std::uint8_t, cell> asset_glyph(unsigned char character) {
    // The path joins the RACER_SOURCE_DIR macro and the asset's relative path by string-literal
    // concatenation, so the test reads the hex file from the source tree rather than the table
    // compiled into the program.
    std::ifstream file(RACER_SOURCE_DIR "/assets/cp437-8x8.hex");
    std::string line;
    // The loop reads character + 1 lines, so `line` ends holding the zero-based line `character`.
    // The file has one line per character code from 0 upward; for 'A' (65) the 66th line is kept.
    for (int i = 0; i <= character; ++i) std::getline(file, line);
    std::array<std::uint8_t, cell> rows{};
    // Row r is the two hex digits at offsets 2r and 2r + 1. "3C", for example, gives 60. Bit 0x80
    // of each row is the leftmost pixel of the cell, as the check in the glyph test reads it.
    for (int r = 0; r < cell; ++r) rows[r] = static_cast<std::uint8_t>(std::stoul(line.substr(r * 2, 2), nullptr, 16));
    return rows;
}

using racer_test::cell_is;
using racer_test::cell_shows;

// EXPECT rather than ASSERT is used here, because gtest's fatal assertions only compile in
// functions returning void. A refused mode change is still reported.
Screen graphics_screen() {
    Screen s;
    EXPECT_TRUE(s.set_mode(graphics_mode_number));
    return s;
}

// The filled box runs corner to corner, (0, 0) to (319, 199), so all 64,000 pixels take `colour`.
Screen filled_screen(int colour) {
    Screen s = graphics_screen();
    EXPECT_TRUE(s.draw_line(0, 0, 319, 199, colour, LineStyle::filled_box));
    return s;
}

// Each pixel adds the bool of its comparison, 1 or 0, to the count.
int count_colour(const Screen& s, int colour) {
    int n = 0;
    for (const auto p : s.pixels()) n += p == colour;
    return n;
}

// ---- Palette -----------------------------------------------------------------

TEST(Palette, FirstSixteenAreTheGamesColours) {
    // The sixteen colours as 8-bit red, green and blue, in index order.
    const Rgb expected[16] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170}, {170, 0, 0},    {170, 0, 170},
        {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255}, {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
    };
    // The streamed index names the failing entry, because a bare Rgb mismatch would not say which
    // one it was.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(default_palette()[i], expected[i]) << "index " << i;
}

// Each case pairs a palette index with its 6-bit components and the 8-bit components shown. The
// second loop then checks the 6-bit to 8-bit mapping for every entry, not just these samples.
TEST(Palette, UpperEntriesFollowTheDefaultStructure) {
    struct Case {
        int index;
        Rgb six_bit;
        Rgb shown;
    };
    // Samples from each region named in the trailing comments. Entry 24, for example, is 6-bit 28,
    // and 28 x 255 / 63 is 113.33, which rounds to 113.
    const Case cases[] = {
        {16, {0, 0, 0}, {0, 0, 0}},             // the grey ramp
        {17, {5, 5, 5}, {20, 20, 20}},
        {24, {28, 28, 28}, {113, 113, 113}},
        {31, {63, 63, 63}, {255, 255, 255}},
        {32, {0, 0, 63}, {0, 0, 255}},          // bright, saturated ring: blue ...
        {36, {63, 0, 63}, {255, 0, 255}},       // ... magenta ...
        {40, {63, 0, 0}, {255, 0, 0}},          // ... red ...
        {44, {63, 63, 0}, {255, 255, 0}},       // ... yellow
        {57, {39, 31, 63}, {158, 125, 255}},    // bright, pale ring
        {104, {0, 0, 28}, {0, 0, 113}},         // dark ring
        {127, {0, 7, 28}, {0, 28, 113}},
        {200, {8, 8, 16}, {32, 32, 65}},        // darkest, pale ring
        {247, {11, 12, 16}, {45, 49, 65}},      // last coloured entry
        {248, {0, 0, 0}, {0, 0, 0}},            // 248 to 255 black
        {255, {0, 0, 0}, {0, 0, 0}},
    };
    // Both views of the same index are checked together, so a case fails if either the stored
    // 6-bit value or its conversion is wrong.
    for (const auto& c : cases) {
        EXPECT_EQ(default_palette_6bit(c.index), c.six_bit) << "index " << c.index;
        EXPECT_EQ(default_palette()[c.index], c.shown) << "index " << c.index;
    }
    // Every shown component is its 6-bit value c as round(c x 255 / 63): 21
    // shows as 85, 42 as 170, 63 as 255, and so on for all 64 levels.
    constexpr std::array<int, 64> shown_level = {
        0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  45,  49,  53,  57,  61,
        65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
        130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
        194, 198, 202, 206, 210, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255,
    };
    // The six ASSERT_LE checks must run before `shown_level` is indexed. A component above 63
    // would otherwise read past the 64-entry table.
    for (int i = 0; i < palette_size; ++i) {
        const Rgb six = default_palette_6bit(i);
        const Rgb shown = default_palette()[i];
        ASSERT_LE(six.red, 63);
        ASSERT_LE(six.green, 63);
        ASSERT_LE(six.blue, 63);
        EXPECT_EQ(shown.red, shown_level[six.red]) << i;
        EXPECT_EQ(shown.green, shown_level[six.green]) << i;
        EXPECT_EQ(shown.blue, shown_level[six.blue]) << i;
    }
}

// The output words are read back byte by byte with memcpy. This checks the in-memory order red,
// green, blue, alpha, whatever the host's word byte order. Colour 9 gives 85, 85, 255, colour 6
// gives 170, 85, 0 and colour 40 gives 255, 0, 0. The untouched pixel (1, 0) stays colour 0, which
// is black with alpha 255.
TEST(Palette, ConversionToRgbaWritesRedGreenBlueAlphaBytes) {
    Screen s = graphics_screen();
    ASSERT_TRUE(s.set_pixel(0, 0, 9));
    ASSERT_TRUE(s.set_pixel(319, 199, 6));
    ASSERT_TRUE(s.set_pixel(5, 7, 40));
    std::vector<std::uint32_t> out(screen_width * screen_height);
    indexes_to_rgba(s.pixels(), out.data());
    auto bytes_at = [&](int x, int y) {
        std::array<std::uint8_t, 4> b{};
        // The row offset is widened to size_t before the multiply; the index is y x 320 + x.
        std::memcpy(b.data(), &out[static_cast<std::size_t>(y) * screen_width + x], 4);
        return b;
    };
    EXPECT_EQ(bytes_at(0, 0), (std::array<std::uint8_t, 4>{85, 85, 255, 255}));
    EXPECT_EQ(bytes_at(319, 199), (std::array<std::uint8_t, 4>{170, 85, 0, 255}));
    EXPECT_EQ(bytes_at(5, 7), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bytes_at(1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(Palette, ConversionMatchesTheTableForEveryColourAndLength) {
    // The packed RGBA words that every converted pixel must equal.
    const auto& table = default_palette_rgba();
    // Every colour, in every pairing with its neighbours, across the whole screen.
    Screen s = graphics_screen();
    // The mixed formula gives every index from 0 to 255 against many different neighbours. For
    // example, (1, 1) is 7 + 13 + 1 = 21.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) ASSERT_TRUE(s.set_pixel(x, y, (x * 7 + y * 13 + x * y) % 256));
    std::vector<std::uint32_t> out(s.pixels().size());
    indexes_to_rgba(s.pixels(), out.data());
    // Each output word is compared with the table entry for its source index, stopping at the
    // first mismatch.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], table[s.pixels()[i]]) << "pixel " << i;

    // Lengths that are not whole blocks, from any starting offset; nothing past the end is written.
    std::vector<std::uint8_t> indexes(40);
    // The subtraction wraps, and the cast keeps it modulo 256. Index 24, for example, gives 255 -
    // 264, which is 247.
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>(255 - 11 * i);
    // Offsets 0 to 2 and lengths 0 to 20 keep every subspan inside the 40 indexes. The lengths
    // include 0, and they include counts that are not a multiple of any block size the conversion
    // may use.
    for (std::size_t offset = 0; offset < 3; ++offset)
        for (std::size_t n = 0; n + offset <= 20; ++n) {
            // One extra word is filled with a sentinel. If it survives, the conversion wrote
            // exactly n words and nothing after them.
            std::vector<std::uint32_t> converted(n + 1, 0xDEADBEEF);
            // With n = 0 the span is empty and only the sentinel is checked.
            indexes_to_rgba(std::span(indexes).subspan(offset, n), converted.data());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(converted[i], table[indexes[offset + i]]) << n << " " << i;
            ASSERT_EQ(converted[n], 0xDEADBEEF) << n;
        }
}

// ---- Modes --------------------------------------------------------------------

TEST(Screen, StartsInTheTextModeAndGraphicsModeIsBlack) {
    // A new screen is in the text mode, 640 x 400 with 80 columns.
    Screen s;
    EXPECT_EQ(s.mode(), text_mode_number);
    EXPECT_EQ(s.width(), 640);
    EXPECT_EQ(s.height(), 400);
    EXPECT_EQ(s.columns(), 80);
    // Pixels are refused in the text mode, and mode 12 is refused outright.
    EXPECT_FALSE(s.set_pixel(1, 1, 15)) << "no pixels in the text mode";
    EXPECT_FALSE(s.set_mode(12));

    // The graphics mode is 320 x 200, one byte per pixel, with a 40 x 25 text grid of 8 x 8 cells.
    // A newly entered screen is all colour 0.
    ASSERT_TRUE(s.set_mode(graphics_mode_number));
    EXPECT_EQ(s.width(), 320);
    EXPECT_EQ(s.height(), 200);
    EXPECT_EQ(s.columns(), 40);
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.pixels().size(), 64'000u);
    EXPECT_EQ(count_colour(s, 0), 64'000);
    // This paints the screen and moves the cursor, so the repeated set_mode below shows that even
    // re-entering the same mode blanks every pixel and puts the cursor back at row 1, column 1.
    ASSERT_TRUE(s.draw_line(0, 0, 319, 199, 3, LineStyle::filled_box));
    ASSERT_TRUE(s.locate(7, 9));
    ASSERT_TRUE(s.set_mode(graphics_mode_number));
    EXPECT_EQ(count_colour(s, 0), 64'000);
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 1);

    ASSERT_TRUE(s.draw_line(0, 0, 319, 199, 3, LineStyle::filled_box));
    ASSERT_TRUE(s.locate(7, 9));
    // clear() has the same effect as re-entering the mode: all 64,000 pixels are 0 and the cursor
    // is at 1, 1.
    s.clear();
    EXPECT_EQ(count_colour(s, 0), 64'000);
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 1);
}

// ---- Text grid ------------------------------------------------------------------

TEST(TextGrid, PrintedCellPaintsAllSixtyFourPixelsOverAnyBackground) {
    // Every pixel starts as colour 4, so a printed cell that left any pixel alone would show as 4.
    // Row 5, column 7 starts at pixel (48, 32), since (7 - 1) x 8 = 48 and (5 - 1) x 8 = 32.
    Screen s = filled_screen(4);
    ASSERT_TRUE(s.locate(5, 7));
    s.print("A");
    const auto g = asset_glyph('A');
    int glyph_pixels = 0;
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            // The glyph row's bit for column x, with the leftmost pixel in the high bit.
            const bool on = (g[y] & (0x80 >> x)) != 0;
            glyph_pixels += on;
            // A set bit must be colour 15 and a clear bit colour 0, whatever was under the cell.
            EXPECT_EQ(s.pixel(48 + x, 32 + y), on ? 15 : 0) << "cell pixel " << x << "," << y;
        }
    // This guards against a blank glyph, which would let the loop above pass with every pixel 0.
    EXPECT_GT(glyph_pixels, 8) << "the asset's 'A' has a shape";
    // Nothing outside the cell changed.
    EXPECT_EQ(count_colour(s, 4), 64'000 - 64);
    // Printing moves the cursor to column 1 of the next row.
    EXPECT_EQ(s.cursor_row(), 6);
    EXPECT_EQ(s.cursor_column(), 1);
    // A space paints its whole cell in the background colour.
    ASSERT_TRUE(s.locate(5, 8));
    s.print(" ");
    // The whole 8 x 8 cell of the space is colour 0.
    EXPECT_TRUE(cell_is(s, 5, 8, 0));
}

// The second text is 15 characters over a first text of 16. Only its own cells are repainted, so
// column 16 keeps the '!' and column 17 was never written.
TEST(TextGrid, ShorterTextLeavesTheLongerOnesTail) {
    Screen s = graphics_screen();
    ASSERT_TRUE(s.locate(19, 1));
    s.print("You are winning!");
    ASSERT_TRUE(s.locate(19, 1));
    s.print("You are losing.");
    const std::string now = "You are losing.!";
    // `now` is indexed from 0 while grid columns count from 1.
    for (int c = 1; c <= 16; ++c) EXPECT_TRUE(cell_shows(s, 19, c, now[c - 1])) << "column " << c;
    EXPECT_TRUE(cell_is(s, 19, 17, 0));
}

// Forty characters fill row 2 exactly. The cursor then moves down once, to row 3, not twice.
TEST(TextGrid, WrapsAtColumnFortyAndEndsOnTheNextRow) {
    Screen s = graphics_screen();
    const std::string forty(40, 'x');
    ASSERT_TRUE(s.locate(2, 1));
    s.print(forty);
    EXPECT_EQ(s.cursor_row(), 3) << "exactly a full row moves down once";
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_TRUE(cell_shows(s, 2, 40, 'x'));
    EXPECT_TRUE(cell_is(s, 3, 1, 0));

    // Columns 38 to 40 take 'a' to 'c'. The wrap puts 'd' to 'f' in row 6, columns 1 to 3, and the
    // line ends by moving to row 7.
    ASSERT_TRUE(s.locate(5, 38));
    s.print("abcdef");
    EXPECT_TRUE(cell_shows(s, 5, 38, 'a'));
    EXPECT_TRUE(cell_shows(s, 5, 40, 'c'));
    EXPECT_TRUE(cell_shows(s, 6, 1, 'd'));
    EXPECT_TRUE(cell_shows(s, 6, 3, 'f'));
    EXPECT_EQ(s.cursor_row(), 7);
    EXPECT_EQ(s.cursor_column(), 1);
}

// Each row r of 1 to 25 shows the letter 'A' + r - 1 in column 1.
Screen lettered_rows() {
    Screen s = graphics_screen();
    // write_row places a one-letter string in column 1, giving 'A' in row 1 through 'Y' in row 25.
    for (int r = 1; r <= 25; ++r) s.write_row(r, std::string(1, static_cast<char>('A' + r - 1)));
    return s;
}

// After printing in row 24 or 25, rows 1 to 24 each take the content of the row below, and row 24
// becomes blank. Row 25 is left as it was, and the cursor ends at row 24, column 1.
TEST(TextGrid, MovingDownFromRow24Or25ScrollsRowsOneTo24) {
    for (const int from_row : {24, 25}) {
        SCOPED_TRACE(from_row);
        Screen s = lettered_rows();
        ASSERT_TRUE(s.locate(from_row, 5));
        s.print("*");
        // Row r now shows the letter that was in row r + 1, which is 'A' + r.
        for (int r = 1; r <= 22; ++r) EXPECT_TRUE(cell_shows(s, r, 1, static_cast<char>('A' + r))) << "row " << r;
        if (from_row == 24) {
            EXPECT_TRUE(cell_shows(s, 23, 1, 'X'));
            EXPECT_TRUE(cell_shows(s, 23, 5, '*')) << "the printed row moved up with the others";
            EXPECT_TRUE(cell_shows(s, 25, 1, 'Y'));
            EXPECT_TRUE(cell_is(s, 25, 5, 0));
        } else {
            EXPECT_TRUE(cell_shows(s, 23, 1, 'X'));
            EXPECT_TRUE(cell_shows(s, 25, 5, '*')) << "row 25 stays where it is";
            EXPECT_TRUE(cell_shows(s, 25, 1, 'Y'));
        }
        for (int c = 1; c <= 40; ++c) EXPECT_TRUE(cell_is(s, 24, c, 0)) << "row 24 comes in blank, column " << c;
        EXPECT_EQ(s.cursor_row(), 24);
        EXPECT_EQ(s.cursor_column(), 1);
    }
    // Row 23 does not scroll.
    Screen s = lettered_rows();
    // An empty print from row 23 only moves the cursor to 24. Row 1 still shows 'A', so nothing
    // scrolled.
    ASSERT_TRUE(s.locate(23, 1));
    s.print("");
    EXPECT_EQ(s.cursor_row(), 24);
    EXPECT_TRUE(cell_shows(s, 1, 1, 'A'));
}

// Rows outside 1 to 25 and columns outside 1 to 40 are each refused, and the cursor stays at 12,
// 30 after every refusal.
TEST(TextGrid, LocateOutsideTheGridIsRefusedAndKeepsTheCursor) {
    Screen s = graphics_screen();
    ASSERT_TRUE(s.locate(12, 30));
    const int refused[][2] = {{0, 1}, {26, 1}, {-1, 1}, {1, 41}, {1, -1}, {25, 41}, {3, 0}};
    for (const auto& rc : refused) {
        EXPECT_FALSE(s.locate(rc[0], rc[1])) << rc[0] << "," << rc[1];
        EXPECT_EQ(s.cursor_row(), 12);
        EXPECT_EQ(s.cursor_column(), 30);
    }
    ASSERT_TRUE(s.locate(25, 40));
    EXPECT_EQ(s.cursor_row(), 25);
    EXPECT_EQ(s.cursor_column(), 40);
    // An empty column moves only the row; the column stays 40.
    ASSERT_TRUE(s.locate(3, std::nullopt)) << "no column keeps the column";
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_EQ(s.cursor_column(), 40);
}

// A number with no minus sign gets a leading space where the sign would go, and -0.0 is printed as
// " 0", not "-0".
TEST(TextGrid, NumberToText) {
    EXPECT_EQ(number_text(1), " 1");
    EXPECT_EQ(number_text(0), " 0");
    EXPECT_EQ(number_text(-3), "-3");
    EXPECT_EQ(number_text(309), " 309");
    EXPECT_EQ(number_text(-0.0), " 0");
}

// ---- Lines and boxes --------------------------------------------------------------

TEST(DrawLine, LineIncludesBothCornersInEitherDirection) {
    // The same horizontal line is drawn in both directions. Both endpoints are included, giving 21
    // pixels from x = 0 to 20.
    for (const bool reversed : {false, true}) {
        Screen s = graphics_screen();
        if (reversed)
            ASSERT_TRUE(s.draw_line(20, 40, 0, 40, 14, LineStyle::line));
        else
            ASSERT_TRUE(s.draw_line(0, 40, 20, 40, 14, LineStyle::line));
        for (int x = 0; x <= 20; ++x) EXPECT_EQ(s.pixel(x, 40), 14) << x;
        EXPECT_EQ(count_colour(s, 14), 21);
    }
    Screen s = graphics_screen();
    // A line whose ends coincide sets exactly one pixel.
    ASSERT_TRUE(s.draw_line(7, 3, 7, 3, 5, LineStyle::line));
    EXPECT_EQ(s.pixel(7, 3), 5);
    EXPECT_EQ(count_colour(s, 5), 1);
}

TEST(DrawLine, DiagonalPixels) {
    Screen s = graphics_screen();
    // A 45-degree line steps both axes each pixel: 5 pixels for 4 steps.
    ASSERT_TRUE(s.draw_line(10, 10, 14, 14, 2, LineStyle::line));
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(s.pixel(10 + i, 10 + i), 2);
    EXPECT_EQ(count_colour(s, 2), 5);

    // A shallow line: one pixel per column, the row stepping half way along.
    Screen t = graphics_screen();
    // The exact row at x = 1 is 1/3, which rounds to 0. At x = 2 it is 2/3, which rounds to 1.
    ASSERT_TRUE(t.draw_line(0, 0, 3, 1, 2, LineStyle::line));
    EXPECT_EQ(t.pixel(0, 0), 2);
    EXPECT_EQ(t.pixel(1, 0), 2);
    EXPECT_EQ(t.pixel(2, 1), 2);
    EXPECT_EQ(t.pixel(3, 1), 2);
    EXPECT_EQ(count_colour(t, 2), 4);

    // A steep line upwards and to the left: one pixel per row.
    Screen u = graphics_screen();
    // This line spans 31 rows and 11 columns, so it is steep and sets one pixel per row, 31 in
    // all.
    ASSERT_TRUE(u.draw_line(50, 90, 40, 60, 2, LineStyle::line));
    EXPECT_EQ(count_colour(u, 2), 31);
    for (int y = 60; y <= 90; ++y) {
        int in_row = 0;
        for (int x = 0; x < 320; ++x) in_row += u.pixel(x, y) == 2;
        EXPECT_EQ(in_row, 1) << "row " << y;
    }
    EXPECT_EQ(u.pixel(50, 90), 2);
    EXPECT_EQ(u.pixel(40, 60), 2);
}

// Where the minor step falls exactly half way, the pixel is taken half away
// from the start: the same line drawn the other way round picks the other
// pixel there, and every other pixel is the same.
TEST(DrawLine, HalfWayStepsRoundAwayFromTheStart) {
    // Each case lists every pixel the line must set, and the count check rejects any extra.
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    };
    // From (0, 0) to (2, 1), the row at x = 1 is exactly 0.5. Rounding away from the start gives
    // 1, and from (2, 1) it gives 0. The off-screen case is drawn from x = -2; the tie at x = -1
    // falls off the screen, and x = 1 (y 1.5) becomes row 2.
    const Case cases[] = {
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {5, 5, 6, 7, {{5, 5}, {6, 6}, {6, 7}}},               // steep: the column steps half way down
        {10, 10, 14, 12, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}}},
        {14, 12, 10, 10, {{14, 12}, {13, 11}, {12, 11}, {11, 10}, {10, 10}}},
        // Started off the screen: the part on it is that of the whole line.
        {-2, 0, 2, 2, {{0, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        Screen s = graphics_screen();
        ASSERT_TRUE(s.draw_line(c.x1, c.y1, c.x2, c.y2, 2, LineStyle::line));
        for (const auto& [x, y] : c.pixels) EXPECT_EQ(s.pixel(x, y), 2) << x << ", " << y;
        // The count equals the listed pixels, so no pixel outside the list was set.
        EXPECT_EQ(count_colour(s, 2), static_cast<int>(c.pixels.size()));
    }
}

TEST(DrawLine, BoxAndFilledBoxWithCornersInAnyOrder) {
    // The same 10..30 by 20..25 rectangle, given corner-first in all four orders.
    const double corners[][4] = {{10, 20, 30, 25}, {30, 25, 10, 20}, {30, 20, 10, 25}, {10, 25, 30, 20}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " " << c[2] << "," << c[3]);
        Screen filled = graphics_screen();
        ASSERT_TRUE(filled.draw_line(c[0], c[1], c[2], c[3], 8, LineStyle::filled_box));
        // The filled box is 21 columns by 6 rows, which is 126 pixels.
        EXPECT_EQ(count_colour(filled, 8), 21 * 6);
        EXPECT_EQ(filled.pixel(10, 20), 8);
        EXPECT_EQ(filled.pixel(30, 25), 8);
        EXPECT_EQ(filled.pixel(20, 22), 8);
        EXPECT_EQ(filled.pixel(9, 20), 0);
        EXPECT_EQ(filled.pixel(31, 25), 0);
        EXPECT_EQ(filled.pixel(10, 26), 0);

        Screen box = graphics_screen();
        ASSERT_TRUE(box.draw_line(c[0], c[1], c[2], c[3], 7, LineStyle::box));
        // The two full rows are 21 pixels each. The side columns add only rows 21 to 24, 4 each,
        // because the corners are already counted: 50 in all.
        EXPECT_EQ(count_colour(box, 7), 2 * 21 + 2 * 4);
        for (int x = 10; x <= 30; ++x) {
            EXPECT_EQ(box.pixel(x, 20), 7);
            EXPECT_EQ(box.pixel(x, 25), 7);
        }
        for (int y = 20; y <= 25; ++y) {
            EXPECT_EQ(box.pixel(10, y), 7);
            EXPECT_EQ(box.pixel(30, y), 7);
        }
        EXPECT_EQ(box.pixel(20, 22), 0) << "a box is hollow";
    }
}

TEST(DrawLine, ClipsAtTheEdgesWithoutWrappingOrHanging) {
    // The race's last centre-line dash ends one pixel past the right edge.
    Screen s = graphics_screen();
    // x runs from 300 to 320, which is 21 points. The one at 320 is dropped, leaving 20, and
    // nothing spills into row 41.
    ASSERT_TRUE(s.draw_line(300, 40, 320, 40, 14, LineStyle::line));
    EXPECT_EQ(count_colour(s, 14), 20);
    EXPECT_EQ(s.pixel(319, 40), 14);
    EXPECT_EQ(s.pixel(0, 41), 0) << "nothing wraps onto the next row";

    // 20 pixels past the right and the bottom edges.
    Screen t = graphics_screen();
    // Only x 310 to 319 and y 190 to 199 remain, 10 pixels each.
    ASSERT_TRUE(t.draw_line(310, 100, 339, 100, 12, LineStyle::line));
    ASSERT_TRUE(t.draw_line(5, 190, 5, 219, 12, LineStyle::line));
    EXPECT_EQ(count_colour(t, 12), 10 + 10);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(t.pixel(x, 101), 0);

    // From far off the screen: the on-screen part is exactly that of the whole line.
    Screen u = graphics_screen();
    // The level line sets x 0 to 100, 101 pixels. The diagonal drawn next repaints (100, 100) with
    // colour 10, leaving 100 of colour 9.
    ASSERT_TRUE(u.draw_line(-30000, 100, 100, 100, 9, LineStyle::line));
    // Clipped to the screen, the diagonal y = x sets (0, 0) through (199, 199), since the 200 rows
    // end before the 320 columns do.
    ASSERT_TRUE(u.draw_line(-1000, -1000, 1000, 1000, 10, LineStyle::line));
    EXPECT_EQ(count_colour(u, 9), 101 - 1) << "the diagonal crosses (100, 100)";
    EXPECT_EQ(count_colour(u, 10), 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(u.pixel(i, i), 10);

    // Entirely off the screen: nothing drawn, and no error.
    Screen v = graphics_screen();
    // Row -10, column 400 and a box wholly above and left of the screen all return true and set
    // nothing.
    ASSERT_TRUE(v.draw_line(-500, -10, 900, -10, 3, LineStyle::line));
    ASSERT_TRUE(v.draw_line(400, -300, 400, 900, 3, LineStyle::line));
    ASSERT_TRUE(v.draw_line(-50, -50, -10, -10, 3, LineStyle::filled_box));
    EXPECT_EQ(count_colour(v, 3), 0);

    // The whole coordinate range, in every style: quick, clipped, on screen only.
    Screen w = graphics_screen();
    // The extremes of the 16-bit range are accepted and clipped.
    ASSERT_TRUE(w.draw_line(-32768, -32768, 32767, 32767, 1, LineStyle::line));
    ASSERT_TRUE(w.draw_line(32767, -32768, -32768, 199, 2, LineStyle::line));
    // The box's sides lie at -32768 and 32767, all off the screen, so it sets nothing.
    ASSERT_TRUE(w.draw_line(-32768, -32768, 32767, 32767, 3, LineStyle::box));
    EXPECT_EQ(count_colour(w, 3), 0) << "the box's sides lie outside the screen";
    // The filled band covers rows 10 to 12 across the full width, which is 960 pixels.
    ASSERT_TRUE(w.draw_line(-32768, 10, 32767, 12, 4, LineStyle::filled_box));
    EXPECT_EQ(count_colour(w, 4), 3 * 320);
}

// Both draw_line and set_pixel round a coordinate to the nearest integer, with ties going to the
// even one: 0.5 gives 0, 1.5 and 2.5 give 2, and -0.5 gives 0.
TEST(DrawLine, CoordinatesRoundToNearestTiesToEven) {
    struct Case {
        double given;
        int pixel;
    };
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}};
    for (const auto& c : cases) {
        Screen s = graphics_screen();
        ASSERT_TRUE(s.draw_line(c.given, c.given, c.given, c.given, 6, LineStyle::line));
        ASSERT_TRUE(s.set_pixel(c.given, 150, 7));
        EXPECT_EQ(s.pixel(c.pixel, c.pixel), 6) << c.given;
        EXPECT_EQ(s.pixel(c.pixel, 150), 7) << c.given;
        EXPECT_EQ(count_colour(s, 6), 1) << c.given;
    }
    // A box's corners round alike, ties to even, before the box is clipped:
    // -0.6 is -1 (off the screen), 1.5 is 2 and 2.5 is 2.
    struct BoxCase {
        // The corners as given, then the expected on-screen rectangle after rounding and clipping.
        double x1, y1, x2, y2;
        int left, top, right, bottom;
    };
    // In the second box, 10.4999 gives 10, 20.5001 gives 21, 13.5 gives 14 and 21.5 gives 22, a 5
    // x 2 box. In the last box, 319.6 and 199.6 round to 320 and 200, which are clipped to 319 and
    // 199.
    const BoxCase boxes[] = {
        {0.5, 0.5, 2.5, 1.5, 0, 0, 2, 2},
        {10.4999, 20.5001, 13.5, 21.5, 10, 21, 14, 22},
        {-0.6, 3.0, 1.5, 4.5, 0, 3, 2, 4},
        {318.5, 198.5, 319.6, 199.6, 318, 198, 319, 199},
    };
    for (const BoxCase& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2);
        Screen s = graphics_screen();
        ASSERT_TRUE(s.draw_line(b.x1, b.y1, b.x2, b.y2, 6, LineStyle::filled_box));
        // The clipped rectangle, counted inclusively on both axes.
        EXPECT_EQ(count_colour(s, 6), (b.right - b.left + 1) * (b.bottom - b.top + 1));
        EXPECT_EQ(s.pixel(b.left, b.top), 6);
        EXPECT_EQ(s.pixel(b.right, b.bottom), 6);
    }
}

// Colours outside 0 to 255, and infinite or NaN coordinates, make both calls return false.
TEST(DrawLine, RefusedArgumentsLeaveTheScreenUntouched) {
    Screen s = filled_screen(5);
    // A snapshot taken so that every refused call can be shown to have changed no pixel.
    const std::vector<std::uint8_t> before = s.pixels();
    EXPECT_FALSE(s.draw_line(0, 0, 10, 10, 256, LineStyle::line));
    EXPECT_FALSE(s.draw_line(0, 0, 10, 10, -1, LineStyle::filled_box));
    EXPECT_FALSE(s.draw_line(0, 0, INFINITY, 10, 1, LineStyle::line));
    EXPECT_FALSE(s.draw_line(0, 0, 10, std::nan(""), 1, LineStyle::box));
    EXPECT_FALSE(s.draw_line(-INFINITY, 0, 10, 10, 1, LineStyle::filled_box));
    EXPECT_FALSE(s.set_pixel(3, 3, 300));
    EXPECT_FALSE(s.set_pixel(std::nan(""), 3, 1));
    EXPECT_EQ(s.pixels(), before);
    // A point off the screen is no error, however far off; it is ignored.
    for (const double far : {320.0, -1.0, 32'768.0, -32'769.0, 1e12, -1e300, 1.7e308}) {
        // An off-screen point, even one beyond any integer type such as 1.7e308, returns true and
        // changes nothing.
        EXPECT_TRUE(s.set_pixel(far, 10, 1)) << far;
        EXPECT_TRUE(s.set_pixel(10, far, 1)) << far;
    }
    // The screen still equals the snapshot after the refused and the off-screen calls.
    EXPECT_EQ(s.pixels(), before);
}

// Lines and boxes whose corners lie far off the screen, beyond any 16- or
// 32-bit coordinate: each is clipped and draws exactly the pixels the screen
// shows of it.
TEST(DrawLine, FarCoordinatesAreClippedNotRefused) {
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        LineStyle style;
        // This predicate gives, for each screen pixel, whether the clipped drawing must set it.
        bool (*lit)(int x, int y);  // the pixels the clipped drawing sets
    };
    // For "one in three", x / 3 has a fractional part of 0, 1/3 or 2/3, never one half. (x + 1) /
    // 3 in integer division is that value rounded: x = 2 gives 1.
    const Case cases[] = {
        {"level across", -1e12, 100, 1e12, 100, LineStyle::line, [](int, int y) { return y == 100; }},
        {"upright across", 160, -1e300, 160, 1e300, LineStyle::line, [](int x, int) { return x == 160; }},
        {"diagonal to 2^40", 0, 0, 1099511627776.0, 1099511627776.0, LineStyle::line,
         [](int x, int y) { return x == y; }},
        {"one in three", 0, 0, 3e9, 1e9, LineStyle::line,
         [](int x, int y) { return y == (x + 1) / 3; }},  // y = x / 3 rounded, never a tie
        {"beyond 32768", -40'000, 50, 40'000, 50, LineStyle::line, [](int, int y) { return y == 50; }},
        {"wholly off", -1e9, -5, 1e9, -5, LineStyle::line, [](int, int) { return false; }},
        {"box round the screen", -1e300, -1e300, 1e300, 1e300, LineStyle::box, [](int, int) { return false; }},
        {"box with two rows on it", -1e9, 10, 1e9, 20, LineStyle::box,
         [](int, int y) { return y == 10 || y == 20; }},
        {"filled box over all", -1e300, -1e300, 1e300, 1e300, LineStyle::filled_box, [](int, int) { return true; }},
        {"filled band", 1e15, 30, -1e15, 50, LineStyle::filled_box,
         [](int, int y) { return y >= 30 && y <= 50; }},
    };
    for (const Case& c : cases) {
        Screen s = graphics_screen();
        ASSERT_TRUE(s.draw_line(c.x1, c.y1, c.x2, c.y2, 9, c.style)) << c.name;
        int wrong = 0;
        // Every one of the 64,000 pixels is compared with the predicate, so both missing and extra
        // pixels count as wrong.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if ((s.pixel(x, y) == 9) != c.lit(x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// ---- Sprites ---------------------------------------------------------------------

// A 10 x 5 picture at (1, 1) whose pixel (x, y) has colour 10 y + x (11 to 60).
Screen patterned_screen() {
    // Each pixel's colour encodes its place, so a misplaced byte in a capture or put shows
    // directly.
    Screen s = graphics_screen();
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 10; ++x) EXPECT_TRUE(s.set_pixel(x, y, 10 * y + x));
    return s;
}

// The store's first word is the width times 8 and its second is the height. The pixels follow as
// bytes, row by row.
TEST(Sprites, CaptureFillsTheStoreLittleEndianAndNothingMore) {
    Screen s = patterned_screen();
    SpriteStore store{};
    // The store is zeroed first, so the check of trailing bytes can tell that capture wrote
    // nothing after the 50 pixel bytes.
    store.fill(0);
    ASSERT_TRUE(s.capture_sprite(1, 1, 10, 5, store));
    EXPECT_EQ(store[0], 80) << "width x 8";
    EXPECT_EQ(store[1], 5);
    // The bytes as a little-endian machine lays the words out.
    std::array<std::uint8_t, sprite_store_words * 2> bytes{};
    // Each word is split into its low then high byte, which is how a little-endian machine stores
    // it.
    for (int w = 0; w < sprite_store_words; ++w) {
        bytes[2 * w] = static_cast<std::uint8_t>(store[w] & 0xFF);
        bytes[2 * w + 1] = static_cast<std::uint8_t>(store[w] >> 8);
    }
    EXPECT_EQ(bytes[0], 80);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 5);
    EXPECT_EQ(bytes[3], 0);
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 10; ++x) EXPECT_EQ(bytes[4 + (y - 1) * 10 + (x - 1)], 10 * y + x) << x << "," << y;
    // Bytes 4 to 53 hold the 50 pixels. Everything after them must be zero.
    for (std::size_t i = 54; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i << " of 102";
    // Pixel (1, 1), colour 11, is the low byte and pixel (2, 1), colour 12, is the high byte: 12 x
    // 256 + 11 = 3083.
    EXPECT_EQ(store[2], (12 << 8) | 11) << "first two pixels in one word, left one low";

    // Corners in the other order capture the same rectangle.
    SpriteStore again{};
    // The rectangle is normalised, so reversed corners give an identical store.
    ASSERT_TRUE(s.capture_sprite(10, 5, 1, 1, again));
    EXPECT_EQ(again, store);
}

TEST(Sprites, CaptureRefusesWhatIsOffTheScreenOrTooBig) {
    Screen s = patterned_screen();
    SpriteStore store{};
    // A corner at x = -1 or x = 320 is off the screen. The square 0 to 9 is 10 x 10, which is 100
    // pixels.
    EXPECT_FALSE(s.capture_sprite(-1, 0, 8, 4, store));
    EXPECT_FALSE(s.capture_sprite(311, 0, 320, 4, store));
    EXPECT_FALSE(s.capture_sprite(0, 0, 9, 9, store)) << "100 bytes do not fit 98";
    // The refused captures left the store all zero.
    EXPECT_EQ(store, SpriteStore{});
    Screen text;
    // A screen still in the text mode refuses any capture.
    EXPECT_FALSE(text.capture_sprite(0, 0, 1, 1, store));
}

TEST(Sprites, ExclusiveOrPutTwiceRestoresTheScreen) {
    Screen s = patterned_screen();
    SpriteStore car{};
    ASSERT_TRUE(s.capture_sprite(1, 1, 10, 5, car));
    // The band covers rows 30 to 50 in colour 8, standing for a road the sprite is put onto.
    ASSERT_TRUE(s.draw_line(0, 30, 319, 50, 8, LineStyle::filled_box));
    const std::vector<std::uint8_t> road = s.pixels();

    // Putting at (100, 31) sends sprite pixel (x, y) to (99 + x, 30 + y), each XORed with the
    // colour under it. The columns just outside, 99 and 110, stay 8.
    ASSERT_TRUE(s.put_sprite(100, 31, car));
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 10; ++x) EXPECT_EQ(s.pixel(99 + x, 30 + y), 8 ^ (10 * y + x));
    EXPECT_EQ(s.pixel(99, 31), 8);
    EXPECT_EQ(s.pixel(110, 31), 8);
    // XORing the same pixels a second time cancels the first put, so the screen equals the
    // snapshot.
    ASSERT_TRUE(s.put_sprite(100, 31, car));
    EXPECT_EQ(s.pixels(), road);
}

TEST(Sprites, ColourZeroPixelsLeaveTheScreenAsItWas) {
    Screen s = graphics_screen();
    // The only nonzero pixel in the captured area is (3, 2), which becomes sprite pixel (3, 2).
    ASSERT_TRUE(s.set_pixel(3, 2, 4));  // one red pixel in an otherwise black 10 x 5 area
    SpriteStore dot{};
    ASSERT_TRUE(s.capture_sprite(1, 1, 10, 5, dot));
    Screen grass = filled_screen(2);
    ASSERT_TRUE(grass.put_sprite(200, 100, dot));
    // That pixel lands at (202, 101) as 2 XOR 4, which is 6.
    EXPECT_EQ(grass.pixel(202, 101), 2 ^ 4);
    // All the sprite's zero pixels XOR to no change, so only one pixel differs from the
    // background.
    EXPECT_EQ(count_colour(grass, 2), 64'000 - 1);
}

TEST(Sprites, PutMustLieWhollyOnTheScreen) {
    Screen s = patterned_screen();
    SpriteStore car{};
    ASSERT_TRUE(s.capture_sprite(1, 1, 10, 5, car));
    Screen t = filled_screen(8);
    // At (310, 195) the 10 x 5 sprite covers up to (319, 199), so it fits exactly. Its last pixel
    // has colour 60.
    EXPECT_TRUE(t.put_sprite(310, 195, car)) << "right and bottom edges fit";
    EXPECT_EQ(t.pixel(319, 199), 8 ^ 60);
    EXPECT_TRUE(t.put_sprite(0, 0, car));
    EXPECT_EQ(t.pixel(0, 0), 8 ^ 11);

    Screen u = filled_screen(8);
    const std::vector<std::uint8_t> before = u.pixels();
    // An x of 311 or a y of 196 puts the sprite one pixel past the edge. Negative, far and NaN
    // positions are refused as well.
    const double refused[][2] = {{311, 0}, {0, 196}, {-1, 0}, {0, -1}, {700, 31}, {1e9, 0}, {std::nan(""), 0}};
    for (const auto& p : refused) EXPECT_FALSE(u.put_sprite(p[0], p[1], car)) << p[0] << "," << p[1];
    // An all-zero store is refused like a position off the screen.
    EXPECT_FALSE(u.put_sprite(5, 5, SpriteStore{})) << "an empty store holds no image";
    // No refused put changed any pixel.
    EXPECT_EQ(u.pixels(), before);
}

}  // namespace
}  // namespace platform
