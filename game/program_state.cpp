// The game's program-wide records and the one place that resets them.
#include "game/game.h"

SpriteSet sprite_set;
LapCounts lap_counts;
int sprite_pixels_position = 0;

void reset_program_state() {
    sprite_set = SpriteSet{};
    lap_counts = LapCounts{};
    sprite_pixels_position = 0;
}
