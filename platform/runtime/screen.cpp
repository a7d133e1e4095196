// The screen's pixels, text grid and sprite store layout.
#include "platform/runtime/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/font.h"
#include "platform/runtime/palette.h"

namespace platform {
namespace {

// Whole coordinates within this range are drawn exactly as they are; the
// line arithmetic on them stays far inside 64 bits. A line reaching further
// out is first cut to this range (see cut_to_exact_range): exactly when it is
// level or upright or has one end in range, otherwise as closely as double
// precision can place a line between such far ends.
constexpr double exact_coordinate_limit = 1 << 20;

// Rounds a coordinate to the nearest whole number, ties to even; false when it
// is not a number the screen can take.
bool to_coordinate(double value, std::int64_t& out) {
    if (!std::isfinite(value)) return false;
    const double rounded = std::nearbyint(value);
    if (rounded < -exact_coordinate_limit || rounded > exact_coordinate_limit) return false;
    out = static_cast<std::int64_t>(rounded);
    return true;
}

// Cuts the line from (x1, y1) to (x2, y2) to the square of exact coordinates
// (Liang and Barsky's clipping by the line's parameter). False when no part
// of the line lies inside, so nothing of it can reach the screen.
bool cut_to_exact_range(double& x1, double& y1, double& x2, double& y2) {
    const auto inside = [](double v) { return v >= -exact_coordinate_limit && v <= exact_coordinate_limit; };
    const auto held = [](double v) { return std::clamp(v, -exact_coordinate_limit, exact_coordinate_limit); };
    // Level and upright lines are cut exactly.
    if (y1 == y2) {
        if (!inside(y1)) return false;
        x1 = held(x1);
        x2 = held(x2);
        return true;
    }
    if (x1 == x2) {
        if (!inside(x1)) return false;
        y1 = held(y1);
        y2 = held(y2);
        return true;
    }
    // Measured from an end inside the range, when there is one, the cut
    // points keep that end's precision.
    if (!(inside(x1) && inside(y1))) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double dx = x2 - x1, dy = y2 - y1;
    double enter = 0.0, leave = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + exact_coordinate_limit, exact_coordinate_limit - x1, y1 + exact_coordinate_limit,
                         exact_coordinate_limit - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (enter > leave) return false;
    const double ax = x1 + enter * dx, ay = y1 + enter * dy;
    const double bx = x1 + leave * dx, by = y1 + leave * dy;
    x1 = held(ax);
    y1 = held(ay);
    x2 = held(bx);
    y2 = held(by);
    return true;
}

bool valid_colour(int colour) { return colour >= 0 && colour < palette_size; }

std::uint8_t store_byte(std::span<const std::uint16_t> store, std::size_t index) {
    const std::uint16_t word = store[index / 2];
    return static_cast<std::uint8_t>(index % 2 == 0 ? word & 0xFF : word >> 8);
}

void set_store_byte(std::span<std::uint16_t> store, std::size_t index, std::uint8_t value) {
    std::uint16_t& word = store[index / 2];
    word = index % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00) | value)
                          : static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
}

// The 8 bytes of each glyph row pattern (most significant bit leftmost), in
// memory order: 0xFF under a glyph pixel, 0 elsewhere. Made at compile time,
// so painting a cell looks nothing up but the row itself.
constexpr int glyph_row_patterns = 1 << glyph_size;
constexpr int bits_per_byte = 8;
constexpr std::array<std::uint64_t, glyph_row_patterns> glyph_row_masks = [] {
    std::array<std::uint64_t, glyph_row_patterns> m{};
    for (int b = 0; b < glyph_row_patterns; ++b)
        for (int x = 0; x < glyph_size; ++x) {
            if ((b & (0x80 >> x)) == 0) continue;
            const int byte = std::endian::native == std::endian::little ? x : glyph_size - 1 - x;
            m[b] |= std::uint64_t{0xFF} << (bits_per_byte * byte);
        }
    return m;
}();

}  // namespace

Screen::Screen() { reset_to_start_mode(); }

