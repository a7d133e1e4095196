// One race: three cars and a standing obstacle on a two-lane road, crash and
// knock-out tests, random steps, laps, drawing, keys and standings.
#include <cmath>
#include <string>

#include "game/game.h"
#include "platform/operations.h"
#include "random/random.h"

using namespace platform;

namespace {

// Road geometry, in pixels.
constexpr float road_top = 30;
constexpr float road_bottom = 50;
constexpr float screen_right = 319;
constexpr float centre_line_y = 40;
constexpr float dash_length = 20;
constexpr float last_dash_x = 300;
constexpr float upper_lane_y = 31;
constexpr float lower_lane_y = 43;
constexpr float obstacle_y = 41;
constexpr float car_length = 10;      // cars closer than this touch
constexpr float re_entry_x = 309;     // where a car that crossed the lap line comes back
constexpr float knocked_out_x = 700;  // far off every screen
constexpr int road_colour = 8;
constexpr int centre_line_colour = 14;

// Hum of every pass.
constexpr double hum_frequency = 100;
constexpr double hum_ticks = 1;

// Standings rows.
constexpr int red_row = 15;
constexpr int green_row = 16;
constexpr int blue_row = 17;
constexpr int status_row = 19;


float random_step() { return random_integer_part(3, 0); }

// "Red car: 1 / 3": the lap being driven (completed laps + 1) of three.
void print_standing(int row, const char* name, float completed) {
    locate_text(row);
    print_text(std::string(name) + number_text(completed + 1) + " / 3");
}

[[noreturn]] void crash(EndReason reason) {
    beep();
    end_of_race_menu(reason);
}

// A strict test that `x` lies less than a car length behind (right of) `ahead`.
bool just_behind(float x, float ahead) { return ahead < x && x < ahead + car_length; }

}  // namespace

void run_race() {
    float red_x = 299;
    float blue_x = 299;
    float green_x = 309;
    float lane = 2;
    float moving = 1;
    float green_out = 0;
    std::string key;

    seed_random(seconds_since_midnight());
    float obstacle_x = random_integer_part(250, 1);

    for (;;) {
        play_tone(hum_frequency, hum_ticks);

        // Crash and knock-out tests, in this order, each once per pass.
        if (lane > 2 || lane < 1) crash(hit_tree);
        if (just_behind(blue_x, red_x) && lane == 1) crash(hit_car);
        if (just_behind(red_x, blue_x) && lane == 1) crash(hit_car);
        if (just_behind(blue_x, green_x) && lane == 1) crash(hit_car);
        if (just_behind(green_x, blue_x) && lane == 1) crash(hit_car);
        if (just_behind(red_x, green_x) && lane == 1) {
            beep();
            green_out = 1;
            green_x = knocked_out_x;
        }
        if (just_behind(green_x, red_x) && lane == 1) {
            beep();
            green_out = 1;
            green_x = knocked_out_x;
        }
        if (just_behind(blue_x, obstacle_x) && lane == 2) crash(hit_car);

        seed_random(seconds_since_midnight());

        red_x = red_x - random_step();
        if (moving == 1) blue_x = blue_x - random_step();
        if (green_out == 0) green_x = green_x - random_step();

        if (red_x <= 0) {
            lap_counts.red = lap_counts.red + 1;
            red_x = re_entry_x;
        }
        if (blue_x <= 0) {
            lap_counts.blue = lap_counts.blue + 1;
            blue_x = re_entry_x;
            obstacle_x = random_integer_part(100, 1);
        }
        if (green_x <= 0) {
            lap_counts.green = lap_counts.green + 1;
            green_x = re_entry_x;
        }

        if (lap_counts.red == laps_to_win || lap_counts.blue == laps_to_win || lap_counts.green == laps_to_win)
            return;

        draw_line(0, road_top, screen_right, road_bottom, road_colour, LineStyle::filled_box);
        for (float dash_x = 0; dash_x <= last_dash_x; dash_x += dash_length)
            draw_line(dash_x, centre_line_y, dash_x + dash_length, centre_line_y, centre_line_colour);

        put_sprite(obstacle_x, obstacle_y, sprite_set.red_car);
        put_sprite(red_x, upper_lane_y, sprite_set.red_car);
        if (green_out == 0) put_sprite(green_x, upper_lane_y, sprite_set.green_car);
        if (lane == 1) put_sprite(blue_x, upper_lane_y, sprite_set.blue_car);
        if (lane == 2) put_sprite(blue_x, lower_lane_y, sprite_set.blue_car);

        key = read_key();
        if (key == "8") {
            lane = lane - 1;
        } else if (key == "2") {
            lane = lane + 1;
        } else if (key == "4") {
            moving = 1;
        } else if (key == "6") {
            moving = 0;
        }

        print_standing(red_row, "Red car:", lap_counts.red);
        print_standing(green_row, "Green car:", lap_counts.green);
        print_standing(blue_row, "Blue car:", lap_counts.blue);

        locate_text(status_row);
        if (blue_x < red_x && blue_x < green_x && lap_counts.blue >= lap_counts.red &&
            lap_counts.blue >= lap_counts.green) {
            print_text("You are winning!");
        } else {
            // The trailing space wipes the "!" a longer message left in column 16.
            print_text("You are losing. ");
        }
    }
}
