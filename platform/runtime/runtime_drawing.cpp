// The runtime's drawing steps: each operation on the screen under the
// screen's lock, error 5 for what it refuses, and the picture a presenter
// copies (the screen, or the finished picture of a loop at rest).
#include "platform/runtime/runtime.h"

#include "platform/runtime/timing.h"

namespace platform {

// Every step that may change the picture ends here: the presenter hears of
// the picture at the game's next wait, and a loop that polls may have drawn
// its answer (see RestingPicture).
void Runtime::end_drawing_step() {
    ++drawing_steps_;
    // Only the game thread changes what is followed: no lock to look.
    if (!resting_.following()) return;
    std::lock_guard guard(screen_mutex_);
    resting_.follow(screen_);
}

void Runtime::set_graphics_mode(int mode) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.set_mode(mode)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::clear_screen() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.clear();
    }
    end_drawing_step();
}

void Runtime::set_pixel(double x, double y, int colour) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.set_pixel(x, y, colour)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.draw_line(x1, y1, x2, y2, colour, style)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.capture_sprite(x1, y1, x2, y2, store)) raise_error(illegal_function_call);
}

void Runtime::put_sprite(double x, double y, std::span<const std::uint16_t> store) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.put_sprite(x, y, store)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::locate_text(int row, std::optional<int> column) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.locate(row, column)) raise_error(illegal_function_call);
}

void Runtime::print_text(std::string_view text) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.print(text);
    }
    end_drawing_step();
}

void Runtime::copy_picture(Picture& out) const {
    std::lock_guard guard(screen_mutex_);
    RACER_TIMED(record_timing(TimingEvent::picture_copied));
    if (const Picture* resting = resting_.shown()) {
        out = *resting;
        return;
    }
    out.width = screen_.width();
    out.height = screen_.height();
    out.indexes = screen_.pixels();
}

}  // namespace platform
