// The program a player starts in the page: the runtime, the canvas window,
// the Web Audio output and the game, all on the page's main thread.
#pragma once

#include "platform/runtime/game_entry.h"

namespace platform {

// Puts the program together and returns at once; the game starts when the
// calling event has returned (racer_play), on the page's main thread, which
// each of its waits gives back to the browser. The browser's animation
// frames and a timer present the picture and feed the sound. When the
// program ends (the game's end, Ctrl+Break, or No in the error box) the last
// picture stays on the canvas, the keys go back to the page, and the page's
// Module.racerEnded() is called. Returns 0, or 1 after one line on standard error when the page has
// no WebGL. Call once per page.
int run_web_program(const GameEntry& game);

class WebWindow;
class WebAudioOutput;
// The running program's window, or null before the start and after the end;
// its sound output, or null without one. For the page's controls
// (web_controls.cpp).
WebWindow* running_web_window();
WebAudioOutput* web_audio_output();

}  // namespace platform

// The game itself, started by run_web_program once it returned; returns when
// the game sleeps and, taken up again, runs on until the program ends.
extern "C" void racer_play();
