// The window's second Xlib connection, on freeglut's thread: freeglut does
// not report Pause or Break on X11, and reports only a key's character, so
// this connection asks for the same window's key presses. It reads Pause
// and Ctrl+Break, and tells the main row's digit keys by their key codes
// (main_row_keys.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/main_row_keys.h"

struct _XDisplay;  // Xlib's Display

namespace platform {

class XKeyListener {
public:
    // What a Pause press does, `control` for Break (Ctrl+Pause); returns
    // false when nothing more is to be read (the loop ends).
    using OnPause = std::function<bool(bool control)>;

    // Connects to the X display; nullptr with one line in `error` when it
    // cannot.
    static std::unique_ptr<XKeyListener> connect(std::string& error);
    ~XKeyListener();
    XKeyListener(const XKeyListener&) = delete;
    XKeyListener& operator=(const XKeyListener&) = delete;

    // The connection, for the window's checks of the display before it opens.
    _XDisplay* display() const { return display_; }
    // Asks for the key presses of `window` and reads the main row's key
    // codes; from then on an X error on this connection is ignored.
    void listen_to(unsigned long window, OnPause on_pause);
    // Reads what has arrived: each Pause goes to on_pause, the other presses
    // to the main row's pairing.
    void poll();
    // The character the game gets for one freeglut reported: the server
    // sent the press to this connection as to freeglut's, so after a round
    // trip it has arrived (see MainRowKeys::character_for).
    char key_character(unsigned char reported);

private:
    explicit XKeyListener(_XDisplay* display) : display_(display) {}

    _XDisplay* display_;
    OnPause on_pause_;
    std::optional<MainRowKeys> main_row_;  // once listening
};

}  // namespace platform
