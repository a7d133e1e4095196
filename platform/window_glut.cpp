// The freeglut window on the main thread: presents the runtime's picture as a
// texture as soon as the game has finished one, hands key presses to the
// runtime, cycles the presentation on Alt+Enter, reads Pause and Ctrl+Break
// through a second Xlib connection (freeglut does not report them on X11),
// and shows the error box.
#include "platform/window_glut.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/error_box.h"
#include "platform/keys.h"
#include "platform/palette.h"
#include "platform/runtime.h"
#include "platform/screen.h"

// The window system's headers come last: Xlib's macros would clash with our names.
#include <GL/glew.h>
// glew.h must come before any other OpenGL header.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// Xlib names its event types with macros; one of them is the runtime's KeyPress.
constexpr int x_key_press_event = KeyPress;
#undef KeyPress

namespace platform {
namespace {

constexpr const char* window_title = "Untitled";
// The converted picture is 32-bit words holding red in their lowest byte
// (see default_palette_rgba); read as words, that is right on machines of
// either byte order.
constexpr GLenum rgba_word_layout = GL_UNSIGNED_INT_8_8_8_8_REV;
// The loop's housekeeping tick: the game's end, Pause and Break from our own
// connection, and the error box. Pictures do not wait for it: the game thread
// wakes the loop when it has finished one (see picture_finished).
constexpr unsigned housekeeping_milliseconds = 50;
constexpr unsigned char enter_character = '\r';

// Scan codes of the extended keys beyond the arrows (character 0).
constexpr std::uint8_t scan_home = 71;
constexpr std::uint8_t scan_page_up = 73;
constexpr std::uint8_t scan_end = 79;
constexpr std::uint8_t scan_page_down = 81;
constexpr std::uint8_t scan_insert = 82;
constexpr std::uint8_t scan_delete = 83;
constexpr std::uint8_t scan_f1 = 59;    // F1 to F10 are 59 to 68
constexpr std::uint8_t scan_f11 = 133;
constexpr std::uint8_t scan_f12 = 134;

// Where the picture stands in the window, in window pixels from the top-left.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Placement place_picture(Presentation presentation, int window_width, int window_height, int picture_width,
                        int picture_height) {
    if (presentation != Presentation::letterbox && presentation != Presentation::letterbox_smooth)
        return {0, 0, window_width, window_height};
    const double scale = std::min(static_cast<double>(window_width) / picture_width,
                                  static_cast<double>(window_height) / picture_height);
    const int width = static_cast<int>(picture_width * scale + 0.5);
    const int height = static_cast<int>(picture_height * scale + 0.5);
    return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

bool smoothed(Presentation p) { return p == Presentation::full_screen_smooth || p == Presentation::letterbox_smooth; }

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

enum class Answer { none, yes, no };

}  // namespace

Presentation next_presentation(Presentation state) {
    switch (state) {
        case Presentation::window: return Presentation::full_screen;
        case Presentation::full_screen: return Presentation::full_screen_smooth;
        case Presentation::full_screen_smooth: return Presentation::letterbox;
        case Presentation::letterbox: return Presentation::letterbox_smooth;
        case Presentation::letterbox_smooth: return Presentation::window;
    }
    return Presentation::window;
}

struct GlutWindow::State {
    explicit State(Runtime& r) : runtime(r) {}

    Runtime& runtime;
    Display* listener = nullptr;  // our own connection, reading Pause and Break on the window
    // A connection of the game thread's, only for waking the loop: an Expose
    // event sent to the window makes freeglut call on_display at once.
    Display* waker = nullptr;
    std::mutex waker_mutex;
    ::Window window_handle = 0;
    std::atomic<bool> picture_waiting{false};
    int window_id = 0;
    bool loop_ended = false;      // freeglut has shut down; no GL any more
    bool window_gone = false;     // closed: freeglut destroys it, the loop ends soon
    const std::atomic<bool>* game_over = nullptr;

