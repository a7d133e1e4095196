// The screen: the colour indexes of every pixel, the text grid laid over them
// with its cursor, the drawing, text and sprite operations on them, and the
// rectangle those operations changed since it was last taken. Plain
// single-threaded data; the runtime guards it for presentation and turns a
// refused call (a `false` result here) into error 5.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int screen_width = 320;    // pixels of the graphics mode
inline constexpr int screen_height = 200;
inline constexpr int text_columns = 40;     // text grid of the graphics mode
inline constexpr int text_rows = 25;
inline constexpr int scroll_rows = 24;      // rows 1 to 24 scroll; row 25 stays

// The text mode the program starts in: 80 x 25 cells of 8 x 16 pixels.
inline constexpr int start_mode_columns = 80;
inline constexpr int start_mode_rows = 25;
inline constexpr int start_mode_cell_height = 16;
inline constexpr int start_mode_width = 640;
inline constexpr int start_mode_height = 400;

inline constexpr int graphics_mode_number = 13;  // the 320 x 200, 256-colour mode
inline constexpr int text_mode_number = 0;

inline constexpr int text_foreground = 15;       // graphics-mode text colours
inline constexpr int text_background = 0;
inline constexpr int start_mode_foreground = 7;  // light grey on black

// A sprite store: 16-bit words, the first holding width x 8, the second the
// height, then width x height colour indexes, one byte each, little-endian,
// row by row from the top, each row left to right.
inline constexpr int sprite_header_bytes = 4;
inline constexpr int sprite_width_scale = 8;
inline constexpr int sprite_store_words = 51;
using SpriteStore = std::array<std::uint16_t, sprite_store_words>;

enum class LineStyle { line, box, filled_box };

// A rectangle of pixels, left and top included, right and bottom not.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool empty() const { return left >= right || top >= bottom; }
    // Grows to the smallest rectangle holding both.
    void include(const PixelRect& other) {
        if (other.empty()) return;
        if (empty()) {
            *this = other;
            return;
        }
        left = left < other.left ? left : other.left;
        top = top < other.top ? top : other.top;
        right = right > other.right ? right : other.right;
        bottom = bottom > other.bottom ? bottom : other.bottom;
    }
};

class Screen {
public:
    Screen();

    // Start-up state: the 80 x 25 text mode, blank, cursor at row 1, column 1.
    void reset_to_start_mode();
    // Mode 13: 320 x 200, every pixel 0, text 15 on 0, cursor at row 1, column 1.
    // Mode 0 returns to the start-up text mode. Any other mode is refused.
    bool set_mode(int mode);

    bool graphics() const { return mode_ == graphics_mode_number; }
    int mode() const { return mode_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_row() const { return cursor_row_; }        // 1-based
    int cursor_column() const { return cursor_column_; }  // 1-based

    // The colour index at (x, y); 0 outside the picture.
    std::uint8_t pixel(int x, int y) const;
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    void clear();  // every pixel 0, cursor to row 1, column 1

    // Coordinates arrive as the game's floating-point numbers and are rounded to
    // the nearest whole number, ties to even. A coordinate that is not finite,
    // or a colour outside 0 to 255, is refused; so is any pixel operation in
    // the text mode. Any finite coordinate is taken: a point off the screen is
    // ignored, and a line or box is clipped to the screen however far out its
    // corners lie.
    bool set_pixel(double x, double y, int colour);
    bool draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style);

    // Copies the rectangle between two corners, both included, into `store`.
    // Refused unless the rectangle lies wholly on the screen and fits the store.
    bool capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) const;
    // Puts an image captured into `store` with its top-left corner at (x, y),
    // each screen pixel becoming the exclusive-or of itself and the image's
    // pixel: colour 0 leaves the screen as it was, and a second put at the same
    // place restores it. Refused unless the store holds a whole image that lies
    // wholly on the screen.
    bool put_sprite(double x, double y, std::span<const std::uint16_t> store);

    // Moves the cursor; a row or a given column outside the grid is refused.
    // Without a column the cursor keeps its column.
    bool locate(int row, std::optional<int> column);
    // Prints from the cursor, wrapping at the right edge, then moves to column 1
    // of the next row; a move down from row 24 or 25 scrolls rows 1 to 24 up.
    void print(std::string_view text);
    // Writes text into row `row` from column 1 without moving the cursor or
    // scrolling; cells of that row after the text are cleared.
    void write_row(int row, std::string_view text);

    // The rectangle holding every pixel whose colour changed since the last
    // take (it may hold unchanged ones too), and a fresh start for the next;
    // a new mode or a reset covers the whole picture. One reader takes it:
    // the picture a resting loop shows (resting_picture.h).
    PixelRect take_changes() {
        const PixelRect taken = changed_;
        changed_ = PixelRect{};
        return taken;
    }

private:
    void note_change(int left, int top, int right, int bottom) { changed_.include({left, top, right, bottom}); }
    void note_whole_change() { note_change(0, 0, width_, height_); }
    struct ModeLayout;
    void enter(const ModeLayout& layout);
    void paint_cell(int row, int column, std::uint8_t character);
    void move_down();
    void scroll_up();
    void fill_rect(int x1, int y1, int x2, int y2, std::uint8_t colour);
    void draw_segment(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour);

    int mode_ = text_mode_number;
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    int cell_height_ = 0;
    std::uint8_t foreground_ = 0;
    std::uint8_t background_ = 0;
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    std::vector<std::uint8_t> pixels_;
    PixelRect changed_;
};

}  // namespace platform
