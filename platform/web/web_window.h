// The page's window: the runtime's picture drawn on the page's canvas through
// WebGL (one textured quad), the keyboard read through the browser's key
// events into the runtime, the Alt+Enter presentation cycle with the
// browser's full screen, Pause and Ctrl+Break, and the error box. Everything
// here runs on the page's main thread except ask_error_box, which the game
// thread calls. No browser or WebGL type leaves web_window.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/machine.h"

namespace platform {

class Runtime;

// The key press the game receives for a browser key event's `key` value (as
// the browser reports it with the keyboard's layout and NumLock applied), or
// nothing for keys the game does not know. `control` with a letter gives its
// control character, as on the desktop.
std::optional<KeyPress> key_for_web_key(std::string_view key, bool control);

class WebWindow {
public:
    // Takes the page's canvas (id "canvas") with a WebGL context and starts
    // listening to the page's keys and clicks. On failure (no WebGL) returns
    // nullptr with one line in `error`. Only one window may exist.
    static std::unique_ptr<WebWindow> open(Runtime& runtime, std::string& error);
    // Stops listening; the canvas keeps the last picture shown.
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Draws the runtime's picture when it differs from the one in view or the
    // canvas changed size or presentation; otherwise costs one copy and
    // compare. Returns true when it drew.
    bool present();
    // True when the view needs drawing whatever the game does: the canvas
    // changed size or presentation, or the error box is up or just went.
    bool needs_present();

    // A key press from the page's own controls: routed as a key with this
    // KeyboardEvent.key value and no modifiers.
    void press(std::string_view key);
    // As the Pause key.
    void pause();

    // Shows the error box and waits, on the calling (game) thread, until it is
    // answered: true for Yes, false for No or once the window is closed.
    bool ask_error_box(const ErrorReport& report);
    // Ends any wait in ask_error_box with No and keeps new ones from starting.
    void close_box();

    struct State;  // the browser's side, in web_window.cpp

private:
    explicit WebWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
