// The presentation cycle and the picture's placement in the view.
#include "platform/common/presentation.h"

#include <algorithm>

namespace platform {
namespace {

// Rounds a non-negative size to the nearest whole pixel.
int nearest_pixel(double size) { return static_cast<int>(size + 0.5); }

// Integer halves of the spare room; they go negative when the picture is larger than the view.
// Example: view 100 and width 64 give x=18.
Placement centred(int view_width, int view_height, int width, int height) {
    return {(view_width - width) / 2, (view_height - height) / 2, width, height};
}

}  // namespace

// Each enumerator returns inside the switch; the last return is reached only by a value outside
// the enumeration.
Presentation next_presentation(Presentation state) {
    switch (state) {
        case Presentation::window: return Presentation::full_screen;
        case Presentation::full_screen: return Presentation::full_screen_smooth;
        case Presentation::full_screen_smooth: return Presentation::letterbox;
        case Presentation::letterbox: return Presentation::letterbox_smooth;
        case Presentation::letterbox_smooth: return Presentation::window;
    }
    return Presentation::window;
}

bool smoothed(Presentation presentation) {
    return presentation == Presentation::full_screen_smooth || presentation == Presentation::letterbox_smooth;
}

Placement place_picture(Presentation presentation, WindowFit fit, int view_width, int view_height,
                        int picture_width, int picture_height) {
    // Guards the divisions by the picture's size below and in picture_point's inputs.
    if (picture_width <= 0 || picture_height <= 0) return {};
    switch (presentation) {
        case Presentation::full_screen:
        case Presentation::full_screen_smooth:
            return {0, 0, view_width, view_height};
        case Presentation::letterbox:
        case Presentation::letterbox_smooth: {
            // The smaller ratio makes the picture fit both ways. Example: a view of 1920x1080 and
            // a picture of 320x200 give 6 and 5.4, so 5.4. That places 1728x1080 at (96, 0).
            const double scale = std::min(static_cast<double>(view_width) / picture_width,
                                          static_cast<double>(view_height) / picture_height);
            return centred(view_width, view_height, nearest_pixel(picture_width * scale),
                           nearest_pixel(picture_height * scale));
        }
        case Presentation::window:
            break;
    }
    // Fills the view, whatever its proportions.
    if (fit == WindowFit::stretch) return {0, 0, view_width, view_height};
    // Whole factors only, so every picture pixel is the same square of view pixels.
    const int scale = std::max(1, std::min(view_width / picture_width, view_height / picture_height));
    return centred(view_width, view_height, picture_width * scale, picture_height * scale);
}

std::optional<PicturePoint> picture_point(const Placement& placement, int x, int y, int picture_width,
                                          int picture_height) {
    // An empty placement has no pixels to hit, and the check keeps the divisions below off zero.
    if (placement.width <= 0 || placement.height <= 0) return std::nullopt;
    if (x < placement.x || y < placement.y) return std::nullopt;
    // Both offsets are non-negative here, so the division truncates down. Example: a placement at
    // x=20 with width 960 for a 320-wide picture maps x=500 to 480*320/960 = 160.
    const PicturePoint point{(x - placement.x) * picture_width / placement.width,
                             (y - placement.y) * picture_height / placement.height};
    // Points at or past the placement's right or bottom edge map to the picture's size or beyond
    // and are rejected.
    if (point.x >= picture_width || point.y >= picture_height) return std::nullopt;
    return point;
}

}  // namespace platform
