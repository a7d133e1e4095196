// The game as a program runs it: start_game, and the one reset of the game's
// records that every restart and a frontend's reset make.
#include "game/game.h"
#include "random/random.h"

namespace {

// The program-wide records and the random generator's state, as a freshly
// started program has them.
void reset_game() {
    reset_program_state();
    reset_random_state();
}

}  // namespace

const platform::GameEntry racer_game{start_game, reset_game};
