// How a window presents the picture: the presentations Alt+Enter steps
// through and where the picture stands in the window in each. Pure
// arithmetic, shared by the desktop window and the page's canvas; no window
// system here.
#pragma once

#include <optional>

namespace platform {

// The presentations, stepped through by Alt+Enter in this order.
enum class Presentation {
    window,                // in the window (see WindowFit)
    full_screen,           // the whole screen, stretched, sharp pixels
    full_screen_smooth,    // the same, smoothed
    letterbox,             // the whole screen, the picture's proportions kept
    letterbox_smooth,      // the same, smoothed
};

// The state Alt+Enter goes to from `state`.
Presentation next_presentation(Presentation state);

// True for the presentations drawn with smoothing between the picture's pixels.
bool smoothed(Presentation presentation);

// How the picture fills the view in Presentation::window.
enum class WindowFit {
    stretch,       // all of it: the desktop's window is the picture's size, or as the player resized it
    whole_factor,  // the largest whole scale that fits, centred: the page's canvas is whatever the page is
};

// Where the picture stands in the view, in view pixels from the top-left.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a picture of the given size stands in a view of the given size. An
// empty placement for a picture with no pixels. The placement may be larger
// than the view (whole factors never go below one).
Placement place_picture(Presentation presentation, WindowFit fit, int view_width, int view_height,
                        int picture_width, int picture_height);

struct PicturePoint {
    int x = 0;
    int y = 0;
};

// The picture pixel under the view point (x, y) for a picture of the given
// size at `placement`, or nothing when the point is outside the picture.
std::optional<PicturePoint> picture_point(const Placement& placement, int x, int y, int picture_width,
                                          int picture_height);

}  // namespace platform
