// The freeglut window on the main thread: the shell of the front end. It
// draws the picture as soon as the game has finished one and turns
// freeglut's keys, clicks, close and window status into the front end's
// calls. Its helpers each own one job: the second Xlib connection for Pause,
// Break and the main row (desktop_key_listener.h), the game thread's
// wake-up (desktop_waker.h), the housekeeping timer (desktop_housekeeping.h)
// and the error handlers (desktop_errors.h).
#include "platform/desktop/desktop_window.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <optional>
#include <utility>

#include "platform/common/gl_view.h"
#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/desktop_housekeeping.h"
#include "platform/desktop/desktop_key_listener.h"
#include "platform/desktop/desktop_waker.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/timing.h"

// The window system's headers come last: Xlib's macros would clash with our names.
#include <GL/glew.h>
// glew.h must come before any other OpenGL header.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Xlib names its event types with macros; one of them is the runtime's KeyPress.
#undef KeyPress

namespace platform {
namespace {

constexpr const char* window_title = "Untitled";

// The key press of a special (non-character) key freeglut reports; nothing for
// modifiers, NumLock and the keypad's 5 without NumLock.
std::optional<KeyPress> key_for_special(int key) {
    switch (key) {
        case GLUT_KEY_UP: return extended_key(scan_up);
        case GLUT_KEY_DOWN: return extended_key(scan_down);
        case GLUT_KEY_LEFT: return extended_key(scan_left);
        case GLUT_KEY_RIGHT: return extended_key(scan_right);
        case GLUT_KEY_HOME: return extended_key(scan_home);
        case GLUT_KEY_END: return extended_key(scan_end);
        case GLUT_KEY_PAGE_UP: return extended_key(scan_page_up);
        case GLUT_KEY_PAGE_DOWN: return extended_key(scan_page_down);
        case GLUT_KEY_INSERT: return extended_key(scan_insert);
        case GLUT_KEY_DELETE: return extended_key(scan_delete);
        case GLUT_KEY_F11: return extended_key(scan_f11);
        case GLUT_KEY_F12: return extended_key(scan_f12);
        default: break;
    }
    if (key >= GLUT_KEY_F1 && key <= GLUT_KEY_F10)
        return extended_key(static_cast<std::uint8_t>(scan_f1 + key - GLUT_KEY_F1));
    return std::nullopt;
}

}  // namespace

struct DesktopWindow::State final : Shell {
    std::unique_ptr<XKeyListener> listener;  // Pause, Break and the main row on our own connection
    // Wakes the loop from the game thread; its target is forgotten before
    // the window goes.
    std::unique_ptr<ExposeWaker> waker;
    std::atomic<bool> picture_waiting{false};
    int window_id = 0;
    bool loop_ended = false;      // freeglut has shut down; no GL any more
    bool window_gone = false;     // closed: freeglut destroys it, the loop ends soon
    const std::function<bool()>* game_over = nullptr;
    int window_width = start_mode_width;
    int window_height = start_mode_height;
    // Enter is down: a press of it before its release is the held key's
    // repeat. Told only where the X server reports repeats without releases
    // between them (detectable auto-repeat).
    bool repeats_detectable = false;
    bool enter_down = false;
    std::unique_ptr<FrontEnd> front;
    std::unique_ptr<GlView> view;
    HousekeepingTimer housekeeping{[this] { return keep_house(); }};

    void show_full_screen(bool on) override {
        if (on)
            glutFullScreen();
        else
            glutLeaveFullScreen();
    }
    void fit_to_picture(int width, int height) override { glutReshapeWindow(width, height); }
    void redraw() override { glutPostRedisplay(); }

