// The game's page for the bench: the players' page with its runtime and window
// built with the timing moments on (bench/web_figures.cpp), built only as
// racer_web_bench.
#include "game/game.h"
#include "platform/web/web_program.h"

int main() { return platform::run_web_program(racer_game); }
