// Puts the desktop program together: the runtime on the real machine, the
// freeglut window, the OpenAL thread and the game thread, and takes them
// down again in the order that keeps every thread's data alive.
#include "platform/desktop/real_program.h"

#include <memory>
#include <string>

#include "platform/common/program.h"
#include "platform/desktop/window_glut.h"
#ifdef RACER_HAS_AUDIO
#include "platform/desktop/audio_openal.h"
#endif

namespace platform {

int run_real_program(int argc, char** argv, const GameEntry& game) {
    (void)argc;
    (void)argv;
    RealMachine machine;
    ProgramCore core(machine, game);

    std::string error;
    std::unique_ptr<GlutWindow> window = GlutWindow::open(core.runtime(), error);
    if (!window) return report_window_failure(error);
    core.connect(window->front_end(), [&window] { window->picture_finished(); });

#ifdef RACER_HAS_AUDIO
    std::unique_ptr<AudioOutput> audio = AudioOutput::open(core.runtime(), machine, error);
    if (!audio) report_no_sound(error);
#endif

    core.start();
    window->run([&core] { return core.game_over(); });
    // The loop has ended: by the game's end, or by a close or Ctrl+Break that
    // stopped the runtime.
    core.finish(window->front_end());
#ifdef RACER_HAS_AUDIO
    audio.reset();
#endif
    window.reset();
    return exit_status_ended;
}

}  // namespace platform
