// The program a player starts in the page: the runtime, the canvas window,
// the Web Audio output and the game, all on the page's main thread.
#pragma once

#include "platform/runtime/game_entry.h"
#include "platform/runtime/timing.h"

namespace platform {

// Puts the program together and returns at once; the game starts when the
// calling event has returned (racer_play), on the page's main thread, which
// each of its waits gives back to the browser. The browser's animation
// frames and a timer present the picture and feed the sound. When the program ends (the game's
// end, Ctrl+Break, or No in the error box) the last picture stays on the
// canvas, the keys go back to the page, and the page's Module.racerEnded() is
// called. Returns 0, or 1 after one line on standard error when the page has
// no WebGL. Call once per page. `probe` (null: none) is told of the
// program's moments; only the bench's build gives one (web_figures.h).
int run_web_program(const GameEntry& game, TimingProbe* probe = nullptr);

}  // namespace platform

// The game itself, started by run_web_program once it returned; returns when
// the game sleeps and, taken up again, runs on until the program ends.
extern "C" void racer_play();

// The page's own controls, on its main thread; each does nothing before the
// program starts or after it ended.
// A key press as the key whose KeyboardEvent.key value is this one character,
// without modifiers, gives: the on-screen buttons and the gamepad press "8",
// "2", "4", "6", "5". (A number, not a string: nothing of the page's may
// hold the module's stack while the game sleeps.)
extern "C" void racer_press(int character);
// As the Pause key: the game stops until the next key, which is not stored.
extern "C" void racer_pause();
// Ends a pause as a key would, storing nothing: a tap on the page or one of
// its buttons after the page came back.
extern "C" void racer_resume();
// 1 while the game is paused (until the key or resume that ends the pause), else 0.
extern "C" int racer_paused();
// The page's Full screen button: into full screen as Alt+Enter goes, or from
// any full screen back to the page. Call it from the button's handler.
extern "C" void racer_toggle_full_screen();
// Silences the sound (non-zero) or lets it sound again; the pace is unchanged.
extern "C" void racer_set_muted(int muted);
// The sound: none (no Web Audio), running, or suspended by the browser until
// a gesture; racer_resume_sound asks for it to run, from a gesture's handler.
inline constexpr int racer_sound_none = 0;
inline constexpr int racer_sound_running = 1;
inline constexpr int racer_sound_suspended = 2;
extern "C" int racer_sound_state();
extern "C" void racer_resume_sound();
