// The game's executable: the real window, keyboard and sound around start_game.
#include "game/game.h"
#include "platform/real_program.h"
#include "random/random.h"

int main(int argc, char** argv) { return platform::run_real_program(argc, argv, start_game, reset_random_state); }
