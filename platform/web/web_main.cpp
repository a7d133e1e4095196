// The game's web build: the page's canvas, keyboard and Web Audio around the game.
#include "platform/web/web_program.h"
#include "platform/runtime/game_entry.h"

int main() { return platform::run_web_program(racer_game); }
