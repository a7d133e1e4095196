// The freeglut window on the main thread: presents the runtime's picture as a
// texture as soon as the game has finished one, hands key presses to the
// runtime, cycles the presentation on Alt+Enter, reads Pause and Ctrl+Break
// through a second Xlib connection (freeglut does not report them on X11),
// and shows the error box.
#include "platform/desktop/window_glut.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/keys.h"
#include "platform/common/picture_view.h"
#include "platform/common/presentation.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"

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

    // One texture for each picture size, kept while the window lives, so a
    // mode change only switches textures. Resizing one texture at every mode
    // change had the OpenGL driver allocate its storage afresh each time the
    // start-up mode was shown (1 MB, aligned); the holes such blocks leave in
    // the C heap are too small for the next one, so the resident size grew by
    // a megabyte every few hundred restarts.
    struct SizedTexture {
        GLuint name = 0;
        int width = 0;
        int height = 0;
    };
    std::vector<SizedTexture> textures;
    GLuint texture = 0;  // the one holding the picture in view
    Picture picture;
    PictureInView in_view;  // the last picture converted and uploaded, error box included
    int presented_width = start_mode_width;
    int presented_height = start_mode_height;
    int window_width = start_mode_width;
    int window_height = start_mode_height;
    Presentation presentation = Presentation::window;
    Placement placement;

    ErrorBoxQuestion box;  // asked by the game thread

    // Takes the runtime's picture and uploads it when it differs from the one
    // in view; false when nothing changed. The caller then draws.
    bool take_picture();
    // The texture for pictures of this size, made the first time it is asked
    // for; returns it bound.
    GLuint texture_for(int width, int height);
    void draw();
    void step_presentation();
    void poll_listener();
    void stop_now();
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
    if ((s.box.up() || s.box.shown()) && s.take_picture()) glutPostRedisplay();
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
    if (s.box.up()) {
        s.box.answer_key(static_cast<char>(key));
        return;  // the box is modal: no key reaches the game meanwhile
    }
    s.runtime.key_pressed(key_for_character(static_cast<char>(key)));
}

void on_special(int key, int, int) {
    if (active == nullptr) return;
    GlutWindow::State& s = *active;
    s.poll_listener();
    if (s.box.up()) return;
    if (const auto press = key_for_special(key)) s.runtime.key_pressed(*press);
}

void on_mouse(int button, int state, int x, int y) {
    if (active == nullptr || button != GLUT_LEFT_BUTTON || state != GLUT_UP) return;
    GlutWindow::State& s = *active;
    if (!s.box.shown()) return;
    if (const auto at = picture_point(s.placement, x, y, s.picture.width, s.picture.height))
        s.box.click(at->x, at->y);
}

// A minimised window pauses the game as the Pause key does: the race does not
// go on unseen, and the first key after the window is back resumes it.
void on_window_status(int status) {
    if (active == nullptr || active->window_gone || status != GLUT_HIDDEN) return;
    if (!active->box.up()) active->runtime.pause();
}

// The window is being closed (or destroyed as the loop ends): the game stops.
void on_close() {
    if (active == nullptr) return;
    active->window_gone = true;
    active->runtime.request_stop();
    active->box.close();
}

}  // namespace

void GlutWindow::State::stop_now() {
    runtime.request_stop();
    box.close();
    glutLeaveMainLoop();
}

bool GlutWindow::State::take_picture() {
    runtime.copy_picture(picture);
    if (picture.width <= 0 || picture.height <= 0) return false;
    box.draw_over(picture);
    // The same picture as the one in view needs no conversion, upload or
    // swap: the window already shows it.
    if (in_view.shows(picture)) {
        runtime.note_timing(TimingEvent::picture_presented);
        return false;
    }
    const bool new_size = in_view.take(picture);

    if (new_size) texture = texture_for(in_view.width(), in_view.height());
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, in_view.width(), in_view.height(), GL_RGBA, rgba_word_layout,
                    in_view.rgba());
    // A new mode gives the window the picture's size (full screen stays full screen).
    if (picture.width != presented_width || picture.height != presented_height) {
        presented_width = picture.width;
        presented_height = picture.height;
        if (presentation == Presentation::window) glutReshapeWindow(picture.width, picture.height);
    }
    return true;
}

GLuint GlutWindow::State::texture_for(int width, int height) {
    for (const SizedTexture& known : textures) {
        if (known.width == width && known.height == height) {
            glBindTexture(GL_TEXTURE_2D, known.name);
            return known.name;
        }
    }
    SizedTexture made{0, width, height};
    glGenTextures(1, &made.name);
    glBindTexture(GL_TEXTURE_2D, made.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, rgba_word_layout, nullptr);
    textures.push_back(made);
    return made.name;
}

void GlutWindow::State::draw() {
    glViewport(0, 0, window_width, window_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (in_view.width() > 0) {
        placement = place_picture(presentation, WindowFit::stretch, window_width, window_height, in_view.width(),
                                  in_view.height());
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
        if (symbol == XK_Pause && !box.up()) runtime.pause();
    }
}

GlutWindow::GlutWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

GlutWindow::~GlutWindow() {
    state_->box.close();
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

    // The presenter's buffers and textures are made and filled (black) for
    // both modes' pictures now and kept. The start-up mode is on view only for
    // a moment after a restart; when the presenter first catches it at some
    // late restart, no memory is allocated or touched for the first time then.
    const std::size_t largest_picture = static_cast<std::size_t>(start_mode_width) * start_mode_height;
    state->picture.indexes.assign(largest_picture, 0);
    state->in_view.reserve(largest_picture);
    const std::vector<std::uint32_t> black(largest_picture, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (const auto& [width, height] : {std::pair{start_mode_width, start_mode_height},
                                        std::pair{screen_width, screen_height}}) {
        state->texture_for(width, height);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, rgba_word_layout, black.data());
    }

    glutIgnoreKeyRepeat(0);  // a held key repeats at the system's rate
    glutDisplayFunc(on_display);
    glutReshapeFunc(on_reshape);
    glutKeyboardFunc(on_keyboard);
    glutSpecialFunc(on_special);
    glutMouseFunc(on_mouse);
    glutCloseFunc(on_close);
    glutWindowStatusFunc(on_window_status);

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
    s.box.close();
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

bool GlutWindow::ask_error_box(const ErrorReport& report) { return state_->box.ask(report); }

}  // namespace platform
