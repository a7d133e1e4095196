// The player's window on the desktop: freeglut's window and event loop, the
// keyboard and mouse turned into the front end's calls, Pause and Ctrl+Break
// read through Xlib, and the picture drawn by the GL view. Everything here
// runs on the main thread except picture_finished, which the game thread
// calls. No window-system or OpenGL type appears in this header.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/common/front_end.h"
#include "platform/runtime/runtime_port.h"

namespace platform {

class DesktopWindow {
public:
    // Opens the window at 640 x 400 titled "Untitled" on the X display. On
    // failure (no display, no OpenGL 2.0, GLEW cannot load, one window is
    // already open) returns nullptr with one line in `error` and never exits
    // the process.
    static std::unique_ptr<DesktopWindow> open(RuntimePort& runtime, std::string& error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Runs the event loop on the calling thread until `game_over` says so,
    // the window is closed or Ctrl+Break is pressed (the last two stop the
    // runtime through the front end). It reads `game_over` when
    // picture_finished wakes it, so the game thread calls that once more
    // after the end. The window is gone when it returns.
    void run(const std::function<bool()>& game_over);

    // The game has finished a picture (see Machine::picture_finished): wakes
    // the loop, which takes and shows it at once. Called on the game thread
    // without the runtime's lock; returns at once.
    void picture_finished();

    FrontEnd& front_end();

    struct State;  // the window system's side, in desktop_window.cpp

private:
    explicit DesktopWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
