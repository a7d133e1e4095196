// The game's desktop executable: the window, keyboard and sound around the
// game. The game (game/entry.cpp) is linked in by this side's CMake; this
// file alone names it.
#include "platform/desktop/desktop_program.h"

extern const platform::GameEntry racer_game;

int main(int argc, char** argv) { return platform::run_desktop_program(argc, argv, racer_game); }
