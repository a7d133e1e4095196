// The page's canvas as the game's window: the shell of the front end. The
// browser's key events become the game's key presses (the main row's digits
// by the key's place, every other key by its text), Alt+Enter's full screen is the browser's, the picture is drawn by
// the GL view on a WebGL context, and a context the browser takes away is
// built again when it gives it back.
#include "platform/web/web_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/common/gl_view.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/timing.h"
#include "platform/web/web_machine.h"

namespace platform {
namespace {

constexpr const char* canvas_target = "#canvas";
constexpr const char* stage_target = "#stage";  // the picture's area, which the canvas fills

constexpr unsigned char backspace_character = 8;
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

// Whether this document may go full screen at all (not in a frame without
// allow="fullscreen", not on an iPhone).
bool browser_full_screen_enabled() { return EM_ASM_INT({ return document.fullscreenEnabled ? 1 : 0; }) != 0; }

bool browser_full_screen() { return EM_ASM_INT({ return document.fullscreenElement ? 1 : 0; }) != 0; }

// The main row's digit keys by place ("Digit0" to "Digit9"): a French
// keyboard's "&" key is "1" to the game, with or without Shift.
constexpr std::string_view main_row_code_prefix = "Digit";

}  // namespace

std::optional<KeyPress> key_for_web_event(std::string_view key, std::string_view code, bool control) {
    if (code.size() == main_row_code_prefix.size() + 1 && code.substr(0, main_row_code_prefix.size()) == main_row_code_prefix) {
        const char digit = code.back();
        if (digit >= '0' && digit <= '9') return key_for_character(digit);
    }
    return key_for_web_key(key, control);
}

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
    if (key == "Enter") return key_for_character(enter_character);
    if (key == "Backspace") return key_for_character(static_cast<char>(backspace_character));
    if (key == "Escape") return key_for_character(static_cast<char>(escape_character));
    if (key.size() != 1) return std::nullopt;  // named keys the game does not know, and non-ASCII text
    const auto c = static_cast<unsigned char>(key[0]);
    if (c < first_printable || c > last_printable) return std::nullopt;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (control && letter) return key_for_character(static_cast<char>(c & control_mask));
    return key_for_character(static_cast<char>(c));
}

struct WebWindow::State final : Shell {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    int canvas_width = 0;
    int canvas_height = 0;
    double pixel_ratio = 1;
    bool view_changed = true;  // canvas size or presentation changed since the last draw
    bool context_lost = false;
    std::unique_ptr<FrontEnd> front;
    std::unique_ptr<GlView> view;

    void show_full_screen(bool on) override {
        if (on)
            enter_browser_full_screen();
        else
            leave_browser_full_screen();
    }
    void fit_to_picture(int, int) override {}  // the page sizes the canvas
    void redraw() override { view_changed = true; }

    // The canvas takes the whole device pixels of the picture's area, and
    // exactly their size on the page: a canvas a fraction of a device pixel
    // off its backing store would be resampled, and the picture's whole
    // factor (counted in device pixels) would blur.
    void fit_canvas() {
        double area_width = 0;
        double area_height = 0;
        emscripten_get_element_css_size(stage_target, &area_width, &area_height);
        pixel_ratio = emscripten_get_device_pixel_ratio();
        const int width = std::max(1, static_cast<int>(std::floor(area_width * pixel_ratio)));
        const int height = std::max(1, static_cast<int>(std::floor(area_height * pixel_ratio)));
        if (width != canvas_width || height != canvas_height) {
            emscripten_set_canvas_element_size(canvas_target, width, height);
            emscripten_set_element_css_size(canvas_target, width / pixel_ratio, height / pixel_ratio);
            canvas_width = width;
            canvas_height = height;
        }
    }

    // Returns true when the page's default action for the key must not happen.
    bool key_down(const EmscriptenKeyboardEvent& e) {
        const std::string_view key = e.key;
        const std::string_view code = e.code;
        if (code == "Pause" || key == "Pause" || key == "Cancel") {
            // Ctrl+Pause is Break; browsers report it as "Cancel" on some systems.
            front->pause_key(e.ctrlKey || key == "Cancel");
            return true;
        }
        if (key == "Enter" && e.altKey) {
            // From the window only the browser's full screen, once it comes,
            // steps the presentation (see on_full_screen_change): where it is
            // refused nothing changes.
            if (front->presentation() != Presentation::window)
                front->alt_enter(e.repeat != 0);
            else if (e.repeat == 0 && browser_full_screen_enabled())
                enter_browser_full_screen();
            return true;
        }
        const auto press = key_for_web_event(key, code, e.ctrlKey != 0);
        if (!press) return false;
        front->key(*press);
        // Browser shortcuts (Ctrl or Meta with a key, F keys) keep working.
        const bool keep_default = e.metaKey || e.ctrlKey || e.altKey || (key.size() > 1 && key[0] == 'F');
        return !keep_default;
    }
};

