// The game's web build: the page's canvas, keyboard and Web Audio around the
// game. The game (game/entry.cpp) is linked in by this side's CMake; this
// file alone names it.
#include "platform/web/web_program.h"

extern const platform::GameEntry racer_game;

int main() { return platform::run_web_program(racer_game); }
