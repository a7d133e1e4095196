// Puts the web machine together: runtime, window, audio and the game on the
// page's main thread, the browser's animation frames presenting the picture
// and a timer feeding the sound, while the game sleeps between its steps.
#include "platform/web/web_program.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/common/game_host.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_machine.h"
#include "platform/web/web_window.h"

namespace platform {
namespace {

struct Program {
    explicit Program(const GameEntry& game) : host(machine, game) {}

    WebMachine machine;
    GameHost host;
    std::unique_ptr<WebWindow> window;
    std::unique_ptr<WebAudioOutput> audio;
    long sound_timer = 0;
    bool ended = false;
};

// The page's one program; it lives as long as the page.
Program* program = nullptr;

// After the program's end: the last picture on view, sound and keys
// released, and the page told.
void finish(Program& p) {
    p.ended = true;
    emscripten_clear_interval(p.sound_timer);
    p.host.finish(p.window->front_end());
    p.audio.reset();
    p.window->present();
    p.window.reset();
    EM_ASM({
        if (Module['racerEnded']) Module['racerEnded']();
    });
}

// The sound's timer: a context the browser holds suspended plays nothing and
// reports nothing, so the runtime's clock paces the game until it runs (see
// the page's resume at the next gesture).
void on_sound_timer(void* data) {
    Program& p = *static_cast<Program*>(data);
    if (p.ended) return;
    if (p.audio) p.audio->service();
}

// The error box on the page: up at once, then the game sleeps until the
// player answers it (a key or a click wakes it) or the program stops.
bool ask_error_box(Program& p, const ErrorReport& report) {
    FrontEnd& front = p.window->front_end();
    if (!front.pose_error_box(report)) return false;
    for (;;) {
        if (const auto answer = front.error_box_answer()) return *answer;
        p.machine.sleep_until(wait_forever);
    }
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
    p->window = WebWindow::open(p->host.runtime(), error);
    if (!p->window) return report_window_failure(error);
    // The page's animation frames look for finished pictures (WebMachine);
    // the error box lets go of the page while it waits.
    p->host.connect(p->window->front_end(), nullptr);
    Program* raw = p.get();
    p->machine.set_error_box([raw](const ErrorReport& report) { return ask_error_box(*raw, report); });

    p->audio = WebAudioOutput::open(p->host.runtime(), p->machine, error);
    if (!p->audio) report_no_sound(error);

    program = p.release();
    program->sound_timer = emscripten_set_interval(on_sound_timer, WebAudioOutput::service_interval_milliseconds, program);
    emscripten_request_animation_frame_loop(on_frame, program);
    // The game starts once this call has returned to the page, from an entry
    // of its own: its waits let go of the page, and only an entry the page
    // calls can be put aside and taken up again.
    EM_ASM({ queueMicrotask(function() { Module['_racer_play'](); }); });
    return exit_status_ended;
}

// The page's controls reach the window of a program still running, and the
// sound while there is one; before the start and after the end, nothing.
WebWindow* running_web_window() {
    return program != nullptr && !program->ended ? program->window.get() : nullptr;
}

WebAudioOutput* web_audio_output() { return program != nullptr ? program->audio.get() : nullptr; }

}  // namespace platform

void racer_play() {
    using platform::program;
    if (program == nullptr || program->ended || program->host.game_over()) return;
    program->host.run();
    platform::finish(*program);
}
