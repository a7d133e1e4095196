// What the desktop does when the window system reports an error: freeglut's
// errors end the process with one line and the window failure's status, its
// warnings are passed on as lines; an X error on one of our own connections
// is ignored, since it only means the window freeglut destroys has gone.
#pragma once

struct _XDisplay;  // Xlib's Display

namespace platform {

// Hands freeglut the error and warning handlers; before glutInit.
void install_glut_error_handlers();
// Whether the window is open: an error before that is "cannot open a
// window", after it "the window system failed".
void set_window_opened(bool opened);

// Puts our own handler before Xlib's default one (once), which ignores
// errors on the connections named below and passes the rest on.
void install_x_error_handler();
// An X error on `display` (a connection of ours, not freeglut's) is
// ignored until stop_ignoring_x_errors_on; at most two at a time.
void ignore_x_errors_on(_XDisplay* display);
void stop_ignoring_x_errors_on(_XDisplay* display);

}  // namespace platform
