// The game's page for the bench: the players' page with the figures probe
// (platform/web/web_figures.h), built only as racer_web_bench.
#include "game/game.h"
#include "platform/web/web_figures.h"
#include "platform/web/web_program.h"

int main() { return platform::run_web_program(racer_game, &platform::web_figures()); }
