// The page's window: the shell of the front end on the page's canvas. The
// browser's key events and clicks become the front end's calls, full screen
// is the browser's, and the GL view draws on a WebGL context. Everything here
// runs on the page's main thread. No browser or WebGL type leaves
// web_window.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/front_end.h"
#include "platform/runtime/key_press.h"
#include "platform/runtime/runtime_port.h"

namespace platform {

// The key press the game receives for a browser key event's `key` value (as
// the browser reports it with the keyboard's layout and NumLock applied), or
// nothing for keys the game does not know. `control` with a letter gives its
// control character, as on the desktop.
std::optional<KeyPress> key_for_web_key(std::string_view key, bool control);
// The key press for a keyboard's key event: the main row's digit keys
// (`code` "Digit0" to "Digit9") give their digit whatever the layout and
// Shift; every other key is key_for_web_key's for its `key`.
std::optional<KeyPress> key_for_web_event(std::string_view key, std::string_view code, bool control);

class WebWindow {
public:
    // Takes the page's canvas (id "canvas") with a WebGL context and starts
    // listening to the page's keys and clicks. On failure (no WebGL, one
    // window already open) returns nullptr with one line in `error`.
    static std::unique_ptr<WebWindow> open(RuntimePort& runtime, std::string& error);
    // Stops listening; the canvas keeps the last picture shown.
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Draws the runtime's picture when it differs from the one in view or the
    // canvas changed size or presentation; otherwise costs one copy and
    // compare. Returns true when it drew. Nothing while the context is lost.
    bool present();
    // True when the view needs drawing whatever the game does: the canvas
    // changed size or presentation, or the error box is up or just went.
    bool needs_present();

    // A key press from the page's own controls: routed as a key with this
    // KeyboardEvent.key value and no modifiers.
    void press(std::string_view key);
    // As the Pause key.
    void pause();
    // Ends a pause, storing nothing.
    void resume();
    // The page's Full screen button: into the browser's full screen, or out
    // of it; the presentation follows the browser's change. Call it from
    // the button's handler, which the browser requires of the request.
    void toggle_full_screen();

    FrontEnd& front_end();

    struct State;  // the browser's side, in web_window.cpp

private:
    explicit WebWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
