// The freeglut window on the main thread: the shell of the front end. It
// draws the picture as soon as the game has finished one, turns freeglut's
// keys, clicks, close and window status into the front end's calls, and
// reads Pause and Ctrl+Break through a second Xlib connection (freeglut does
// not report them on X11), which also tells the main row's digit keys by
// their place (main_row_keys.h).
#include "platform/desktop/desktop_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/common/gl_view.h"
#include "platform/desktop/main_row_keys.h"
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
#include <X11/keysym.h>

// Xlib names its event types with macros; one of them is the runtime's KeyPress.
constexpr int x_key_press_event = KeyPress;
#undef KeyPress

namespace platform {
namespace {

constexpr const char* window_title = "Untitled";
// The loop's housekeeping tick: Pause and Break from our own connection, the
// error box, and the game's end should its wake-up be lost. Pictures and the
// end do not wait for it: the game thread wakes the loop (see
// picture_finished and run).
constexpr unsigned housekeeping_milliseconds = 50;
// Once nothing has happened for a while (the menu waiting for a key, a
// pause), the tick slows, so an idle window hardly wakes the process. What it
// then finds later is only Pause or Ctrl+Break pressed on its own and an
// error box the game puts up unprompted: every key and click reads our own
// connection first, and any event brings the quick tick back at once.
constexpr unsigned idle_housekeeping_milliseconds = 250;
constexpr std::chrono::milliseconds quiet_before_idle{1000};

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
    Display* listener = nullptr;  // our own connection, reading Pause and Break on the window
    // A connection of the game thread's, only for waking the loop: an Expose
    // event sent to the window makes freeglut call on_display at once. The
    // target is cleared, under the lock, before the window goes.
    Display* waker = nullptr;
    std::mutex waker_mutex;
    ::Window wake_target = 0;  // guarded by waker_mutex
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
    std::optional<MainRowKeys> main_row;  // with the listener
    // The tick runs as one chain of freeglut timers, which cannot be taken
    // back: a chain whose number is no longer tick_chain ends at its next run.
    int tick_chain = 0;
    bool slow_tick_pending = false;  // the chain's next run is an idle one
    std::chrono::steady_clock::time_point last_event = std::chrono::steady_clock::now();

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
        std::lock_guard guard(waker_mutex);
        wake_target = 0;
    }
    void poll_listener();
    // The character the game gets for one freeglut reported (see MainRowKeys).
    char key_character(unsigned char reported);

    // Something happened: the tick is quick again, from now on.
    void note_event() {
        last_event = std::chrono::steady_clock::now();
        if (!slow_tick_pending) return;
        slow_tick_pending = false;
        glutTimerFunc(housekeeping_milliseconds, on_tick, ++tick_chain);
    }
    // The chain's next run: quick, or idle once all has been quiet a while.
    void schedule_tick() {
        slow_tick_pending = std::chrono::steady_clock::now() - last_event >= quiet_before_idle;
        glutTimerFunc(slow_tick_pending ? idle_housekeeping_milliseconds : housekeeping_milliseconds, on_tick,
                      tick_chain);
    }
    // Ends the loop once the game has ended; true then.
    bool leave_if_game_over() {
        if (game_over == nullptr || !(*game_over)()) return false;
        glutLeaveMainLoop();
        return true;
    }
    static void on_tick(int chain);
};

