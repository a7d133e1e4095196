// Racer as the game the core plays.
#include "platform/libretro/libretro_game.h"

const platform::GameEntry& libretro_game() { return racer_game; }
