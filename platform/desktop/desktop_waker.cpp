// The cross-thread Expose waker: its own X connection and the one event it sends.
#include "platform/desktop/desktop_waker.h"

#include "platform/desktop/desktop_errors.h"

#include <X11/Xlib.h>

namespace platform {

ExposeWaker::ExposeWaker(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {
    ignore_x_errors_on(display_);
}

ExposeWaker::~ExposeWaker() {
    Display* closed = nullptr;
    {
        std::lock_guard guard(mutex_);
        closed = display_;
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
    }
    // An error the server reports as the connection closes (a wake-up sent
    // to the window just destroyed) is still ours to ignore until it is gone.
    stop_ignoring_x_errors_on(closed);
}

void ExposeWaker::wake() {
    std::lock_guard guard(mutex_);
    if (display_ == nullptr || window_ == 0) return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = display_;
    event.xexpose.window = window_;
    event.xexpose.count = 0;
    XSendEvent(display_, window_, False, ExposureMask, &event);
    XFlush(display_);
}

void ExposeWaker::forget_window() {
    std::lock_guard guard(mutex_);
    window_ = 0;
}

}  // namespace platform
