// The program a player starts in the page: the runtime, the canvas window,
// the Web Audio output and the game on a thread of its own.
#pragma once

namespace platform {

// Starts the game on the page's main thread and returns at once: the game
// runs on its own thread, and the browser's animation frames and a timer
// present the picture and feed the sound. When the program ends (the game's
// end, Ctrl+Break, or No in the error box) the last picture stays on the
// canvas, the keys go back to the page, and the page's Module.racerEnded() is
// called. Returns 0, or 1 after one line on standard error when the page has
// no WebGL. Call once per page. `restart_hook` is what restart_program resets
// of the game's own records (see Runtime::set_restart_hook).
int run_web_program(void (*entry)(), void (*restart_hook)() = nullptr);

}  // namespace platform

// Figures of the running program for the page, as JSON: race passes begun,
// pictures presented, when the first race picture went on view and how long
// key presses took to reach the screen (milliseconds of the page's clock,
// performance.now()). Safe to call at any time from the page's main thread.
extern "C" const char* racer_web_figures();
