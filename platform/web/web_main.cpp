// The game's web build: the page's canvas, keyboard and Web Audio around the game.
#include "game/game.h"
#include "platform/web/web_program.h"

int main() { return platform::run_web_program(racer_game); }
