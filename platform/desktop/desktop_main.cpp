// The game's desktop executable: the window, keyboard and sound around the game.
#include "platform/desktop/desktop_program.h"
#include "platform/runtime/game_entry.h"

int main(int argc, char** argv) { return platform::run_desktop_program(argc, argv, racer_game); }
