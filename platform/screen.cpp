// The screen's pixels, text grid and sprite store layout.
#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/font.h"
#include "platform/palette.h"

namespace platform {
namespace {

// These are the limits of a signed 16-bit value. Any coordinate outside them, after rounding,
// makes the drawing call fail.
constexpr double coordinate_min = -32768.0;
constexpr double coordinate_max = 32767.0;

// Rounds a coordinate to the nearest whole number, ties to even; false when it
// is not a number the screen can take.
bool to_coordinate(double value, long& out) {
    if (!std::isfinite(value)) return false;
    const double rounded = std::nearbyint(value);
    // The range is tested after rounding: 32767.4 becomes 32767 and passes, while 32767.6 becomes
    // 32768 and fails.
    if (rounded < coordinate_min || rounded > coordinate_max) return false;
    out = static_cast<long>(rounded);
    return true;
}

bool valid_colour(int colour) { return colour >= 0 && colour < palette_size; }

// The store is 16-bit words read as bytes. An even index is a word's low byte and an odd one its
// high byte, so byte 5 is the high byte of word 2.
std::uint8_t store_byte(std::span<const std::uint16_t> store, std::size_t index) {
    const std::uint16_t word = store[index / 2];
    return static_cast<std::uint8_t>(index % 2 == 0 ? word & 0xFF : word >> 8);
}

void set_store_byte(std::span<std::uint16_t> store, std::size_t index, std::uint8_t value) {
    std::uint16_t& word = store[index / 2];
    // Only the addressed byte changes; the other half of the word is kept.
    word = index % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00) | value)
                          : static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
}

// The 8 bytes of a glyph row with bits `bits` (most significant bit leftmost),
// in memory order: 0xFF under a glyph pixel, 0 elsewhere.
std::uint64_t glyph_row_mask(std::uint8_t bits) {
    constexpr int glyph_row_patterns = 1 << glyph_size;
    // The table holds one mask for every possible glyph row. It is built on the first call only,
    // as a function-local static.
    static const auto masks = [] {
        std::array<std::uint64_t, glyph_row_patterns> m{};
        for (int b = 0; b < glyph_row_patterns; ++b) {
            std::uint8_t bytes[glyph_size];
            for (int x = 0; x < glyph_size; ++x) bytes[x] = (b & (0x80 >> x)) ? 0xFF : 0x00;
            // The bytes are copied in memory order, so byte x of the mask lines up with pixel x
            // whatever the machine's byte order.
            std::memcpy(&m[b], bytes, sizeof bytes);
        }
        return m;
    }();
    return masks[bits];
}

}  // namespace

Screen::Screen() { reset_to_start_mode(); }

void Screen::reset_to_start_mode() {
    mode_ = text_mode_number;
    width_ = start_mode_width;
    height_ = start_mode_height;
    columns_ = start_mode_columns;
    rows_ = start_mode_rows;
    cell_height_ = start_mode_cell_height;
    foreground_ = start_mode_foreground;
    background_ = text_background;
    // The start mode opens with every pixel 0, not the background colour.
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    cursor_row_ = 1;
    cursor_column_ = 1;
}

bool Screen::set_mode(int mode) {
    if (mode == text_mode_number) {
        reset_to_start_mode();
        return true;
    }
    // An unknown mode is refused and leaves the screen as it was.
    if (mode != graphics_mode_number) return false;
    mode_ = graphics_mode_number;
    width_ = screen_width;
    height_ = screen_height;
    columns_ = text_columns;
    rows_ = text_rows;
    // In graphics mode each text cell is one glyph high, so paint_cell draws each glyph row once.
    cell_height_ = glyph_size;
    foreground_ = text_foreground;
    background_ = text_background;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    cursor_row_ = 1;
    cursor_column_ = 1;
    return true;
}

std::uint8_t Screen::pixel(int x, int y) const {
    // A point off the picture reads as 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Screen::clear() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    cursor_row_ = 1;
    cursor_column_ = 1;
}

bool Screen::set_pixel(double x, double y, int colour) {
    long px = 0, py = 0;
    // Bad numbers or a bad colour return false. A valid point off the picture is accepted and
    // draws nothing.
    if (!graphics() || !to_coordinate(x, px) || !to_coordinate(y, py) || !valid_colour(colour)) return false;
    if (px >= 0 && py >= 0 && px < width_ && py < height_)
        pixels_[static_cast<std::size_t>(py) * width_ + px] = static_cast<std::uint8_t>(colour);
    return true;
}

// The corners are inclusive: (2,3) to (4,3) fills three pixels of one row.
void Screen::fill_rect(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    // Corners already ordered; clip to the picture.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1);
    y2 = std::min(y2, height_ - 1);
    if (x1 > x2 || y1 > y2) return;
    for (int y = y1; y <= y2; ++y) {
        auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
        std::fill(row + x1, row + x2 + 1, colour);
    }
}