    GLuint texture = 0;
    int texture_width = 0;
    int texture_height = 0;
    Picture picture;
    Picture shown;  // the last picture converted and uploaded, error box included
    std::vector<std::uint32_t> rgba;
    int presented_width = start_mode_width;
    int presented_height = start_mode_height;
    int window_width = start_mode_width;
    int window_height = start_mode_height;
    Presentation presentation = Presentation::window;
    Placement placement;

    // The error box, shared with the game thread under box_mutex.
    std::mutex box_mutex;
    std::condition_variable box_changed;
    std::optional<ErrorReport> box_report;
    Answer answer = Answer::none;
    bool closed = false;
    // What the last present drew of the box (main thread only).
    bool box_shown = false;
    ErrorBoxLayout box_layout;

    // Takes the runtime's picture and uploads it when it differs from the one
    // in view; false when nothing changed. The caller then draws.
    bool take_picture();
    void draw();
    void step_presentation();
    void poll_listener();
    void answer_box(Answer a);
    void close_box();
    void stop_now();
    bool box_up();
};

namespace {

GlutWindow::State* active = nullptr;  // freeglut's callbacks carry no context
bool window_opened = false;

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
    GlutWindow::State& s = *active;
    if (s.picture_waiting.exchange(false)) s.take_picture();
    s.draw();
}

void on_reshape(int width, int height) {
    if (active == nullptr || active->window_gone) return;
    active->window_width = std::max(width, 1);
    active->window_height = std::max(height, 1);
    glutPostRedisplay();
}

void on_timer(int) {
    // freeglut's timers outlive the window; nothing is left to present then.
    if (active == nullptr || active->loop_ended || active->window_gone) return;
    GlutWindow::State& s = *active;
    if (s.game_over != nullptr && s.game_over->load()) {
        glutLeaveMainLoop();
        return;
    }
    s.poll_listener();
    // The game waits in the box meanwhile, and tells of no picture.
    if ((s.box_up() || s.box_shown) && s.take_picture()) glutPostRedisplay();
    if (s.picture_waiting.load()) glutPostRedisplay();  // should its wake-up have been lost
    glutTimerFunc(housekeeping_milliseconds, on_timer, 0);
}

void on_keyboard(unsigned char key, int, int) {
    if (active == nullptr) return;
    GlutWindow::State& s = *active;
    s.poll_listener();  // a Pause pressed before this key takes effect first
    if (key == enter_character && (glutGetModifiers() & GLUT_ACTIVE_ALT) != 0) {
        s.step_presentation();
        return;
    }
    if (s.box_up()) {
        if (key == 'y' || key == 'Y') s.answer_box(Answer::yes);
        if (key == 'n' || key == 'N') s.answer_box(Answer::no);
        return;  // the box is modal: no key reaches the game meanwhile
    }
    s.runtime.key_pressed(key_for_character(static_cast<char>(key)));
}

void on_special(int key, int, int) {
    if (active == nullptr) return;
    GlutWindow::State& s = *active;
    s.poll_listener();
    if (s.box_up()) return;
    if (const auto press = key_for_special(key)) s.runtime.key_pressed(*press);
}

void on_mouse(int button, int state, int x, int y) {
    if (active == nullptr || button != GLUT_LEFT_BUTTON || state != GLUT_UP) return;
    GlutWindow::State& s = *active;
    if (!s.box_shown || s.placement.width <= 0 || s.placement.height <= 0) return;
    if (x < s.placement.x || y < s.placement.y) return;
    const int px = (x - s.placement.x) * s.picture.width / s.placement.width;
    const int py = (y - s.placement.y) * s.picture.height / s.placement.height;
    if (s.box_layout.yes.contains(px, py)) s.answer_box(Answer::yes);
    if (s.box_layout.no.contains(px, py)) s.answer_box(Answer::no);
}

// The window is being closed (or destroyed as the loop ends): the game stops.
void on_close() {
    if (active == nullptr) return;
    active->window_gone = true;
    active->runtime.request_stop();
    active->close_box();
}

}  // namespace