    bool take_picture() { return view->take(*front); }
    void draw() {
        view->draw(*front, window_width, window_height, WindowFit::stretch);
        glutSwapBuffers();
        RACER_TIMED(record_timing(TimingEvent::picture_presented));
    }
    void forget_wake_target() {
        if (waker) waker->forget_window();
    }
    void poll_listener() {
        if (listener) listener->poll();
    }
    // The character the game gets for one freeglut reported (see MainRowKeys).
    char key_character(unsigned char reported) {
        return listener ? listener->key_character(reported) : static_cast<char>(reported);
    }
    // Pause from our own connection; Break also ends the loop. False then.
    bool on_pause_key(bool control) {
        note_event();
        front->pause_key(control);
        if (!control) return true;
        forget_wake_target();
        glutLeaveMainLoop();
        return false;
    }
    void note_event() { housekeeping.note_event(); }
    // Ends the loop once the game has ended; true then.
    bool leave_if_game_over() {
        if (game_over == nullptr || !(*game_over)()) return false;
        glutLeaveMainLoop();
        return true;
    }
    bool keep_house();
};

namespace {

DesktopWindow::State* active = nullptr;  // freeglut's callbacks carry no context
void on_display() {
    if (active == nullptr || active->window_gone) return;
    DesktopWindow::State& s = *active;
    const bool picture = s.picture_waiting.exchange(false);
    // The game thread's last wake-up follows its end: read after the flag.
    if (s.leave_if_game_over()) return;
    // The game also finishes pictures that change nothing while it waits.
    if (picture && s.take_picture()) s.note_event();
    s.draw();
}

void on_reshape(int width, int height) {
    if (active == nullptr || active->window_gone) return;
    active->note_event();
    active->window_width = std::max(width, 1);
    active->window_height = std::max(height, 1);
    glutPostRedisplay();
}

void on_keyboard(unsigned char key, int, int) {
    if (active == nullptr) return;
    DesktopWindow::State& s = *active;
    s.note_event();
    s.poll_listener();  // a Pause pressed before this key takes effect first
    const char character = s.key_character(key);
    const bool enter = key == static_cast<unsigned char>(enter_character);
    const bool repeat = enter && s.repeats_detectable && s.enter_down;
    if (enter) s.enter_down = true;
    if (enter && (glutGetModifiers() & GLUT_ACTIVE_ALT) != 0) {
        s.front->alt_enter(repeat);
        return;
    }
    s.front->key(key_for_character(character));
}

void on_keyboard_up(unsigned char key, int, int) {
    if (active == nullptr) return;
    active->note_event();
    if (key == static_cast<unsigned char>(enter_character)) active->enter_down = false;
}

void on_special(int key, int, int) {
    if (active == nullptr) return;
    DesktopWindow::State& s = *active;
    s.note_event();
    s.poll_listener();
    if (const auto press = key_for_special(key)) s.front->key(*press);
}

void on_mouse(int button, int state, int x, int y) {
    if (active == nullptr) return;
    active->note_event();
    if (button != GLUT_LEFT_BUTTON || state != GLUT_UP) return;
    active->front->click(x, y);
}

// A minimised window pauses the game as the Pause key does: the race does not
// go on unseen, and the first key after the window is back resumes it.
void on_window_status(int status) {
    if (active == nullptr || active->window_gone) return;
    active->note_event();
    if (status != GLUT_HIDDEN) return;
    active->front->pause();
}

// The window is being closed (or destroyed as the loop ends): the game stops.
void on_close() {
    if (active == nullptr) return;
    active->window_gone = true;
    active->forget_wake_target();
    active->front->stop();
}

}  // namespace

bool DesktopWindow::State::keep_house() {
    // freeglut's timers outlive the window; nothing is left to present then.
    if (active != this || loop_ended || window_gone) return false;
    if (leave_if_game_over()) return false;
    poll_listener();
    // The game waits in the box meanwhile, and tells of no picture.
    if (front->box_in_view()) {
        note_event();
        if (take_picture()) glutPostRedisplay();
    }
    if (picture_waiting.load()) glutPostRedisplay();  // should its wake-up have been lost
    return true;
}

DesktopWindow::DesktopWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopWindow::~DesktopWindow() {
    state_->forget_wake_target();
    if (!state_->loop_ended && state_->window_id != 0) {
        glutDestroyWindow(state_->window_id);  // calls on_close: the game stops
        glutExit();
    }
    active = nullptr;
    state_->listener.reset();
    state_->waker.reset();
    set_window_opened(false);
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(RuntimePort& runtime, std::string& error) {
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0') {
        error = "cannot open a window: no X display (DISPLAY is not set)";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->front = FrontEnd::open(runtime, *state, error);
    if (!state->front) return nullptr;
    state->listener = XKeyListener::connect(error);
    if (!state->listener) return nullptr;
    Display* display = state->listener->display();
    int glx_error_base = 0;
    int glx_event_base = 0;
    if (!glXQueryExtension(display, &glx_error_base, &glx_event_base)) {
        error = "cannot open a window: the X display has no OpenGL (GLX)";
        return nullptr;
    }
    int visual_attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), visual_attributes);
    if (visual == nullptr) {
        error = "cannot open a window: the X display offers no double-buffered true-colour OpenGL visual";
        return nullptr;
    }
    XFree(visual);