// A straight line by the midpoint rule, both ends included. Only the stretch
// of the major axis that can meet the picture is walked, so a line far off
// the screen costs no more than one across it.
void Screen::draw_segment(long x1, long y1, long x2, long y2, std::uint8_t colour) {
    const long dx = std::labs(x2 - x1);
    const long dy = std::labs(y2 - y1);
    const long sx = x2 >= x1 ? 1 : -1;
    const long sy = y2 >= y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const long steps = x_major ? dx : dy;
    const long minor = x_major ? dy : dx;
    const long major_start = x_major ? x1 : y1;
    const long major_sign = x_major ? sx : sy;
    const long major_limit = x_major ? width_ : height_;

    // Steps i for which the major coordinate major_start + i * sign is inside 0 .. limit-1.
    long first = 0, last = steps;
    if (major_sign > 0) {
        first = std::max(first, -major_start);
        last = std::min(last, major_limit - 1 - major_start);
    } else {
        first = std::max(first, major_start - (major_limit - 1));
        last = std::min(last, major_start);
    }
    if (first > last) return;
    // The vertical case only checks its column here and then goes through the general loop below.
    if (minor == 0) {
        // Horizontal or vertical (the road's centre line): no minor steps.
        if (x_major) {
            if (y1 < 0 || y1 >= height_) return;
            // The two ends are ordered with min and max because sx may be -1.
            const long a = x1 + first * sx, b = x1 + last * sx;
            auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y1) * width_;
            std::fill(row + std::min(a, b), row + std::max(a, b) + 1, colour);
            return;
        }
        if (x1 < 0 || x1 >= width_) return;
    }
    // The minor offset at step i, rounded half away from the start point, is
    // floor((2 i minor + steps) / (2 steps)); it is kept as a quotient and a
    // remainder and carried on step by step, so only the first step divides.
    const long denominator = 2 * steps;
    // For example, with steps 4, minor 1 and first 0: the offset starts at 0 with remainder 4.
    // Each step adds 2, and the carry at step 2 gives offsets 0, 0, 1, 1, 1, which is floor((2i +
    // 4) / 8).
    const long numerator = 2 * first * minor + steps;
    // When steps is 0, both ends are one point, and the division is skipped.
    long offset = steps == 0 ? 0 : numerator / denominator;
    long remainder = steps == 0 ? 0 : numerator % denominator;
    for (long i = first; i <= last; ++i) {
        const long x = x_major ? x1 + i * sx : x1 + offset * sx;
        const long y = x_major ? y1 + offset * sy : y1 + i * sy;
        // The major coordinate is inside the picture here, but the minor one may not be, so each
        // pixel is still checked.
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
        remainder += 2 * minor;
        if (remainder >= denominator) {  // 2 minor <= 2 steps: at most one carry a step
            remainder -= denominator;
            ++offset;
        }
    }
}

bool Screen::draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style) {
    long ax = 0, ay = 0, bx = 0, by = 0;
    if (!graphics() || !to_coordinate(x1, ax) || !to_coordinate(y1, ay) || !to_coordinate(x2, bx) ||
        !to_coordinate(y2, by) || !valid_colour(colour))
        return false;
    // to_coordinate keeps every end within -32768 to 32767, so the int casts for fill_rect below
    // keep their values.
    const auto c = static_cast<std::uint8_t>(colour);
    const long left = std::min(ax, bx), right = std::max(ax, bx);
    const long top = std::min(ay, by), bottom = std::max(ay, by);
    switch (style) {
        case LineStyle::line:
            draw_segment(ax, ay, bx, by, c);
            break;
        case LineStyle::box:
            // The box's four sides share their corner pixels, which are drawn twice with the same
            // colour.
            draw_segment(left, top, right, top, c);
            draw_segment(left, bottom, right, bottom, c);
            draw_segment(left, top, left, bottom, c);
            draw_segment(right, top, right, bottom, c);
            break;
        case LineStyle::filled_box:
            fill_rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                      static_cast<int>(bottom), c);
            break;
    }
    return true;
}

bool Screen::capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) const {
    long ax = 0, ay = 0, bx = 0, by = 0;
    if (!graphics() || !to_coordinate(x1, ax) || !to_coordinate(y1, ay) || !to_coordinate(x2, bx) ||
        !to_coordinate(y2, by))
        return false;
    const long left = std::min(ax, bx), right = std::max(ax, bx);
    const long top = std::min(ay, by), bottom = std::max(ay, by);
    // The whole rectangle must lie on the picture; nothing is clipped. When this fails, or the
    // store is too small, the store is left unchanged.
    if (left < 0 || top < 0 || right >= width_ || bottom >= height_) return false;
    const long w = right - left + 1, h = bottom - top + 1;
    const std::size_t needed = sprite_header_bytes + static_cast<std::size_t>(w * h);
    if (needed > store.size() * 2) return false;
    // The width is stored times sprite_width_scale, and put_sprite divides it back out. The pixels
    // follow the header row by row as bytes.
    store[0] = static_cast<std::uint16_t>(w * sprite_width_scale);
    store[1] = static_cast<std::uint16_t>(h);
    std::size_t at = sprite_header_bytes;
    for (long y = top; y <= bottom; ++y)
        for (long x = left; x <= right; ++x) set_store_byte(store, at++, pixel(static_cast<int>(x), static_cast<int>(y)));
    return true;
}