namespace {

DesktopWindow::State* active = nullptr;  // freeglut's callbacks carry no context
bool window_opened = false;
// Our own connections, for the X error handler.
std::atomic<Display*> listener_connection{nullptr};
std::atomic<Display*> waker_connection{nullptr};
int (*default_x_error_handler)(Display*, XErrorEvent*) = nullptr;

// Our own connections speak of a window freeglut may destroy at any moment
// (a close, Ctrl+Break, the end): an error on them means only that it has
// gone, and must not end a process that ended cleanly with status 1, as
// Xlib's default handler would.
int on_x_error(Display* display, XErrorEvent* event) {
    if (display == listener_connection.load() || display == waker_connection.load()) return 0;
    return default_x_error_handler != nullptr ? default_x_error_handler(display, event) : 0;
}

void on_glut_error(const char* format, va_list args) {
    std::fputs(window_opened ? "racer: the window system failed: " : "racer: cannot open a window: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // freeglut cannot go on after an error; leave without running destructors
    // under a game thread that may still be working.
    std::_Exit(exit_status_window_failure);
}

void on_glut_warning(const char* format, va_list args) {
    std::fputs("racer: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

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

void DesktopWindow::State::on_tick(int chain) {
    // freeglut's timers outlive the window; nothing is left to present then.
    if (active == nullptr || active->loop_ended || active->window_gone) return;
    State& s = *active;
    if (chain != s.tick_chain) return;  // an idle run overtaken by a quick chain
    s.slow_tick_pending = false;
    if (s.leave_if_game_over()) return;
    s.poll_listener();
    // The game waits in the box meanwhile, and tells of no picture.
    if (s.front->box_in_view()) {
        s.note_event();
        if (s.take_picture()) glutPostRedisplay();
    }
    if (s.picture_waiting.load()) glutPostRedisplay();  // should its wake-up have been lost
    s.schedule_tick();
}

// Reads what arrived on our own connection: Pause pauses the game, Ctrl+Pause
// (Break) ends the program at once.
void DesktopWindow::State::poll_listener() {
    if (listener == nullptr) return;
    while (XPending(listener) > 0) {
        XEvent event;
        XNextEvent(listener, &event);
        if (event.type != x_key_press_event) continue;
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        if (symbol != XK_Pause && symbol != XK_Break) {
            char text[1];
            const int length = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
            if (main_row) main_row->saw(event.xkey.keycode, length == 1 ? std::optional<char>(text[0]) : std::nullopt);
            continue;
        }
        note_event();
        const bool control = symbol == XK_Break || (event.xkey.state & ControlMask) != 0;
        front->pause_key(control);
        if (control) {  // Break: the game stops, and the loop with it
            forget_wake_target();
            glutLeaveMainLoop();
            return;
        }
    }
}

char DesktopWindow::State::key_character(unsigned char reported) {
    if (listener == nullptr || !main_row) return static_cast<char>(reported);
    // The server sent this press to our connection as it sent it to
    // freeglut's: after a round trip it has arrived.
    XSync(listener, False);
    poll_listener();
    return main_row->character_for(static_cast<char>(reported));
}

DesktopWindow::DesktopWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopWindow::~DesktopWindow() {
    state_->forget_wake_target();
    if (!state_->loop_ended && state_->window_id != 0) {
        glutDestroyWindow(state_->window_id);  // calls on_close: the game stops
        glutExit();
    }
    active = nullptr;
    // An error the server reports as a connection closes (a wake-up sent to
    // the window just destroyed) is still ours to ignore; the handler lets
    // go of the connection only once it is gone.
    if (state_->listener != nullptr) XCloseDisplay(state_->listener);
    listener_connection.store(nullptr);
    {
        std::lock_guard guard(state_->waker_mutex);
        if (state_->waker != nullptr) XCloseDisplay(state_->waker);
        state_->waker = nullptr;
    }
    waker_connection.store(nullptr);
    window_opened = false;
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
    state->listener = XOpenDisplay(nullptr);
    if (state->listener == nullptr) {
        error = std::string("cannot open a window: cannot connect to the X display \"") + display_name + "\"";
        return nullptr;
    }
    int glx_error_base = 0;
    int glx_event_base = 0;
    if (!glXQueryExtension(state->listener, &glx_error_base, &glx_event_base)) {
        error = "cannot open a window: the X display has no OpenGL (GLX)";
        XCloseDisplay(state->listener);
        return nullptr;
    }
    int visual_attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(state->listener, DefaultScreen(state->listener), visual_attributes);
    if (visual == nullptr) {
        error = "cannot open a window: the X display offers no double-buffered true-colour OpenGL visual";
        XCloseDisplay(state->listener);
        return nullptr;
    }
    XFree(visual);

    // The game takes no command line: freeglut sees only the program's name.
    char program_name[] = "racer";
    char* glut_argv[] = {program_name, nullptr};
    int glut_argc = 1;
    glutInitErrorFunc(on_glut_error);
    glutInitWarningFunc(on_glut_warning);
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
        XCloseDisplay(state->listener);
        return nullptr;
    }

    // Pause and Break reach freeglut's window too, which ignores them; our own
    // connection asks for the key presses of the same window.
    const auto window_handle = static_cast<::Window>(glXGetCurrentDrawable());
    XSelectInput(state->listener, window_handle, KeyPressMask);
    state->main_row.emplace(read_main_row_key_codes(state->listener));
    XFlush(state->listener);
    // Without the waker the housekeeping tick still presents, only later.
    state->waker = XOpenDisplay(nullptr);
    state->wake_target = window_handle;
    listener_connection.store(state->listener);
    waker_connection.store(state->waker);
    if (default_x_error_handler == nullptr) default_x_error_handler = XSetErrorHandler(on_x_error);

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
    window_opened = true;
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(state)));
}

void DesktopWindow::run(const std::function<bool()>& game_over) {
    State& s = *state_;
    s.game_over = &game_over;
    s.picture_waiting.store(true);  // whatever the game drew before the loop began
    s.schedule_tick();
    glutMainLoop();
    // freeglut has destroyed the window and shut down with the loop.
    s.loop_ended = true;
    s.forget_wake_target();
    s.front->stop();
}

void DesktopWindow::picture_finished() {
    State& s = *state_;
    if (s.picture_waiting.exchange(true)) return;  // the loop has yet to take the last one
    std::lock_guard guard(s.waker_mutex);
    if (s.waker == nullptr || s.wake_target == 0) return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = s.waker;
    event.xexpose.window = s.wake_target;
    event.xexpose.count = 0;
    XSendEvent(s.waker, s.wake_target, False, ExposureMask, &event);
    XFlush(s.waker);
}

FrontEnd& DesktopWindow::front_end() { return *state_->front; }

}  // namespace platform