// The two modes differ only in their layout and text colours; entering either
// blanks the picture and sends the cursor home.
struct Screen::ModeLayout {
    int mode, width, height, columns, rows, cell_height, foreground;
};

void Screen::enter(const ModeLayout& layout) {
    mode_ = layout.mode;
    width_ = layout.width;
    height_ = layout.height;
    columns_ = layout.columns;
    rows_ = layout.rows;
    cell_height_ = layout.cell_height;
    foreground_ = static_cast<std::uint8_t>(layout.foreground);
    background_ = text_background;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    cursor_row_ = 1;
    cursor_column_ = 1;
    note_whole_change();
}

void Screen::reset_to_start_mode() {
    enter({text_mode_number, start_mode_width, start_mode_height, start_mode_columns, start_mode_rows,
           start_mode_cell_height, start_mode_foreground});
}

bool Screen::set_mode(int mode) {
    if (mode == text_mode_number) {
        reset_to_start_mode();
        return true;
    }
    if (mode != graphics_mode_number) return false;
    enter({graphics_mode_number, screen_width, screen_height, text_columns, text_rows, glyph_size, text_foreground});
    return true;
}

std::uint8_t Screen::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Screen::clear() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    cursor_row_ = 1;
    cursor_column_ = 1;
    note_whole_change();
}

bool Screen::set_pixel(double x, double y, int colour) {
    if (!graphics() || !std::isfinite(x) || !std::isfinite(y) || !valid_colour(colour)) return false;
    const double px = std::nearbyint(x), py = std::nearbyint(y);
    if (px >= 0 && py >= 0 && px < width_ && py < height_) {
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        std::uint8_t& at = pixels_[static_cast<std::size_t>(iy) * width_ + static_cast<std::size_t>(ix)];
        if (at != colour) {
            at = static_cast<std::uint8_t>(colour);
            note_change(ix, iy, ix + 1, iy + 1);
        }
    }
    return true;
}

void Screen::fill_rect(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    // Corners already ordered; clip to the picture.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1);
    y2 = std::min(y2, height_ - 1);
    if (x1 > x2 || y1 > y2) return;
    note_change(x1, y1, x2 + 1, y2 + 1);
    for (int y = y1; y <= y2; ++y) {
        auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
        std::fill(row + x1, row + x2 + 1, colour);
    }
}

