// The page's canvas as the game's window: WebGL draws the picture as one
// textured quad (a shader and a vertex buffer), the browser's key events
// (key, code and location) become the game's key presses, Alt+Enter steps
// through the presentations with the browser's full-screen interface, and the
// error box is drawn into the picture and answered by Y, N or a click.
#include "platform/web/web_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/runtime/keys.h"
#include "platform/common/picture_view.h"
#include "platform/common/presentation.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"

namespace platform {
namespace {

constexpr const char* canvas_target = "#canvas";

constexpr unsigned char enter_character = '\r';
constexpr unsigned char backspace_character = 8;
constexpr unsigned char tab_character = 9;
constexpr unsigned char escape_character = 27;
constexpr unsigned char control_mask = 0x1f;  // Ctrl+letter is the letter's code in the low five bits
constexpr int first_printable = 32;
constexpr int last_printable = 126;

constexpr int function_keys_in_row = 10;

struct NamedKey {
    const char* name;
    std::uint8_t scan_code;
};
constexpr NamedKey extended_keys[] = {
    {"ArrowUp", scan_up},     {"ArrowDown", scan_down},     {"ArrowLeft", scan_left},
    {"ArrowRight", scan_right}, {"Home", scan_home},        {"End", scan_end},
    {"PageUp", scan_page_up}, {"PageDown", scan_page_down}, {"Insert", scan_insert},
    {"Delete", scan_delete},  {"F11", scan_f11},            {"F12", scan_f12},
};

// The quad's corners, the same for its place and its texture: (0, 0) is the
// picture's top-left, (1, 1) its bottom-right.
constexpr GLfloat quad_corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
constexpr GLint quad_corner_count = 4;
constexpr GLint corner_components = 2;

constexpr const char* vertex_shader_source = R"(
attribute vec2 corner;
varying vec2 picture_at;
void main() {
    picture_at = corner;
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* fragment_shader_source = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D picture;
varying vec2 picture_at;
void main() {
    gl_FragColor = texture2D(picture, picture_at);
}
)";

GLuint compile_shader(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Asks the browser to show the page full screen, or to leave full screen. Runs
// inside the key event's handler, which the browser requires of the request.
void enter_browser_full_screen() {
    EM_ASM({
        const page = document.documentElement;
        if (!document.fullscreenElement && page.requestFullscreen) page.requestFullscreen().catch(() => {});
    });
}

void leave_browser_full_screen() {
    EM_ASM({
        if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    });
}

}  // namespace

std::optional<KeyPress> key_for_web_key(std::string_view key, bool control) {
    for (const NamedKey& named : extended_keys)
        if (key == named.name) return extended_key(named.scan_code);
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {  // F1 to F10 (F11 and F12 are above)
        int number = 0;
        for (const char digit : key.substr(1)) {
            if (digit < '0' || digit > '9') return std::nullopt;
            number = number * 10 + (digit - '0');
        }
        if (number < 1 || number > function_keys_in_row) return std::nullopt;
        return extended_key(static_cast<std::uint8_t>(scan_f1 + number - 1));
    }
    if (key == "Enter") return key_for_character(static_cast<char>(enter_character));
    if (key == "Backspace") return key_for_character(static_cast<char>(backspace_character));
    if (key == "Tab") return key_for_character(static_cast<char>(tab_character));
    if (key == "Escape") return key_for_character(static_cast<char>(escape_character));
    if (key.size() != 1) return std::nullopt;  // named keys the game does not know, and non-ASCII text
    const auto c = static_cast<unsigned char>(key[0]);
    if (c < first_printable || c > last_printable) return std::nullopt;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (control && letter) return key_for_character(static_cast<char>(c & control_mask));
    return key_for_character(static_cast<char>(c));
}

struct WebWindow::State {
    explicit State(Runtime& r) : runtime(r) {}

    Runtime& runtime;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    GLuint program = 0;
    GLuint quad = 0;
    GLuint texture = 0;
    GLint corner_attribute = -1;
    int canvas_width = 0;
    int canvas_height = 0;
    double pixel_ratio = 1;
    bool view_changed = true;  // canvas size or presentation changed since the last draw
    Picture picture;
    PictureInView in_view;  // the last picture converted and uploaded, error box included
    Presentation presentation = Presentation::window;
    Placement placement;
    ErrorBoxQuestion box;  // asked by the game thread

