// The game's web build: the page's canvas, keyboard and Web Audio around start_game.
#include "game/game.h"
#include "platform/web_program.h"
#include "random/random.h"

int main() { return platform::run_web_program(start_game, reset_random_state); }