// A straight line by the midpoint rule, both ends included. Only the stretch
// of the major axis that can meet the picture is walked, so a line far off
// the screen costs no more than one across it.
void Screen::draw_segment(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour) {
    using Whole = std::int64_t;
    const Whole dx = x2 >= x1 ? x2 - x1 : x1 - x2;
    const Whole dy = y2 >= y1 ? y2 - y1 : y1 - y2;
    const Whole sx = x2 >= x1 ? 1 : -1;
    const Whole sy = y2 >= y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const Whole steps = x_major ? dx : dy;
    const Whole minor = x_major ? dy : dx;
    const Whole major_start = x_major ? x1 : y1;
    const Whole major_sign = x_major ? sx : sy;
    const Whole major_limit = x_major ? width_ : height_;

    // Steps i for which the major coordinate major_start + i * sign is inside 0 .. limit-1.
    Whole first = 0, last = steps;
    if (major_sign > 0) {
        first = std::max(first, -major_start);
        last = std::min(last, major_limit - 1 - major_start);
    } else {
        first = std::max(first, major_start - (major_limit - 1));
        last = std::min(last, major_start);
    }
    if (first > last) return;
    // Every pixel of the line lies in the box of its ends.
    const auto held = [](Whole v, Whole size) { return static_cast<int>(std::clamp<Whole>(v, 0, size)); };
    note_change(held(std::min(x1, x2), width_), held(std::min(y1, y2), height_), held(std::max(x1, x2) + 1, width_),
                held(std::max(y1, y2) + 1, height_));
    if (minor == 0) {
        // Horizontal or vertical (the road's centre line): no minor steps.
        if (x_major) {
            if (y1 < 0 || y1 >= height_) return;
            const Whole a = x1 + first * sx, b = x1 + last * sx;
            auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y1) * width_;
            std::fill(row + std::min(a, b), row + std::max(a, b) + 1, colour);
            return;
        }
        if (x1 < 0 || x1 >= width_) return;
    }
    // The minor offset at step i, rounded half away from the start point, is
    // floor((2 i minor + steps) / (2 steps)); it is kept as a quotient and a
    // remainder and carried on step by step, so only the first step divides.
    const Whole denominator = 2 * steps;
    const Whole numerator = 2 * first * minor + steps;
    Whole offset = steps == 0 ? 0 : numerator / denominator;
    Whole remainder = steps == 0 ? 0 : numerator % denominator;
    for (Whole i = first; i <= last; ++i) {
        const Whole x = x_major ? x1 + i * sx : x1 + offset * sx;
        const Whole y = x_major ? y1 + offset * sy : y1 + i * sy;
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
    if (!graphics() || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !valid_colour(colour))
        return false;
    const auto c = static_cast<std::uint8_t>(colour);
    if (style == LineStyle::line) {
        // Both ends rounded first, as the exact drawing does, then cut.
        double ex1 = std::nearbyint(x1), ey1 = std::nearbyint(y1), ex2 = std::nearbyint(x2), ey2 = std::nearbyint(y2);
        if (!cut_to_exact_range(ex1, ey1, ex2, ey2)) return true;
        std::int64_t ax = 0, ay = 0, bx = 0, by = 0;
        if (to_coordinate(ex1, ax) && to_coordinate(ey1, ay) && to_coordinate(ex2, bx) && to_coordinate(ey2, by))
            draw_segment(ax, ay, bx, by, c);
        return true;
    }
    // A box's sides are level or upright: its corners can be held to just
    // outside the screen without moving any pixel on it.
    const auto held = [](double v, int size) {
        return static_cast<std::int64_t>(std::clamp(std::nearbyint(v), -1.0, static_cast<double>(size)));
    };
    const std::int64_t ax = held(x1, width_), bx = held(x2, width_), ay = held(y1, height_), by = held(y2, height_);
    const std::int64_t left = std::min(ax, bx), right = std::max(ax, bx);
    const std::int64_t top = std::min(ay, by), bottom = std::max(ay, by);
    if (style == LineStyle::filled_box) {
        fill_rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom), c);
        return true;
    }
    draw_segment(left, top, right, top, c);
    draw_segment(left, bottom, right, bottom, c);
    draw_segment(left, top, left, bottom, c);
    draw_segment(right, top, right, bottom, c);
    return true;
}

bool Screen::capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) const {
    std::int64_t ax = 0, ay = 0, bx = 0, by = 0;
    if (!graphics() || !to_coordinate(x1, ax) || !to_coordinate(y1, ay) || !to_coordinate(x2, bx) ||
        !to_coordinate(y2, by))
        return false;
    const std::int64_t left = std::min(ax, bx), right = std::max(ax, bx);
    const std::int64_t top = std::min(ay, by), bottom = std::max(ay, by);
    if (left < 0 || top < 0 || right >= width_ || bottom >= height_) return false;
    const std::int64_t w = right - left + 1, h = bottom - top + 1;
    const std::size_t needed = sprite_header_bytes + static_cast<std::size_t>(w * h);
    if (needed > store.size() * 2) return false;
    store[0] = static_cast<std::uint16_t>(w * sprite_width_scale);
    store[1] = static_cast<std::uint16_t>(h);
    std::size_t at = sprite_header_bytes;
    for (std::int64_t y = top; y <= bottom; ++y)
        for (std::int64_t x = left; x <= right; ++x)
            set_store_byte(store, at++, pixel(static_cast<int>(x), static_cast<int>(y)));
    return true;
}