    void fit_canvas() {
        double css_width = 0;
        double css_height = 0;
        emscripten_get_element_css_size(canvas_target, &css_width, &css_height);
        pixel_ratio = emscripten_get_device_pixel_ratio();
        const int width = std::max(1, static_cast<int>(std::lround(css_width * pixel_ratio)));
        const int height = std::max(1, static_cast<int>(std::lround(css_height * pixel_ratio)));
        if (width != canvas_width || height != canvas_height) {
            emscripten_set_canvas_element_size(canvas_target, width, height);
            canvas_width = width;
            canvas_height = height;
        }
    }

    // WebGL has no packed word layouts, and WebAssembly is little-endian: the
    // words' bytes in memory read red, green, blue, alpha.
    void upload() {
        const bool new_size = in_view.take(picture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (new_size)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, in_view.width(), in_view.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         in_view.rgba());
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, in_view.width(), in_view.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                            in_view.rgba());
    }

    void draw() {
        glViewport(0, 0, canvas_width, canvas_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (in_view.width() <= 0) return;
        placement = place_picture(presentation, WindowFit::whole_factor, canvas_width, canvas_height,
                                  in_view.width(), in_view.height());
        // WebGL counts viewport rows from the bottom.
        glViewport(placement.x, canvas_height - placement.y - placement.height, placement.width, placement.height);
        const GLint filter = smoothed(presentation) ? GL_LINEAR : GL_NEAREST;
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, quad_corner_count);
    }

    void step_presentation() {
        const Presentation next = next_presentation(presentation);
        if (presentation == Presentation::window) enter_browser_full_screen();
        if (next == Presentation::window) leave_browser_full_screen();
        presentation = next;
        view_changed = true;
    }

    void stop_now() {
        runtime.request_stop();
        box.close();
    }

    // Returns true when the page's default action for the key must not happen.
    bool key_down(const EmscriptenKeyboardEvent& e) {
        const std::string_view key = e.key;
        const std::string_view code = e.code;
        if (code == "Pause" || key == "Pause" || key == "Cancel") {
            // Ctrl+Pause is Break; browsers report it as "Cancel" on some systems.
            if (e.ctrlKey || key == "Cancel")
                stop_now();
            else if (!box.up())
                runtime.pause();
            return true;
        }
        if (key == "Enter" && e.altKey) {
            if (!e.repeat) step_presentation();
            return true;
        }
        const auto press = key_for_web_key(key, e.ctrlKey != 0);
        // Browser shortcuts (Ctrl or Meta with a key, F keys) keep working.
        const bool keep_default = e.metaKey || e.ctrlKey || e.altKey || (key.size() > 1 && key[0] == 'F');
        if (!press) return false;
        if (box.up()) {
            if (key.size() == 1) box.answer_key(key[0]);
            return !keep_default;  // the box is modal: no key reaches the game meanwhile
        }
        runtime.key_pressed(*press);
        return !keep_default;
    }

    void click(long target_x, long target_y) {
        if (!box.shown()) return;
        const int x = static_cast<int>(std::lround(target_x * pixel_ratio));
        const int y = static_cast<int>(std::lround(target_y * pixel_ratio));
        if (const auto at = picture_point(placement, x, y, in_view.width(), in_view.height()))
            box.click(at->x, at->y);
    }
};

namespace {

WebWindow::State* active = nullptr;

EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
    return active != nullptr && active->key_down(*event) ? EM_TRUE : EM_FALSE;
}

EM_BOOL on_click(int, const EmscriptenMouseEvent* event, void*) {
    if (active != nullptr && event->button == 0) active->click(event->targetX, event->targetY);
    return EM_FALSE;
}

EM_BOOL on_resize(int, const EmscriptenUiEvent*, void*) {
    if (active != nullptr) active->view_changed = true;
    return EM_FALSE;
}

// Leaving full screen by the browser's own means (Escape) is back to the window.
EM_BOOL on_full_screen_change(int, const EmscriptenFullscreenChangeEvent* event, void*) {
    if (active == nullptr) return EM_FALSE;
    if (!event->isFullscreen && active->presentation != Presentation::window)
        active->presentation = Presentation::window;
    active->view_changed = true;
    return EM_FALSE;
}

void listen(bool on) {
    const auto thread = EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD;
    emscripten_set_keydown_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE,
                                              on ? on_key_down : nullptr, thread);
    emscripten_set_click_callback_on_thread(canvas_target, nullptr, EM_FALSE, on ? on_click : nullptr, thread);
    emscripten_set_resize_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE,
                                             on ? on_resize : nullptr, thread);
    emscripten_set_fullscreenchange_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE,
                                                       on ? on_full_screen_change : nullptr, thread);
}

}  // namespace

