// The program a player starts in the page: the runtime, the canvas window,
// the Web Audio output and the game on a thread of its own.
#pragma once

#include "platform/runtime/game_entry.h"

namespace platform {

// Starts the game on the page's main thread and returns at once: the game
// runs on its own thread, and the browser's animation frames and a timer
// present the picture and feed the sound. When the program ends (the game's
// end, Ctrl+Break, or No in the error box) the last picture stays on the
// canvas, the keys go back to the page, and the page's Module.racerEnded() is
// called. Returns 0, or 1 after one line on standard error when the page has
// no WebGL. Call once per page.
int run_web_program(const GameEntry& game);

}  // namespace platform

// The page's own controls, on its main thread; each does nothing before the
// program starts or after it ended.
// A key press as a key with this KeyboardEvent.key value and no modifiers
// gives: the on-screen buttons and the gamepad press "8", "2", "4", "6", "5".
extern "C" void racer_press(const char* key);
// As the Pause key: the game stops until the next key, which is not stored.
extern "C" void racer_pause();
// Ends a pause as a key would, storing nothing: a tap on the page or one of
// its buttons after the page came back.
extern "C" void racer_resume();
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

// Figures of the running program for the page, as JSON: race passes begun,
// pictures presented, when the first race picture went on view and how long
// key presses took to reach the screen (milliseconds of the page's clock,
// performance.now()). Safe to call at any time from the page's main thread.
extern "C" const char* racer_web_figures();