bool Screen::put_sprite(double x, double y, std::span<const std::uint16_t> store) {
    std::int64_t px = 0, py = 0;
    if (!graphics() || !to_coordinate(x, px) || !to_coordinate(y, py) || store.size() < 2) return false;
    const std::int64_t w = store[0] / sprite_width_scale;
    const std::int64_t h = store[1];
    if (w == 0 || h == 0) return false;
    if (sprite_header_bytes + static_cast<std::size_t>(w * h) > store.size() * 2) return false;
    if (px < 0 || py < 0 || px + w > width_ || py + h > height_) return false;
    note_change(static_cast<int>(px), static_cast<int>(py), static_cast<int>(px + w), static_cast<int>(py + h));
    std::size_t at = sprite_header_bytes;
    for (std::int64_t row = 0; row < h; ++row) {
        std::uint8_t* line = &pixels_[static_cast<std::size_t>(py + row) * width_ + px];
        for (std::int64_t col = 0; col < w; ++col) line[col] ^= store_byte(store, at++);
    }
    return true;
}

bool Screen::locate(int row, std::optional<int> column) {
    if (row < 1 || row > rows_) return false;
    if (column && (*column < 1 || *column > columns_)) return false;
    cursor_row_ = row;
    if (column) cursor_column_ = *column;
    return true;
}

void Screen::paint_cell(int row, int column, std::uint8_t character) {
    const auto& g = glyph(character);
    const int x0 = (column - 1) * glyph_size;
    const int y0 = (row - 1) * cell_height_;
    const int repeat = cell_height_ / glyph_size;  // the text mode doubles each glyph row
    // A glyph row becomes its 8 pixels at once: each byte of the row's mask is
    // all ones under a glyph pixel, so the row is the foreground there and the
    // background elsewhere. Only rows that differ count as changed, so text
    // printed again over itself (the menu's, in every pass) changes nothing.
    constexpr std::uint64_t every_byte = 0x0101010101010101ULL;
    const std::uint64_t foreground = every_byte * foreground_;
    const std::uint64_t background = every_byte * background_;
    int first_changed = cell_height_, last_changed = -1;
    std::uint8_t* at = &pixels_[static_cast<std::size_t>(y0) * width_ + x0];
    int gy = 0;
    for (const std::uint8_t bits : g) {
        const std::uint64_t mask = glyph_row_masks[bits];
        const std::uint64_t pixels = (mask & foreground) | (~mask & background);
        for (int r = 0; r < repeat; ++r, ++gy, at += width_) {
            std::uint64_t before;
            std::memcpy(&before, at, sizeof before);
            if (before == pixels) continue;
            std::memcpy(at, &pixels, sizeof pixels);
            if (last_changed < 0) first_changed = gy;
            last_changed = gy;
        }
    }
    if (last_changed >= 0) note_change(x0, y0 + first_changed, x0 + glyph_size, y0 + last_changed + 1);
}

void Screen::scroll_up() {
    const std::size_t row_bytes = static_cast<std::size_t>(cell_height_) * width_;
    const auto top = pixels_.begin();
    std::copy(top + static_cast<std::ptrdiff_t>(row_bytes), top + static_cast<std::ptrdiff_t>(row_bytes * scroll_rows),
              top);
    std::fill(top + static_cast<std::ptrdiff_t>(row_bytes * (scroll_rows - 1)),
              top + static_cast<std::ptrdiff_t>(row_bytes * scroll_rows), background_);
    note_change(0, 0, width_, cell_height_ * scroll_rows);
}

void Screen::move_down() {
    cursor_column_ = 1;
    if (cursor_row_ < scroll_rows) {
        ++cursor_row_;
        return;
    }
    scroll_up();
    cursor_row_ = scroll_rows;
}

void Screen::print(std::string_view text) {
    for (const char ch : text) {
        if (cursor_column_ > columns_) move_down();
        paint_cell(cursor_row_, cursor_column_, static_cast<std::uint8_t>(ch));
        ++cursor_column_;
    }
    move_down();
}

void Screen::write_row(int row, std::string_view text) {
    if (row < 1 || row > rows_) return;
    for (int column = 1; column <= columns_; ++column) {
        const std::size_t i = static_cast<std::size_t>(column - 1);
        paint_cell(row, column, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    }
}

}  // namespace platform
