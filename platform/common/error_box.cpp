// Lays out and draws the "Unhandled Error" box into a picture's colour indexes.
#include "platform/common/error_box.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/runtime/font.h"

namespace platform {
namespace {

constexpr const char* yes_label = "Yes";
constexpr const char* no_label = "No";

// Splits at each '\n' and keeps empty lines: "a\nb" gives "a" and "b", "a\n" gives "a" and an
// empty last line, and empty text gives one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Every character takes glyph_size pixels across. The width counts bytes of the text, not the
// characters they may encode.
int text_width(std::string_view text) { return static_cast<int>(text.size()) * glyph_size; }

class Canvas {
public:
    explicit Canvas(Picture& picture) : picture_(picture) {}

    // Covers x from r.x up to but not including r.x + r.width, and likewise for y. Pixels off the
    // picture are dropped by set().
    void fill(const BoxRect& r, int colour) {
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) set(x, y, colour);
    }

    // Draws only the outermost rows and columns of the rectangle, one pixel thick. A zero width or
    // height draws nothing.
    void outline(const BoxRect& r, int colour) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            set(x, r.y, colour);
            set(x, r.y + r.height - 1, colour);
        }
        for (int y = r.y; y < r.y + r.height; ++y) {
            set(r.x, y, colour);
            set(r.x + r.width - 1, y, colour);
        }
    }

    // Glyph pixels only, cut at `right` (exclusive).
    void text(int x, int y, std::string_view s, int colour, int right) {
        // A glyph row's highest used bit is its leftmost pixel: gx = 0 reads bit glyph_size - 1.
        // Characters past `right` still move x on but set no pixel.
        for (const char c : s) {
            const auto& rows = glyph(static_cast<std::uint8_t>(c));
            for (int gy = 0; gy < glyph_size; ++gy)
                for (int gx = 0; gx < glyph_size; ++gx)
                    if ((rows[gy] >> (glyph_size - 1 - gx)) & 1)
                        if (x + gx < right) set(x + gx, y + gy, colour);
            x += glyph_size;
        }
    }

private:
    // Every drawing call ends here, so anything outside the picture is clipped rather than written
    // past the indexes.
    void set(int x, int y, int colour) {
        if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height) return;
        picture_.indexes[static_cast<std::size_t>(y) * picture_.width + x] = static_cast<std::uint8_t>(colour);
    }

    Picture& picture_;
};

void draw_button(Canvas& canvas, const BoxRect& button, std::string_view label) {
    canvas.fill(button, box_body_colour);
    canvas.outline(button, box_frame_colour);
    // The label is centred by halving the spare room. A label wider than the button gets a
    // negative offset, and it is cut one pixel short of the right edge so the button's frame line
    // stays whole.
    canvas.text(button.x + (button.width - text_width(label)) / 2, button.y + (button.height - glyph_size) / 2,
                label, box_text_colour, button.x + button.width - 1);
}

}  // namespace

ErrorBoxLayout error_box_layout(int picture_width, int picture_height, const ErrorReport& report) {
    const auto lines = split_lines(report.text);
    // The content is wide enough for the title with its inset on both sides, since the frame adds
    // box_padding back. It is also wide enough for both buttons and their gap: 2 * 48 + 16 = 112,
    // so the frame is at least 128 wide unless the picture is narrower.
    int content = std::max(text_width(report.title) + 2 * box_text_inset - 2 * box_padding,
                           2 * box_button_width + box_button_gap);
    for (const auto line : lines) content = std::max(content, text_width(line));

    ErrorBoxLayout layout;
    BoxRect& frame = layout.frame;
    // The frame never exceeds the picture less box_margin on each side, and never goes below zero.
    // Wider text lines are then cut at drawing time.
    frame.width = std::min(content + 2 * box_padding, std::max(picture_width - 2 * box_margin, 0));
    // The height is made of the title bar, padding, the text lines, padding, the buttons and
    // padding. For two lines that is 12 + 8 + 20 + 8 + 16 + 8 = 72.
    frame.height = box_title_height + box_padding + static_cast<int>(lines.size()) * box_line_height + box_padding +
                   box_button_height + box_padding;
    frame.x = (picture_width - frame.width) / 2;
    frame.y = (picture_height - frame.height) / 2;
    layout.title_bar = {frame.x, frame.y, frame.width, box_title_height};
    layout.text_x = frame.x + box_padding;
    layout.text_y = frame.y + box_title_height + box_padding;

    const int centre = frame.x + frame.width / 2;
    const int buttons_y = frame.y + frame.height - box_padding - box_button_height;
    // The buttons sit half the gap either side of the frame's centre. Yes ends 8 pixels left of it
    // and No starts 8 pixels right of it.
    layout.yes = {centre - box_button_gap / 2 - box_button_width, buttons_y, box_button_width, box_button_height};
    layout.no = {centre + box_button_gap / 2, buttons_y, box_button_width, box_button_height};
    return layout;
}

ErrorBoxLayout draw_error_box(Picture& picture, const ErrorReport& report) {
    const ErrorBoxLayout layout = error_box_layout(picture.width, picture.height, report);
    const BoxRect& frame = layout.frame;
    // The picture is left untouched when its indexes do not match its size, when the box would
    // leave no margin top and bottom, or when it is too narrow to hold its padding. The layout is
    // still returned.
    if (picture.indexes.size() != static_cast<std::size_t>(picture.width) * picture.height ||
        frame.height + 2 * box_margin > picture.height || frame.width <= 2 * box_padding)
        return layout;

    Canvas canvas(picture);
    const int right = frame.x + frame.width - 1;  // text stops short of the right frame line
    // The body is filled first, then the title bar over it, then the outline last, so the frame
    // line stays on top of both.
    canvas.fill(frame, box_body_colour);
    canvas.fill(layout.title_bar, box_title_colour);
    canvas.outline(frame, box_frame_colour);
    canvas.text(frame.x + box_text_inset, frame.y + box_title_text_down, report.title, box_title_text_colour, right);

    int y = layout.text_y;
    for (const auto line : split_lines(report.text)) {
        canvas.text(layout.text_x, y, line, box_text_colour, right);
        y += box_line_height;
    }
    draw_button(canvas, layout.yes, yes_label);
    draw_button(canvas, layout.no, no_label);
    return layout;
}

}  // namespace platform
