// The one front end of each player's side (the desktop window, the page, the
// libretro core): what a player's input does (the game's keys, the error
// box's answers, Pause, Ctrl+Break, Alt+Enter and its presentations, a click
// on the box), the stop, and the picture taken from the runtime and kept
// only when it changed. Each shell (the freeglut window, the page's canvas,
// the core's geometry told to RetroArch) turns its own events into these
// calls and does the few things only it can (Shell).
//
// "Front end" is this class alone; RetroArch and its kind, which load the
// libretro core, are "the frontend".
//
// Threads: everything runs on the shell's thread (freeglut's loop, the page's
// main thread, RetroArch's thread), except the error box's question, which
// the game asks: on the desktop's game thread (ask_error_box), from the
// page's sleeping game and the core's fiber (pose_error_box, then
// error_box_answer). No window system or graphics type here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/common/error_box_question.h"
#include "platform/common/picture_view.h"
#include "platform/common/presentation.h"
#include "platform/runtime/key_press.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/picture.h"
#include "platform/runtime/runtime_port.h"

namespace platform {

// What a shell does for the front end, on the shell's thread.
class Shell {
public:
    // Enters the system's full screen, or leaves it.
    virtual void show_full_screen(bool on) = 0;
    // The window should take the picture's size (a new mode, or back from
    // full screen). A view sized by something else (the page) ignores it.
    virtual void fit_to_picture(int width, int height) = 0;
    // The view must be drawn again soon, whatever the game does.
    virtual void redraw() = 0;

protected:
    ~Shell() = default;
};

class FrontEnd {
public:
    // The one front end a process may have (a window, a page, a core);
    // nullptr with one line in `error` when one is already open.
    static std::unique_ptr<FrontEnd> open(RuntimePort& runtime, Shell& shell, std::string& error);
    // Ends any wait in ask_error_box with No.
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // ---- Input. Every way a player presses a key (a keyboard key, an
    // on-screen button, a gamepad) ends in key(): while the error box is up
    // the key answers it (Y, N) and reaches no game; otherwise it goes to
    // the runtime, where it answers a pause or is stored.
    void key(KeyPress press);
    // The Pause key: with Ctrl it is Break (stop()), alone pause().
    void pause_key(bool control) {
        if (control)
            stop();
        else
            pause();
    }
    // Pause, and everything that means it (the page's Pause button, the page
    // hidden, the window minimised): the game stops until the next key. The
    // error box, already a stop, ignores it.
    void pause();
    // A tap or a button that is no key of the game's: ends a pause, stores
    // nothing.
    void resume() { runtime_.resume(); }
    // True while the game is paused.
    bool paused() const { return runtime_.paused(); }
    // Ctrl+Break, or the window closed: the game ends at its next step and an
    // error box up answers No.
    void stop();
    // Alt+Enter: the next presentation. A held key's repeats do nothing.
    void alt_enter(bool repeat);
    // The system left full screen by its own means (the browser's Escape).
    void full_screen_left();
    // A primary click at view pixel (x, y): answers the error box when it
    // falls on one of its buttons.
    void click(int x, int y);

    // ---- The picture.
    // Takes the runtime's picture, with the error box drawn over it while
    // one is up. True when it differs from the one in view, which it then
    // becomes (converted to RGBA words, see in_view()); a picture already in
    // view costs one copy and compare.
    bool take_picture();
    // True while the error box is up or still drawn: the game tells of no
    // picture meanwhile, so the shell takes one at its housekeeping timer.
    bool box_in_view();
    // True while the error box waits for its answer (whatever was drawn).
    bool error_box_up() { return box_.up(); }
    const PictureInView& in_view() const { return in_view_; }
    Presentation presentation() const { return presentation_; }
    // Where the picture in view stands in a view of this size; remembered
    // for click().
    const Placement& place(int view_width, int view_height, WindowFit fit);

    // ---- The game thread: shows the error box and waits until it is
    // answered: true for Yes, false for No or once the program stops.
    bool ask_error_box(const ErrorReport& report) { return box_.ask(report); }
    // The same without blocking, for a game whose waits let go of the shell's
    // thread (the page's sleep, the core's fiber): see ErrorBoxQuestion::pose
    // and take_answer.
    bool pose_error_box(const ErrorReport& report) { return box_.pose(report); }
    std::optional<bool> error_box_answer() { return box_.take_answer(); }

private:
    FrontEnd(RuntimePort& runtime, Shell& shell);

    RuntimePort& runtime_;
    Shell& shell_;
    ErrorBoxQuestion box_;
    Picture picture_;
    PictureInView in_view_;
    Presentation presentation_ = Presentation::window;
    Placement placement_;
    int fitted_width_ = 0;  // the picture size the window was last fitted to
    int fitted_height_ = 0;
};

}  // namespace platform