bool GlutWindow::State::box_up() {
    std::lock_guard guard(box_mutex);
    return box_report.has_value() && answer == Answer::none;
}

void GlutWindow::State::answer_box(Answer a) {
    {
        std::lock_guard guard(box_mutex);
        if (!box_report || answer != Answer::none) return;
        answer = a;
    }
    box_changed.notify_all();
}

void GlutWindow::State::close_box() {
    {
        std::lock_guard guard(box_mutex);
        closed = true;
    }
    box_changed.notify_all();
}

void GlutWindow::State::stop_now() {
    runtime.request_stop();
    close_box();
    glutLeaveMainLoop();
}

bool GlutWindow::State::take_picture() {
    runtime.copy_picture(picture);
    if (picture.width <= 0 || picture.height <= 0) return false;
    {
        std::lock_guard guard(box_mutex);
        box_shown = box_report.has_value() && answer == Answer::none;
        if (box_shown) box_layout = draw_error_box(picture, *box_report);
    }
    // The same picture as the one in view (the menu waiting for a key, a race
    // pass not yet done) needs no conversion, upload or swap: the window
    // already shows it. This is most of what presenting costs the processor.
    if (picture.width == shown.width && picture.height == shown.height && picture.indexes == shown.indexes) {
        runtime.note_timing(TimingEvent::picture_presented);
        return false;
    }
    rgba.resize(picture.indexes.size());
    indexes_to_rgba(picture.indexes, rgba.data());

    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (picture.width != texture_width || picture.height != texture_height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, rgba_word_layout,
                     rgba.data());
        texture_width = picture.width;
        texture_height = picture.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, rgba_word_layout,
                        rgba.data());
    }
    shown.width = picture.width;
    shown.height = picture.height;
    shown.indexes = picture.indexes;
    // A new mode gives the window the picture's size (full screen stays full screen).
    if (picture.width != presented_width || picture.height != presented_height) {
        presented_width = picture.width;
        presented_height = picture.height;
        if (presentation == Presentation::window) glutReshapeWindow(picture.width, picture.height);
    }
    return true;
}

