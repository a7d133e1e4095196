// The front end's routing of input, its stop and its picture.
#include "platform/common/front_end.h"

#include <atomic>
#include <cstddef>

#include "platform/runtime/screen.h"

namespace platform {
namespace {

// One front end a process: the runtime has one picture and one keyboard.
std::atomic<bool> front_end_open{false};

}  // namespace

FrontEnd::FrontEnd(RuntimePort& runtime, Shell& shell)
    : runtime_(runtime), shell_(shell), fitted_width_(start_mode_width), fitted_height_(start_mode_height) {}

std::unique_ptr<FrontEnd> FrontEnd::open(RuntimePort& runtime, Shell& shell, std::string& error) {
    if (front_end_open.exchange(true)) {
        error = "the game is already shown in this process";
        return nullptr;
    }
    std::unique_ptr<FrontEnd> front(new FrontEnd(runtime, shell));
    // The buffers for the largest picture are made and filled now, so that
    // no later picture allocates or first touches memory (a restart shows
    // the larger start-up mode only for a moment, at any time).
    const std::size_t largest_picture = static_cast<std::size_t>(start_mode_width) * start_mode_height;
    front->picture_.indexes.assign(largest_picture, 0);
    front->in_view_.reserve(largest_picture);
    return front;
}

FrontEnd::~FrontEnd() {
    box_.close();
    front_end_open.store(false);
}

void FrontEnd::key(KeyPress press) {
    if (box_.up()) {
        box_.answer_key(static_cast<char>(press.character));
        return;  // the box is modal: no key reaches the game meanwhile
    }
    runtime_.key_pressed(press);
}

void FrontEnd::pause() {
    if (!box_.up()) runtime_.pause();
}

void FrontEnd::stop() {
    runtime_.request_stop();
    box_.close();
}

void FrontEnd::alt_enter(bool repeat) {
    if (repeat) return;
    const Presentation next = next_presentation(presentation_);
    if (presentation_ == Presentation::window) shell_.show_full_screen(true);
    if (next == Presentation::window) {
        shell_.show_full_screen(false);
        shell_.fit_to_picture(fitted_width_, fitted_height_);
    }
    presentation_ = next;
    shell_.redraw();
}

void FrontEnd::full_screen_left() {
    presentation_ = Presentation::window;
    shell_.redraw();
}

void FrontEnd::click(int x, int y) {
    if (!box_.shown()) return;
    if (const auto at = picture_point(placement_, x, y, in_view_.width(), in_view_.height())) box_.click(at->x, at->y);
}

bool FrontEnd::take_picture() {
    runtime_.copy_picture(picture_);
    if (picture_.width <= 0 || picture_.height <= 0) return false;
    box_.draw_over(picture_);
    // The same picture as the one in view needs no conversion or upload.
    if (in_view_.shows(picture_)) return false;
    in_view_.take(picture_);
    // A new mode gives the window the picture's size; full screen stays.
    if (picture_.width != fitted_width_ || picture_.height != fitted_height_) {
        fitted_width_ = picture_.width;
        fitted_height_ = picture_.height;
        if (presentation_ == Presentation::window) shell_.fit_to_picture(fitted_width_, fitted_height_);
    }
    return true;
}

bool FrontEnd::box_in_view() { return box_.up() || box_.shown(); }

const Placement& FrontEnd::place(int view_width, int view_height, WindowFit fit) {
    placement_ = place_picture(presentation_, fit, view_width, view_height, in_view_.width(), in_view_.height());
    return placement_;
}

}  // namespace platform
