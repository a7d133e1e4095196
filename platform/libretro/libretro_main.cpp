// The game's libretro core: the game handed to the core's entry points. The
// game (game/entry.cpp) is linked in by this side's CMake; this file alone
// names it.
#include "platform/libretro/libretro_core.h"

extern const platform::GameEntry racer_game;

const platform::GameEntry& libretro_game() { return racer_game; }
