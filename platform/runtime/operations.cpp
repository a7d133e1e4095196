// Forwards the game's operations to the current runtime.
#include "platform/runtime/operations.h"

#include <cmath>
#include <cstdio>

#include "platform/runtime/runtime.h"

namespace platform {

// Each operation forwards to current_runtime(), so it acts on whichever runtime is current when it
// is called.
void set_graphics_mode(int mode) { current_runtime().set_graphics_mode(mode); }
void clear_screen() { current_runtime().clear_screen(); }
void set_pixel(double x, double y, int colour) { current_runtime().set_pixel(x, y, colour); }
void draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style) {
    current_runtime().draw_line(x1, y1, x2, y2, colour, style);
}
void capture_sprite(double x1, double y1, double x2, double y2, SpriteStore& store) {
    current_runtime().capture_sprite(x1, y1, x2, y2, store);
}
void put_sprite(double x, double y, const SpriteStore& store) { current_runtime().put_sprite(x, y, store); }
void locate_text(int row, std::optional<int> column) { current_runtime().locate_text(row, column); }
void print_text(std::string_view text) { current_runtime().print_text(text); }

std::string number_text(double value) {
    char text[40];
    // The integer path takes only finite whole values under 1e15 in magnitude, which the cast to
    // long long holds exactly; for example -7 gives "-7" and 42 gives " 42".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        // Whole values, the only ones the game prints, written as integers:
        // a race prints its standings every pass.
        std::snprintf(text, sizeof text, "%s%lld", value < 0 ? "-" : " ",
                      static_cast<long long>(std::fabs(value)));
    } else {
        // Fractions, infinities, NaN and larger values go through %g, which writes its own minus
        // sign, so only the leading space is added for the others; 2.5 gives " 2.5".
        std::snprintf(text, sizeof text, "%s%g", value < 0 ? "" : " ", value);
    }
    return text;
}

std::string read_key() { return current_runtime().read_key(); }
void play_tone(double frequency, double ticks) { current_runtime().play_tone(frequency, ticks); }
void beep() { current_runtime().beep(); }
void hold_picture(double seconds) { current_runtime().hold_picture(seconds); }
std::string current_date_text() { return current_runtime().current_date_text(); }
std::string current_time_text() { return current_runtime().current_time_text(); }
void restart_program() { current_runtime().restart_program(); }
std::int64_t milliseconds_since_midnight() { return current_runtime().milliseconds_since_midnight(); }
void end_program() { current_runtime().end_program(); }
// This calls the static Runtime::start_again directly rather than going through current_runtime().
void start_again() { Runtime::start_again(); }

}  // namespace platform
