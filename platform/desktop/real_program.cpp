// Puts the real machine together: runtime, window, audio and game thread, and
// takes them down again in the order that keeps every thread's data alive.
#include "platform/desktop/real_program.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/common/real_machine.h"
#include "platform/runtime/runtime.h"
#include "platform/desktop/window_glut.h"
#ifdef RACER_HAS_AUDIO
#include "platform/desktop/audio_openal.h"
#endif

namespace platform {

int run_real_program(int argc, char** argv, const GameEntry& game, TimingProbe* probe) {
    (void)argc;
    (void)argv;
    RealMachine machine;
    Runtime runtime(machine);
    runtime.set_timing_probe(probe);
    runtime.set_restart_hook(game.reset_records);

    std::string error;
    std::unique_ptr<GlutWindow> window = GlutWindow::open(runtime, error);
    if (!window) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        return exit_status_window_failure;
    }
    machine.set_error_box([&window](const ErrorReport& report) { return window->ask_error_box(report); });
    machine.set_presenter([&window] { window->picture_finished(); });

#ifdef RACER_HAS_AUDIO
    std::unique_ptr<AudioOutput> audio = AudioOutput::open(runtime, machine, error);
    if (!audio) std::fprintf(stderr, "racer: playing without sound: %s\n", error.c_str());
#endif

    std::atomic<bool> game_over{false};
    std::thread game_thread([&runtime, &game_over, entry = game.start] {
        run_game(runtime, entry);
        game_over.store(true);
    });

    window->run(game_over);
    // The loop has ended: by the game's end, or by a close or Ctrl+Break that
    // asked the runtime to stop, which wakes every wait of the game thread.
    runtime.request_stop();
    game_thread.join();

    machine.set_error_box(nullptr);
    machine.set_presenter(nullptr);
#ifdef RACER_HAS_AUDIO
    audio.reset();
#endif
    window.reset();
    return exit_status_ended;
}

}  // namespace platform
