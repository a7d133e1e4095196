// The "Unhandled Error" box as the window shows it: its layout on the picture
// and its drawing into the picture's colour indexes, so that it is presented
// exactly like the game's own pixels. Plain data, no window system: the front
// end draws it over every picture it takes while the box is up and hit-tests
// clicks against its buttons.
#pragma once

#include "platform/runtime/machine.h"
#include "platform/runtime/picture.h"

namespace platform {

// Colours of the box, as palette indexes.
inline constexpr int box_frame_colour = 0;       // black outline of frame and buttons
inline constexpr int box_title_colour = 1;       // blue title bar ...
inline constexpr int box_title_text_colour = 15; // ... with white text
inline constexpr int box_body_colour = 7;        // light grey body and buttons ...
inline constexpr int box_text_colour = 0;        // ... with black text

// Measures, in picture pixels.
inline constexpr int box_title_height = 12;      // the title bar, frame line included
inline constexpr int box_text_inset = 4;         // title text from the bar's left and top (+2 down)
inline constexpr int box_title_text_down = 2;
inline constexpr int box_padding = 8;            // body text and buttons from the frame
inline constexpr int box_line_height = 10;       // one line of the body text
inline constexpr int box_button_width = 48;
inline constexpr int box_button_height = 16;
inline constexpr int box_button_gap = 16;        // between Yes and No
inline constexpr int box_margin = 1;             // the least picture left around the box

struct BoxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Where each part of the box stands, centred on a picture of the given size.
// Text lines wider than the picture allows are cut at the box's right edge.
struct ErrorBoxLayout {
    BoxRect frame;
    BoxRect title_bar;
    BoxRect yes;
    BoxRect no;
    int text_x = 0;        // left of the body text
    int text_y = 0;        // top of its first line
};

ErrorBoxLayout error_box_layout(int picture_width, int picture_height, const ErrorReport& report);

// Draws the box over `picture` (title, the report's text line by line, Yes
// and No) and returns where it stands. A picture too small for the box is
// left as it is and the layout returned anyway, so clicks still find the buttons.
ErrorBoxLayout draw_error_box(Picture& picture, const ErrorReport& report);

}  // namespace platform