// The sprite is combined with the screen by XOR, so putting the same sprite twice at one place
// restores the picture.
bool Screen::put_sprite(double x, double y, std::span<const std::uint16_t> store) {
    long px = 0, py = 0;
    if (!graphics() || !to_coordinate(x, px) || !to_coordinate(y, py) || store.size() < 2) return false;
    const long w = store[0] / sprite_width_scale;
    const long h = store[1];
    if (w == 0 || h == 0) return false;
    // The store must hold the header and w × h bytes. A sprite that would reach past any edge of
    // the picture is refused whole.
    if (sprite_header_bytes + static_cast<std::size_t>(w * h) > store.size() * 2) return false;
    if (px < 0 || py < 0 || px + w > width_ || py + h > height_) return false;
    std::size_t at = sprite_header_bytes;
    for (long row = 0; row < h; ++row) {
        std::uint8_t* line = &pixels_[static_cast<std::size_t>(py + row) * width_ + px];
        for (long col = 0; col < w; ++col) line[col] ^= store_byte(store, at++);
    }
    return true;
}

bool Screen::locate(int row, int column) {
    // Rows run from 1 to rows_. Column 0 is allowed and moves only the row, keeping the current
    // column.
    if (row < 1 || row > rows_ || column < 0 || column > columns_) return false;
    cursor_row_ = row;
    if (column != 0) cursor_column_ = column;
    return true;
}

void Screen::paint_cell(int row, int column, std::uint8_t character) {
    const auto& g = glyph(character);
    const int x0 = (column - 1) * glyph_size;
    const int y0 = (row - 1) * cell_height_;
    // This gives 1 in graphics mode. gy / repeat maps each pixel row of the cell to its glyph row.
    const int repeat = cell_height_ / glyph_size;  // the text mode doubles each glyph row
    // A glyph row becomes its 8 pixels at once: each byte of the row's mask is
    // all ones under a glyph pixel, so the row is the foreground there and the
    // background elsewhere.
    constexpr std::uint64_t every_byte = 0x0101010101010101ULL;
    // Multiplying by every_byte copies the colour into all eight bytes: colour 3 gives
    // 0x0303030303030303.
    const std::uint64_t foreground = every_byte * foreground_;
    const std::uint64_t background = every_byte * background_;
    for (int gy = 0; gy < cell_height_; ++gy) {
        const std::uint64_t mask = glyph_row_mask(g[gy / repeat]);
        const std::uint64_t pixels = (mask & foreground) | (~mask & background);
        std::memcpy(&pixels_[static_cast<std::size_t>(y0 + gy) * width_ + x0], &pixels, sizeof pixels);
    }
}

void Screen::scroll_up() {
    // One text row is cell_height_ pixel rows. Rows from scroll_rows down are never moved or
    // cleared.
    const std::size_t row_bytes = static_cast<std::size_t>(cell_height_) * width_;
    const auto top = pixels_.begin();
    // Rows 2 to scroll_rows move up by one. std::copy allows this overlap because the destination
    // starts before the source.
    std::copy(top + static_cast<std::ptrdiff_t>(row_bytes), top + static_cast<std::ptrdiff_t>(row_bytes * scroll_rows),
              top);
    std::fill(top + static_cast<std::ptrdiff_t>(row_bytes * (scroll_rows - 1)),
              top + static_cast<std::ptrdiff_t>(row_bytes * scroll_rows), background_);
}

void Screen::move_down() {
    cursor_column_ = 1;
    // The cursor goes down a row until scroll_rows; at that row the text scrolls instead and the
    // cursor stays on it.
    if (cursor_row_ < scroll_rows) {
        ++cursor_row_;
        return;
    }
    scroll_up();
    cursor_row_ = scroll_rows;
}

void Screen::print(std::string_view text) {
    for (const char ch : text) {
        // The cursor wraps before painting, so text filling a row exactly does not leave an extra
        // blank line before the closing move_down.
        if (cursor_column_ > columns_) move_down();
        paint_cell(cursor_row_, cursor_column_, static_cast<std::uint8_t>(ch));
        ++cursor_column_;
    }
    // Each print ends its line, so even empty text moves the cursor down.
    move_down();
}

// The whole row is repainted: the text is padded with spaces to columns_ and cut beyond it. The
// cursor does not move.
void Screen::write_row(int row, std::string_view text) {
    if (row < 1 || row > rows_) return;
    for (int column = 1; column <= columns_; ++column) {
        const std::size_t i = static_cast<std::size_t>(column - 1);
        paint_cell(row, column, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    }
}

}  // namespace platform
