// Puts the web machine together: runtime, window, audio and game thread on
// the page, the browser's animation frames presenting the picture, a timer
// feeding the sound and noticing the program's end.
#include "platform/web/web_program.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/common/program.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_machine.h"
#include "platform/web/web_window.h"

namespace platform {
namespace {

constexpr double microseconds_per_millisecond = 1'000.0;
constexpr std::int64_t nothing_yet = -1;
constexpr std::size_t kept_key_samples = 64;

// The page's figures, recorded through the runtime's timing probe: race
// passes (tone calls), pictures presented, and key to screen, from a key's
// arrival to the first new picture presented after the game read it.
class WebFigures : public TimingProbe {
public:
    void record(TimingEvent event, std::int64_t microseconds) override {
        switch (event) {
            case TimingEvent::tone_called:
                passes_.fetch_add(1);
                break;
            case TimingEvent::key_stored: {
                std::int64_t expected = nothing_yet;
                key_stored_at_.compare_exchange_strong(expected, microseconds);
                break;
            }
            case TimingEvent::key_read:
                if (key_stored_at_.load() != nothing_yet) key_read_.store(true);
                break;
            case TimingEvent::picture_presented:
                presented(microseconds);
                break;
            default:
                break;
        }
    }

    std::string json() {
        std::lock_guard guard(mutex_);
        std::string out = "{\"passes\":" + std::to_string(passes_.load()) +
                          ",\"presented\":" + std::to_string(presented_) +
                          ",\"first_race_picture_ms\":" + milliseconds(first_race_picture_) + ",\"key_to_screen_ms\":[";
        for (std::size_t i = 0; i < key_sample_count_; ++i) {
            if (i > 0) out += ',';
            out += milliseconds(key_samples_[i]);
        }
        return out + "]}";
    }

private:
    static std::string milliseconds(std::int64_t microseconds) {
        if (microseconds == nothing_yet) return "null";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(microseconds) / microseconds_per_millisecond);
        return text;
    }

    void presented(std::int64_t now) {
        std::lock_guard guard(mutex_);
        ++presented_;
        if (first_race_picture_ == nothing_yet && passes_.load() > 0) first_race_picture_ = now;
        if (key_read_.exchange(false)) {
            const std::int64_t stored = key_stored_at_.exchange(nothing_yet);
            if (stored != nothing_yet && key_sample_count_ < kept_key_samples)
                key_samples_[key_sample_count_++] = now - stored;
        }
    }

    std::atomic<std::int64_t> passes_{0};
    std::atomic<std::int64_t> key_stored_at_{nothing_yet};
    std::atomic<bool> key_read_{false};
    std::mutex mutex_;
    std::int64_t presented_ = 0;
    std::int64_t first_race_picture_ = nothing_yet;
    std::array<std::int64_t, kept_key_samples> key_samples_{};
    std::size_t key_sample_count_ = 0;
};

struct Program {
    explicit Program(const GameEntry& game) : core(machine, game, &figures) {}

    WebMachine machine;
    WebFigures figures;
    ProgramCore core;
    std::unique_ptr<WebWindow> window;
    std::unique_ptr<WebAudioOutput> audio;
    long tick_timer = 0;
    bool ended = false;
    std::string figures_text;
};

// The page's one program; it lives as long as the page.
Program* program = nullptr;

// After the program's end: the last picture on view, the game thread joined,
// sound and keys released, and the page told.
void finish(Program& p) {
    p.ended = true;
    emscripten_clear_interval(p.tick_timer);
    p.core.finish(p.window->front_end());
    p.audio.reset();
    p.window->present();
    p.window.reset();
    EM_ASM({
        if (Module['racerEnded']) Module['racerEnded']();
    });
}

void on_tick(void* data) {
    Program& p = *static_cast<Program*>(data);
    if (p.ended) return;
    if (p.core.game_over()) {
        finish(p);
        return;
    }
    // A context the browser holds suspended plays nothing and reports
    // nothing: the runtime's clock paces the game until it runs (see the
    // page's resume at the next gesture).
    if (p.audio) p.audio->service();
}

// A browser frame presents the picture the game has finished since the last
// one, and redraws the view when the canvas or the error box asks for it.
EM_BOOL on_frame(double, void* data) {
    Program& p = *static_cast<Program*>(data);
    if (p.ended) return EM_FALSE;
    if (p.machine.take_finished_picture() || p.window->needs_present()) p.window->present();
    return EM_TRUE;
}

}  // namespace

int run_web_program(const GameEntry& game) {
    if (program != nullptr) return exit_status_ended;
    auto p = std::make_unique<Program>(game);

    std::string error;
    p->window = WebWindow::open(p->core.runtime(), error);
    if (!p->window) return report_window_failure(error);
    // The page's animation frames look for finished pictures (WebMachine).
    p->core.connect(p->window->front_end(), nullptr);

    p->audio = WebAudioOutput::open(p->core.runtime(), p->machine, error);
    if (!p->audio) report_no_sound(error);

    program = p.release();
    program->core.start();
    program->tick_timer = emscripten_set_interval(on_tick, WebAudioOutput::service_interval_milliseconds, program);
    emscripten_request_animation_frame_loop(on_frame, program);
    return exit_status_ended;
}

namespace {

// The page's controls reach the window of a program still running, and the
// sound while there is one; before the start and after the end, nothing.
WebWindow* running_window() {
    return program != nullptr && !program->ended ? program->window.get() : nullptr;
}

WebAudioOutput* audio_output() { return program != nullptr ? program->audio.get() : nullptr; }

}  // namespace

}  // namespace platform

void racer_press(const char* key) {
    if (auto* window = platform::running_window(); window != nullptr && key != nullptr) window->press(key);
}

void racer_pause() {
    if (auto* window = platform::running_window()) window->pause();
}

void racer_resume() {
    if (auto* window = platform::running_window()) window->resume();
}

void racer_toggle_full_screen() {
    if (auto* window = platform::running_window()) window->toggle_full_screen();
}

void racer_set_muted(int muted) {
    if (auto* audio = platform::audio_output()) audio->set_muted(muted != 0);
}

int racer_sound_state() {
    const auto* audio = platform::audio_output();
    if (audio == nullptr) return racer_sound_none;
    return audio->running() ? racer_sound_running : racer_sound_suspended;
}

void racer_resume_sound() {
    if (auto* audio = platform::audio_output()) audio->resume();
}

const char* racer_web_figures() {
    using platform::program;
    if (program == nullptr) return "{}";
    program->figures_text = program->figures.json();
    return program->figures_text.c_str();
}
