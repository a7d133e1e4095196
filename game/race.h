// The race's rules as numbers: the road's geometry and colours, where the
// cars start and come back, the obstacle's range, the hum of every pass and
// the standings' rows. run_race (race.cpp) reads them by name; the tests
// take them from here.
#pragma once

namespace race {

// Road geometry, in pixels. Cars travel leftwards: x decreases.
inline constexpr float road_top = 30;
inline constexpr float road_bottom = 50;
inline constexpr float centre_line_y = 40;
inline constexpr float dash_length = 20;
inline constexpr float last_dash_x = 300;    // the last dash ends one pixel past the edge
inline constexpr float upper_lane_y = 31;    // where cars in lane 1 are put
inline constexpr float lower_lane_y = 43;    // where the blue car is put in lane 2
inline constexpr float obstacle_y = 41;      // inside lane 2
inline constexpr float car_length = 10;      // cars closer than this touch
inline constexpr float lap_line_x = 0;       // a car at or left of it has completed a lap
inline constexpr float re_entry_x = 309;     // where a car that crossed the lap line comes back
inline constexpr float knocked_out_x = 700;  // far off every screen
inline constexpr int road_colour = 8;
inline constexpr int centre_line_colour = 14;

// Where the race starts, and where the obstacle may stand: anywhere in the
// first lap, then in the left third of the road.
inline constexpr float red_start_x = 299;
inline constexpr float blue_start_x = 299;
inline constexpr float green_start_x = re_entry_x;
inline constexpr float first_obstacle_range = 250;
inline constexpr float later_obstacle_range = 100;
inline constexpr float obstacle_leftmost_x = 1;
inline constexpr float steps_per_move = 3;   // a car moves 0, 1 or 2 pixels a pass

// The blue car's lanes; any other value has left the road.
inline constexpr float upper_lane = 1;
inline constexpr float lower_lane = 2;

// Hum of every pass.
inline constexpr double hum_frequency = 100;
inline constexpr double hum_ticks = 1;

// Standings rows.
inline constexpr int red_row = 15;
inline constexpr int green_row = 16;
inline constexpr int blue_row = 17;
inline constexpr int status_row = 19;

}  // namespace race
