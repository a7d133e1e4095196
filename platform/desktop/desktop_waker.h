// Wakes freeglut's loop from the game thread: an Expose event sent to the
// window over a connection of its own makes freeglut call its display
// callback at once, so a finished picture is shown without waiting for the
// housekeeping timer.
#pragma once

#include <mutex>

struct _XDisplay;  // Xlib's Display

namespace platform {

class ExposeWaker {
public:
    // Opens a connection of its own to the X display, aimed at `window`. A
    // waker that cannot connect wakes nothing: the housekeeping timer still
    // presents, only later.
    explicit ExposeWaker(unsigned long window);
    // Closes the connection, under the lock.
    ~ExposeWaker();
    ExposeWaker(const ExposeWaker&) = delete;
    ExposeWaker& operator=(const ExposeWaker&) = delete;

    // Any thread: sends the window an Expose event, unless it was forgotten.
    // Returns at once.
    void wake();
    // The window is going: once this returns, nothing more is sent to it.
    void forget_window();

private:
    // Guards the connection and its target. A leaf of the lock order: taken
    // inside PlayerMachine::hooks_mutex_ by the presenter, nothing called
    // while it is held but Xlib on this connection.
    std::mutex mutex_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;  // 0 once forgotten
};

}  // namespace platform
