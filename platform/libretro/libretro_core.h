// The game the core plays, as its entry points (libretro_core.cpp) take it:
// the core's entry file defines it, handing over the game as a desktop's or
// a page's main() does (libretro_main.cpp for Racer's core; a test core has
// an entry file of its own). A core has no main() of its own: RetroArch
// calls its entry points.
#pragma once

#include "platform/runtime/game_entry.h"

// The game's entry and its one reset, made by every restart and before every
// game the core starts, so a game loaded again in the same process starts as
// a fresh one.
const platform::GameEntry& libretro_game();