    // The game takes no command line: freeglut sees only the program's name.
    char program_name[] = "racer";
    char* glut_argv[] = {program_name, nullptr};
    int glut_argc = 1;
    install_glut_error_handlers();
    glutInit(&glut_argc, glut_argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(start_mode_width, start_mode_height);
    state->window_id = glutCreateWindow(window_title);

    const GLenum glew = glewInit();
    std::string view_error;
    if (glew == GLEW_OK && GLEW_VERSION_2_0) state->view = GlView::make(view_error);
    // The shader compiler's memory, let go once the view is built, goes back
    // to the system rather than staying in the heap for the whole game.
    malloc_trim(0);
    if (!state->view) {
        error = glew != GLEW_OK
                    ? std::string("cannot open a window: GLEW cannot load OpenGL: ") +
                          reinterpret_cast<const char*>(glewGetErrorString(glew))
                : !GLEW_VERSION_2_0
                    ? std::string("cannot open a window: OpenGL 2.0 is needed, the display offers ") +
                          reinterpret_cast<const char*>(glGetString(GL_VERSION))
                    : "cannot open a window: " + view_error;
        glutDestroyWindow(state->window_id);
        glutExit();
        return nullptr;
    }

    // Pause and Break reach freeglut's window too, which ignores them; our own
    // connection asks for the key presses of the same window.
    const auto window_handle = static_cast<::Window>(glXGetCurrentDrawable());
    State* s = state.get();
    state->listener->listen_to(window_handle, [s](bool control) { return s->on_pause_key(control); });
    state->waker = std::make_unique<ExposeWaker>(window_handle);
    install_x_error_handler();

    glutIgnoreKeyRepeat(0);  // a held key repeats at the system's rate
    // Without the releases X puts between a held key's repeats, a repeat
    // tells itself apart from a new press.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(glXGetCurrentDisplay(), True, &detectable);
    state->repeats_detectable = detectable == True;
    glutDisplayFunc(on_display);
    glutReshapeFunc(on_reshape);
    glutKeyboardFunc(on_keyboard);
    glutKeyboardUpFunc(on_keyboard_up);
    glutSpecialFunc(on_special);
    glutMouseFunc(on_mouse);
    glutCloseFunc(on_close);
    glutWindowStatusFunc(on_window_status);

    active = state.get();
    set_window_opened(true);
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(state)));
}

void DesktopWindow::run(const std::function<bool()>& game_over) {
    State& s = *state_;
    s.game_over = &game_over;
    s.picture_waiting.store(true);  // whatever the game drew before the loop began
    s.housekeeping.start();
    glutMainLoop();
    // freeglut has destroyed the window and shut down with the loop.
    s.loop_ended = true;
    s.forget_wake_target();
    s.front->stop();
}

void DesktopWindow::picture_finished() {
    State& s = *state_;
    if (s.picture_waiting.exchange(true)) return;  // the loop has yet to take the last one
    if (s.waker) s.waker->wake();
}

FrontEnd& DesktopWindow::front_end() { return *state_->front; }

}  // namespace platform
