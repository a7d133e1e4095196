// The window system's error handlers and the little they must remember:
// whether the window opened, and which connections are ours.
#include "platform/desktop/desktop_errors.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime/machine.h"

// The window system's headers come last: Xlib's macros would clash with our names.
#include <GL/freeglut.h>
#include <X11/Xlib.h>

namespace platform {
namespace {

std::atomic<bool> window_opened{false};
// Our own connections: the key listener's and the waker's.
std::array<std::atomic<Display*>, 2> our_connections{};
int (*default_x_error_handler)(Display*, XErrorEvent*) = nullptr;

// Our own connections speak of a window freeglut may destroy at any moment
// (a close, Ctrl+Break, the end): an error on them means only that it has
// gone, and must not end a process that ended cleanly with status 1, as
// Xlib's default handler would.
int on_x_error(Display* display, XErrorEvent* event) {
    for (const auto& ours : our_connections)
        if (display == ours.load()) return 0;
    return default_x_error_handler != nullptr ? default_x_error_handler(display, event) : 0;
}

void on_glut_error(const char* format, va_list args) {
    std::fputs(window_opened.load() ? "racer: the window system failed: " : "racer: cannot open a window: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // freeglut cannot go on after an error; leave without running destructors
    // under a game thread that may still be working.
    std::_Exit(exit_status_window_failure);
}

void on_glut_warning(const char* format, va_list args) {
    std::fputs("racer: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void install_glut_error_handlers() {
    glutInitErrorFunc(on_glut_error);
    glutInitWarningFunc(on_glut_warning);
}

void set_window_opened(bool opened) { window_opened.store(opened); }

void install_x_error_handler() {
    if (default_x_error_handler == nullptr) default_x_error_handler = XSetErrorHandler(on_x_error);
}

void ignore_x_errors_on(Display* display) {
    if (display == nullptr) return;
    for (auto& ours : our_connections) {
        Display* none = nullptr;
        if (ours.compare_exchange_strong(none, display)) return;
    }
}

void stop_ignoring_x_errors_on(Display* display) {
    if (display == nullptr) return;
    for (auto& ours : our_connections) {
        Display* expected = display;
        ours.compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace platform
