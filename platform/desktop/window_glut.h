// The player's window: freeglut's window and event loop, the picture shown as
// an OpenGL texture, the keyboard into the runtime, the Alt+Enter presentation
// cycle, Pause and Ctrl+Break read through Xlib, and the error box. Everything
// here runs on the main thread except ask_error_box, which the game thread
// calls. No window-system or OpenGL type leaves window_glut.cpp.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/runtime/machine.h"

namespace platform {

class Runtime;

class GlutWindow {
public:
    // Opens the window at 640 x 400 titled "Untitled" on the X display. On
    // failure (no display, no OpenGL, GLEW cannot load) returns nullptr with one
    // line in `error` and never exits the process. Only one window may exist.
    static std::unique_ptr<GlutWindow> open(Runtime& runtime, std::string& error);
    ~GlutWindow();
    GlutWindow(const GlutWindow&) = delete;
    GlutWindow& operator=(const GlutWindow&) = delete;

    // Runs the event loop on the calling thread until `game_over` becomes
    // true, the window is closed or Ctrl+Break is pressed (the last two ask
    // the runtime to stop). The window is gone when it returns.
    void run(const std::atomic<bool>& game_over);

    // The game has finished a picture (see Machine::picture_finished): wakes
    // the loop, which takes and shows it at once. Called on the game thread;
    // returns at once.
    void picture_finished();

    // Shows the error box and waits, on the calling (game) thread, until it is
    // answered: true for Yes, false for No or when the window closes meanwhile.
    // Safe from any thread but the one running the loop.
    bool ask_error_box(const ErrorReport& report);

    struct State;  // the window system's side, in window_glut.cpp

private:
    explicit GlutWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
