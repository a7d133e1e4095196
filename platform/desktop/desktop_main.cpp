// The game's desktop executable: the window, keyboard and sound around the game.
#include "game/game.h"
#include "platform/desktop/desktop_program.h"

int main(int argc, char** argv) { return platform::run_desktop_program(argc, argv, racer_game); }
