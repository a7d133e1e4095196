// The error box's layout and drawing on pictures of every size the window
// shows, and the Alt+Enter cycle: plain data, no window needed.
#include <gtest/gtest.h>

#include <string>

#include "platform/error_box.h"
#include "platform/font.h"
#include "platform/window_glut.h"

namespace {

using namespace platform;

// Fill value for blank pictures; any pixel still holding it was not drawn on by the error box.
constexpr std::uint8_t untouched = 42;

Picture blank(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, untouched)};
}

// The message has three lines: the given line, then "Illegal function call", then "Continue?".
// That is why the centring test looks for "Continue?" two line heights below the first line.
ErrorReport report(const std::string& line) {
    return {illegal_function_call, "Unhandled Error #5", line + "\nIllegal function call\nContinue?"};
}

// Row-major lookup at y * width + x with no bounds check, so callers must keep x and y inside the
// picture.
std::uint8_t at(const Picture& p, int x, int y) { return p.indexes[static_cast<std::size_t>(y) * p.width + x]; }

// True when `text` is printed at (x, y) in `colour`: every glyph pixel set.
bool printed(const Picture& p, int x, int y, const std::string& text, int colour) {
    // Character i starts glyph_size pixels right of the one before. Only the set glyph bits are
    // checked, so the background behind the text is never tested.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& rows = glyph(static_cast<std::uint8_t>(text[i]));
        for (int gy = 0; gy < glyph_size; ++gy)
            for (int gx = 0; gx < glyph_size; ++gx)
                if (((rows[gy] >> (glyph_size - 1 - gx)) & 1) &&
                    at(p, x + static_cast<int>(i) * glyph_size + gx, y + gy) != colour)
                    return false;
    }
    return true;
}

TEST(ErrorBox, DrawsTitleTextAndButtonsCentredInBothModes) {
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{640, 400}}) {
        Picture picture = blank(width, height);
        const ErrorBoxLayout box = draw_error_box(picture, report("Line: 159 (in main module)"));
        SCOPED_TRACE(width);
        // Centring leaves any odd spare pixel on the right. For example, a 301-wide frame in a 320
        // picture leaves 19 spare, so x is 9, and 9 * 2 + 301 = 319 = 320 - 1.
        EXPECT_EQ(box.frame.x * 2 + box.frame.width, width - (width - box.frame.width) % 2);
        EXPECT_EQ(box.frame.y * 2 + box.frame.height, height - (height - box.frame.height) % 2);
        EXPECT_TRUE(printed(picture, box.frame.x + box_text_inset, box.frame.y + box_title_text_down,
                            "Unhandled Error #5", box_title_text_colour));
        EXPECT_TRUE(printed(picture, box.text_x, box.text_y, "Line: 159 (in main module)", box_text_colour));
        EXPECT_TRUE(printed(picture, box.text_x, box.text_y + 2 * box_line_height, "Continue?", box_text_colour));
        // The corner pixel belongs to the frame, and the one diagonally inside it to the title
        // bar.
        EXPECT_EQ(at(picture, box.frame.x, box.frame.y), box_frame_colour);
        EXPECT_EQ(at(picture, box.frame.x + 1, box.frame.y + 1), box_title_colour);
        // Yes left of No, both inside the frame, same row; the picture around is untouched.
        EXPECT_LT(box.yes.x + box.yes.width, box.no.x);
        EXPECT_EQ(box.yes.y, box.no.y);
        EXPECT_LE(box.no.x + box.no.width, box.frame.x + box.frame.width);
        EXPECT_EQ(at(picture, box.frame.x - 1, box.frame.y), untouched);
        EXPECT_EQ(at(picture, 0, 0), untouched);
    }
}

TEST(ErrorBox, OverlongLinesAndTinyPicturesStayInBounds) {
    Picture picture = blank(320, 200);
    // Five hundred characters are far wider than 320 pixels, so the frame is clamped to box_margin
    // on each side.
    const ErrorBoxLayout box = draw_error_box(picture, report(std::string(500, 'W')));
    EXPECT_EQ(box.frame.x, box_margin);
    EXPECT_EQ(box.frame.width, 320 - 2 * box_margin);
    for (int y = 0; y < 200; ++y) EXPECT_EQ(at(picture, 0, y), untouched) << y;

    // Pictures too small for the box, down to 0 x 0, must come back with every pixel unchanged.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{40, 30}}) {
        Picture tiny = blank(width, height);
        draw_error_box(tiny, report("Line: 1 (in main module)"));
        EXPECT_EQ(tiny.indexes, blank(width, height).indexes);
    }
    // A picture whose pixel vector does not match its stated size must be neither drawn on nor
    // resized.
    Picture inconsistent{320, 200, {}};  // no pixels for its size
    draw_error_box(inconsistent, report("Line: 1 (in main module)"));
    EXPECT_TRUE(inconsistent.indexes.empty());
}

TEST(Presentation, AltEnterStepsThroughFiveStatesBackToTheWindow) {
    const Presentation order[] = {Presentation::window, Presentation::full_screen, Presentation::full_screen_smooth,
                                  Presentation::letterbox, Presentation::letterbox_smooth};
    // The modulo makes letterbox_smooth step back to window, closing the five-state cycle.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next_presentation(order[i]), order[(i + 1) % 5]) << i;
}

}  // namespace
