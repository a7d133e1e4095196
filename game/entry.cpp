// The game as a program runs it: start_game, and the random generator's
// start value put back by every restart.
#include "game/game.h"
#include "random/random.h"

const platform::GameEntry racer_game{start_game, reset_random_state};