WebWindow::WebWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebWindow::~WebWindow() {
    state_->box.close();
    listen(false);
    active = nullptr;
}

std::unique_ptr<WebWindow> WebWindow::open(Runtime& runtime, std::string& error) {
    if (active != nullptr) {
        error = "cannot open a window: one is already open";
        return nullptr;
    }
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    auto state = std::make_unique<State>(runtime);
    state->context = emscripten_webgl_create_context(canvas_target, &attributes);
    if (state->context <= 0) {
        error = "this browser offers no WebGL on the page's canvas";
        return nullptr;
    }
    emscripten_webgl_make_context_current(state->context);

    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_shader_source);
    const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source);
    state->program = glCreateProgram();
    if (vertex != 0) glAttachShader(state->program, vertex);
    if (fragment != 0) glAttachShader(state->program, fragment);
    glLinkProgram(state->program);
    GLint linked = GL_FALSE;
    glGetProgramiv(state->program, GL_LINK_STATUS, &linked);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (vertex == 0 || fragment == 0 || linked != GL_TRUE) {
        error = "WebGL cannot build the picture's shader";
        emscripten_webgl_destroy_context(state->context);
        return nullptr;
    }
    glUseProgram(state->program);
    glUniform1i(glGetUniformLocation(state->program, "picture"), 0);

    glGenBuffers(1, &state->quad);
    glBindBuffer(GL_ARRAY_BUFFER, state->quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad_corners, quad_corners, GL_STATIC_DRAW);
    state->corner_attribute = glGetAttribLocation(state->program, "corner");
    glEnableVertexAttribArray(static_cast<GLuint>(state->corner_attribute));
    glVertexAttribPointer(static_cast<GLuint>(state->corner_attribute), corner_components, GL_FLOAT, GL_FALSE, 0,
                          nullptr);

    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &state->texture);
    glBindTexture(GL_TEXTURE_2D, state->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    active = state.get();
    listen(true);
    return std::unique_ptr<WebWindow>(new WebWindow(std::move(state)));
}

bool WebWindow::present() {
    State& s = *state_;
    s.runtime.copy_picture(s.picture);
    if (s.picture.width <= 0 || s.picture.height <= 0) return false;
    s.box.draw_over(s.picture);
    const bool same = s.in_view.shows(s.picture);
    if (same && !s.view_changed) return false;
    if (s.view_changed) s.fit_canvas();
    if (!same) s.upload();
    s.draw();
    s.view_changed = false;
    if (!same) s.runtime.note_timing(TimingEvent::picture_presented);
    return true;
}

bool WebWindow::needs_present() {
    State& s = *state_;
    return s.view_changed || s.box.shown() || s.box.up();
}

void WebWindow::press(std::string_view key) {
    State& s = *state_;
    const auto press = key_for_web_key(key, false);
    if (!press) return;
    if (s.box.up()) {
        if (key.size() == 1) s.box.answer_key(key[0]);
        return;
    }
    s.runtime.key_pressed(*press);
}

void WebWindow::pause() {
    if (!state_->box.up()) state_->runtime.pause();
}

bool WebWindow::ask_error_box(const ErrorReport& report) { return state_->box.ask(report); }

void WebWindow::close_box() { state_->box.close(); }

}  // namespace platform
