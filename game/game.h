// The game's procedures and its program-wide records.
#pragma once

#include "platform/runtime/game_entry.h"
#include "platform/runtime/screen.h"

// The four pictures of the game, captured once per start from sprite_pixels.
struct SpriteSet {
    platform::SpriteStore tree{};
    platform::SpriteStore red_car{};
    platform::SpriteStore green_car{};
    platform::SpriteStore blue_car{};
};

// Completed laps of each car; the race returns when one reaches laps_to_win.
struct LapCounts {
    float red = 0;
    float blue = 0;
    float green = 0;
};

// Why the race ended, as the menu's argument.
using EndReason = float;
inline constexpr EndReason finished = 0;
inline constexpr EndReason hit_car = 1;
inline constexpr EndReason hit_tree = 2;

inline constexpr float laps_to_win = 3;

// The text row of the winner's banner ("Red wins!"), held in view before the menu.
inline constexpr int banner_row = 20;

// The screen's edges, in the coordinates the game draws in.
inline constexpr float screen_left = 0;
inline constexpr float screen_top = 0;
inline constexpr float screen_right = platform::screen_width - 1;
inline constexpr float screen_bottom = platform::screen_height - 1;

// Program-wide state, living for the whole run; reset_program_state puts it
// back to its start values (at program start and by every restart).
extern SpriteSet sprite_set;
extern LapCounts lap_counts;
extern int sprite_pixels_position;  // next entry of sprite_pixels to read
void reset_program_state();

// The program's top-level sequence: sprites, scenery, race, winner, menu.
// Never returns: it ends inside end_of_race_menu.
[[noreturn]] void start_game();

// One race on the painted screen. Returns once a LapCounts field reaches 3;
// on a crash it beeps and opens end_of_race_menu itself, never returning.
void run_race();

// The "Race again" menu after every race. Never returns: Yes restarts the
// program from its top, No ends it.
[[noreturn]] void end_of_race_menu(EndReason reason);

// The sceneries, painted once before the race over the black screen.
void paint_summer_day();
void paint_summer_night();
void paint_winter();

// Which painter start_game chooses for a month (1 to 12) and hour (0 to 23).
enum class Scenery { summer_day, summer_night, winter };
Scenery choose_scenery(float month, float hour);

// The game as every program runs it: start_game, and the reset of the game's
// program-wide records and the random generator's state that every restart
// makes (entry.cpp). Each side's entry file hands it to its program.
extern const platform::GameEntry racer_game;
