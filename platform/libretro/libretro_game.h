// The game the core plays, as the entry points (libretro_main.cpp) take it:
// Racer's own in racer_libretro (libretro_game.cpp); a test's core links
// another game instead.
#pragma once

#include "platform/runtime/game_entry.h"

// The game's entry and its one reset, made by every restart and before every
// load, so a game loaded again in the same process starts as a fresh one.
const platform::GameEntry& libretro_game();
