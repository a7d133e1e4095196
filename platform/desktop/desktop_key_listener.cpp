// Pause, Break and the main row's key codes read on our own X connection.
#include "platform/desktop/desktop_key_listener.h"

#include <cstdlib>

#include "platform/desktop/desktop_errors.h"

// The window system's headers come last: Xlib's macros would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform {

std::unique_ptr<XKeyListener> XKeyListener::connect(std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open a window: cannot connect to the X display \"") + (name ? name : "") + "\"";
        return nullptr;
    }
    return std::unique_ptr<XKeyListener>(new XKeyListener(display));
}

XKeyListener::~XKeyListener() {
    // An error the server reports as the connection closes is still ours
    // to ignore; the handler lets go of the connection only once it is gone.
    XCloseDisplay(display_);
    stop_ignoring_x_errors_on(display_);
}

void XKeyListener::listen_to(unsigned long window, OnPause on_pause) {
    on_pause_ = std::move(on_pause);
    XSelectInput(display_, window, KeyPressMask);
    main_row_.emplace(read_main_row_key_codes(display_));
    XFlush(display_);
    ignore_x_errors_on(display_);
}

// Pause pauses the game, Ctrl+Pause (Break) ends the program at once.
void XKeyListener::poll() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        if (symbol != XK_Pause && symbol != XK_Break) {
            char text[1];
            const int length = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
            if (main_row_) main_row_->saw(event.xkey.keycode, length == 1 ? std::optional<char>(text[0]) : std::nullopt);
            continue;
        }
        const bool control = symbol == XK_Break || (event.xkey.state & ControlMask) != 0;
        if (on_pause_ && !on_pause_(control)) return;
    }
}

char XKeyListener::key_character(unsigned char reported) {
    if (!main_row_) return static_cast<char>(reported);
    XSync(display_, False);
    poll();
    return main_row_->character_for(static_cast<char>(reported));
}

}  // namespace platform