namespace {

WebWindow::State* active = nullptr;

// Each key and click may answer the error box, which the game sleeps on:
// it is woken after each (see WebMachine::wake_page).
EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
    const bool handled = active != nullptr && active->key_down(*event);
    WebMachine::wake_page();
    return handled ? EM_TRUE : EM_FALSE;
}

EM_BOOL on_click(int, const EmscriptenMouseEvent* event, void*) {
    if (active == nullptr || event->button != 0) return EM_FALSE;
    active->front->click(static_cast<int>(std::lround(event->targetX * active->pixel_ratio)),
                         static_cast<int>(std::lround(event->targetY * active->pixel_ratio)));
    WebMachine::wake_page();
    return EM_FALSE;
}

EM_BOOL on_resize(int, const EmscriptenUiEvent*, void*) {
    if (active != nullptr) active->view_changed = true;
    return EM_FALSE;
}

// The presentation follows the browser's full screen: into it (Alt+Enter, the
// Full screen button) is the first full-screen presentation, out of it by
// any means (Escape too) is back to the window.
EM_BOOL on_full_screen_change(int, const EmscriptenFullscreenChangeEvent* event, void*) {
    if (active == nullptr) return EM_FALSE;
    const bool in_window = active->front->presentation() == Presentation::window;
    if (event->isFullscreen && in_window) active->front->alt_enter(false);
    if (!event->isFullscreen && !in_window) active->front->full_screen_left();
    active->view_changed = true;
    return EM_FALSE;
}

// The browser took the context away: nothing is drawn until it gives it back
// (handling the event is what lets it).
EM_BOOL on_context_lost(int, const void*, void*) {
    if (active != nullptr) active->context_lost = true;
    return EM_TRUE;
}

// Given back: the view is made again and shows the picture in view at once.
EM_BOOL on_context_restored(int, const void*, void*) {
    if (active == nullptr) return EM_FALSE;
    emscripten_webgl_make_context_current(active->context);
    if (active->view->rebuild()) {
        active->context_lost = false;
        active->view->upload(active->front->in_view(), true);
        active->view_changed = true;
    }
    return EM_TRUE;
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
    emscripten_set_webglcontextlost_callback_on_thread(canvas_target, nullptr, EM_FALSE,
                                                       on ? on_context_lost : nullptr, thread);
    emscripten_set_webglcontextrestored_callback_on_thread(canvas_target, nullptr, EM_FALSE,
                                                           on ? on_context_restored : nullptr, thread);
}

}  // namespace

WebWindow::WebWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebWindow::~WebWindow() {
    listen(false);
    active = nullptr;
}

std::unique_ptr<WebWindow> WebWindow::open(RuntimePort& runtime, std::string& error) {
    auto state = std::make_unique<State>();
    state->front = FrontEnd::open(runtime, *state, error);
    if (!state->front) return nullptr;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    state->context = emscripten_webgl_create_context(canvas_target, &attributes);
    if (state->context <= 0) {
        error = "this browser offers no WebGL on the page's canvas";
        return nullptr;
    }
    emscripten_webgl_make_context_current(state->context);
    std::string view_error;
    state->view = GlView::make(view_error);
    if (!state->view) {
        error = "WebGL: " + view_error;
        emscripten_webgl_destroy_context(state->context);
        return nullptr;
    }
    active = state.get();
    listen(true);
    // The page went full screen before the game started (its button).
    if (browser_full_screen()) state->front->alt_enter(false);
    return std::unique_ptr<WebWindow>(new WebWindow(std::move(state)));
}

bool WebWindow::present() {
    State& s = *state_;
    if (s.context_lost) return false;
    const bool changed = s.view->take(*s.front);
    if (!changed && !s.view_changed) return false;
    if (s.view_changed) s.fit_canvas();
    s.view->draw(*s.front, s.canvas_width, s.canvas_height, WindowFit::whole_factor);
    s.view_changed = false;
    if (changed) {
        RACER_TIMED(record_timing(TimingEvent::picture_presented));
    }
    return true;
}

bool WebWindow::needs_present() { return state_->view_changed || state_->front->box_in_view(); }

void WebWindow::press(std::string_view key) {
    if (const auto press = key_for_web_key(key, false)) state_->front->key(*press);
    WebMachine::wake_page();
}

void WebWindow::pause() { state_->front->pause(); }

void WebWindow::resume() { state_->front->resume(); }

void WebWindow::toggle_full_screen() {
    // The browser's change steps the presentation either way.
    if (browser_full_screen())
        leave_browser_full_screen();
    else if (browser_full_screen_enabled())
        enter_browser_full_screen();
}

FrontEnd& WebWindow::front_end() { return *state_->front; }

}  // namespace platform
