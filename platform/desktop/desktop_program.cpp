// Puts the desktop program together: the runtime on the player's machine, the
// freeglut window, the OpenAL thread and the game thread, and takes them
// down again in the order that keeps every thread's data alive.
#include "platform/desktop/desktop_program.h"

#include <memory>
#include <string>

#include "platform/common/game_host.h"
#include "platform/desktop/desktop_window.h"
#ifdef RACER_HAS_AUDIO
#include "platform/desktop/desktop_audio.h"
#endif

namespace platform {

int run_desktop_program(int argc, char** argv, const GameEntry& game) {
    (void)argc;
    (void)argv;
    PlayerMachine machine;
    GameHost host(machine, game);

    std::string error;
    std::unique_ptr<DesktopWindow> window = DesktopWindow::open(host.runtime(), error);
    if (!window) return report_window_failure(error);
    host.connect(window->front_end(), [&window] { window->picture_finished(); });

#ifdef RACER_HAS_AUDIO
    std::unique_ptr<DesktopAudioOutput> audio = DesktopAudioOutput::open(host.runtime(), machine, error);
    if (!audio) report_no_sound(error);
#endif

    host.start();
    window->run([&host] { return host.game_over(); });
    // The loop has ended: by the game's end, or by a close or Ctrl+Break that
    // stopped the runtime.
    host.finish(window->front_end());
#ifdef RACER_HAS_AUDIO
    audio.reset();
#endif
    window.reset();
    return exit_status_ended;
}

}  // namespace platform
