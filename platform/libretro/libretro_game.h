// The game the core plays, as the entry points (libretro_main.cpp) take it:
// Racer's own in racer_libretro (libretro_game.cpp); a test's core links
// another game instead.
#pragma once

#include "platform/runtime/game_entry.h"

// The game's entry and its restart's reset.
const platform::GameEntry& libretro_game();
// Puts the game's program-wide records back to their start values: a game
// loaded again in the same process starts as a fresh one.
void libretro_fresh_records();