void GlutWindow::State::draw() {
    glViewport(0, 0, window_width, window_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (texture_width > 0) {
        placement = place_picture(presentation, window_width, window_height, texture_width, texture_height);
        // OpenGL counts viewport rows from the bottom.
        glViewport(placement.x, window_height - placement.y - placement.height, placement.width, placement.height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1);  // (0, 0) top-left, (1, 1) bottom-right
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        const GLint filter = smoothed(presentation) ? GL_LINEAR : GL_NEAREST;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        static const GLfloat corners[] = {0, 0, 1, 0, 0, 1, 1, 1};  // the same for place and texture
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, corners);
        glTexCoordPointer(2, GL_FLOAT, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
    }
    glutSwapBuffers();
    runtime.note_timing(TimingEvent::picture_presented);
}

void GlutWindow::State::step_presentation() {
    const Presentation next = next_presentation(presentation);
    if (presentation == Presentation::window) glutFullScreen();
    if (next == Presentation::window) {
        glutLeaveFullScreen();
        glutReshapeWindow(presented_width, presented_height);
    }
    presentation = next;
    glutPostRedisplay();
}

// Reads what arrived on our own connection: Pause pauses the game, Ctrl+Pause
// (Break) ends the program at once.
void GlutWindow::State::poll_listener() {
    if (listener == nullptr) return;
    while (XPending(listener) > 0) {
        XEvent event;
        XNextEvent(listener, &event);
        if (event.type != x_key_press_event) continue;
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        if (symbol == XK_Break || (symbol == XK_Pause && (event.xkey.state & ControlMask) != 0)) {
            stop_now();
            return;
        }
        if (symbol == XK_Pause && !box_up()) runtime.pause();
    }
}

GlutWindow::GlutWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

GlutWindow::~GlutWindow() {
    state_->close_box();
    if (!state_->loop_ended && state_->window_id != 0) {
        glutDestroyWindow(state_->window_id);
        glutExit();
    }
    if (state_->listener != nullptr) XCloseDisplay(state_->listener);
    {
        std::lock_guard guard(state_->waker_mutex);
        if (state_->waker != nullptr) XCloseDisplay(state_->waker);
        state_->waker = nullptr;
    }
    active = nullptr;
    window_opened = false;
}

std::unique_ptr<GlutWindow> GlutWindow::open(Runtime& runtime, std::string& error) {
    if (active != nullptr) {
        error = "cannot open a window: one is already open";
        return nullptr;
    }
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0') {
        error = "cannot open a window: no X display (DISPLAY is not set)";
        return nullptr;
    }
    auto state = std::make_unique<State>(runtime);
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
    if (glew != GLEW_OK || !GLEW_VERSION_2_0) {
        error = glew != GLEW_OK
                    ? std::string("cannot open a window: GLEW cannot load OpenGL: ") +
                          reinterpret_cast<const char*>(glewGetErrorString(glew))
                    : std::string("cannot open a window: OpenGL 2.0 is needed, the display offers ") +
                          reinterpret_cast<const char*>(glGetString(GL_VERSION));
        glutDestroyWindow(state->window_id);
        glutExit();
        XCloseDisplay(state->listener);
        return nullptr;
    }

    // Pause and Break reach freeglut's window too, which ignores them; our own
    // connection asks for the key presses of the same window.
    state->window_handle = static_cast<::Window>(glXGetCurrentDrawable());
    XSelectInput(state->listener, state->window_handle, KeyPressMask);
    XFlush(state->listener);
    // Without the waker the housekeeping tick still presents, only later.
    state->waker = XOpenDisplay(nullptr);

    glGenTextures(1, &state->texture);
    glBindTexture(GL_TEXTURE_2D, state->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glutIgnoreKeyRepeat(0);  // a held key repeats at the system's rate
    glutDisplayFunc(on_display);
    glutReshapeFunc(on_reshape);
    glutKeyboardFunc(on_keyboard);
    glutSpecialFunc(on_special);
    glutMouseFunc(on_mouse);
    glutCloseFunc(on_close);

    active = state.get();
    window_opened = true;
    return std::unique_ptr<GlutWindow>(new GlutWindow(std::move(state)));
}

void GlutWindow::run(const std::atomic<bool>& game_over) {
    State& s = *state_;
    s.game_over = &game_over;
    s.picture_waiting.store(true);  // whatever the game drew before the loop began
    glutTimerFunc(housekeeping_milliseconds, on_timer, 0);
    glutMainLoop();
    // freeglut has destroyed the window and shut down with the loop.
    s.loop_ended = true;
    s.close_box();
}

void GlutWindow::picture_finished() {
    State& s = *state_;
    if (s.picture_waiting.exchange(true)) return;  // the loop has yet to take the last one
    std::lock_guard guard(s.waker_mutex);
    if (s.waker == nullptr) return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = s.waker;
    event.xexpose.window = s.window_handle;
    event.xexpose.count = 0;
    XSendEvent(s.waker, s.window_handle, False, ExposureMask, &event);
    XFlush(s.waker);
}

bool GlutWindow::ask_error_box(const ErrorReport& report) {
    State& s = *state_;
    std::unique_lock lock(s.box_mutex);
    if (s.closed) return false;
    s.box_report = report;
    s.answer = Answer::none;
    s.box_changed.wait(lock, [&s] { return s.answer != Answer::none || s.closed; });
    const bool go_on = s.answer == Answer::yes && !s.closed;
    s.box_report.reset();
    s.answer = Answer::none;
    return go_on;
}

}  // namespace platform
