// One race: three cars and a standing obstacle on a two-lane road. Each pass
// of run_race is the same sequence of named steps below: crash and knock-out
// tests, movement, laps, drawing, keys and standings.
#include <string>

#include "game/game.h"
#include "game/race.h"
#include "platform/runtime/operations.h"
#include "random/random.h"

using namespace platform;
using namespace race;

namespace {

// The race's flags are numbers like the rest of its state.
constexpr float yes = 1;
constexpr float no = 0;

// The race's working variables, local to one call of run_race: 32-bit floats
// holding whole values, so every comparison is exact.
struct Race {
    float red_x = red_start_x;
    float blue_x = blue_start_x;
    float green_x = green_start_x;
    float lane = lower_lane;
    float moving = yes;     // the blue car advances each pass
    float green_out = no;   // the green car has been knocked out for good
    float obstacle_x = 0;
};

float random_step() { return random_integer_part(steps_per_move, 0); }

[[noreturn]] void crash(EndReason reason) {
    beep();
    end_of_race_menu(reason);
}

// A strict test that `x` lies less than a car length behind (right of) `ahead`.
bool just_behind(float x, float ahead) { return ahead < x && x < ahead + car_length; }

void knock_out_green(Race& race) {
    beep();
    race.green_out = yes;
    race.green_x = knocked_out_x;
}

// The pass's crash and knock-out tests, in this order, each once: leaving the
// road, the blue car against the red and the green car, the red car against
// the green one (only while the blue car is in lane 1), and the blue car
// running into the obstacle from behind. A crash never returns.
void test_for_crashes(Race& race) {
    const bool in_upper_lane = race.lane == upper_lane;
    if (race.lane > lower_lane || race.lane < upper_lane) crash(hit_tree);
    if (just_behind(race.blue_x, race.red_x) && in_upper_lane) crash(hit_car);
    if (just_behind(race.red_x, race.blue_x) && in_upper_lane) crash(hit_car);
    if (just_behind(race.blue_x, race.green_x) && in_upper_lane) crash(hit_car);
    if (just_behind(race.green_x, race.blue_x) && in_upper_lane) crash(hit_car);
    if (just_behind(race.red_x, race.green_x) && in_upper_lane) knock_out_green(race);
    if (just_behind(race.green_x, race.red_x) && in_upper_lane) knock_out_green(race);
    if (just_behind(race.blue_x, race.obstacle_x) && race.lane == lower_lane) crash(hit_car);
}

// Every moving car one random step leftwards, drawn red, blue, green.
void move_cars(Race& race) {
    seed_random(seconds_since_midnight());
    race.red_x -= random_step();
    if (race.moving == yes) race.blue_x -= random_step();
    if (race.green_out == no) race.green_x -= random_step();
}

// A car that reached the lap line counts a lap and comes back at the right;
// each blue lap moves the obstacle.
void count_laps(Race& race) {
    if (race.red_x <= lap_line_x) {
        lap_counts.red += 1;
        race.red_x = re_entry_x;
    }
    if (race.blue_x <= lap_line_x) {
        lap_counts.blue += 1;
        race.blue_x = re_entry_x;
        race.obstacle_x = random_integer_part(later_obstacle_range, obstacle_leftmost_x);
    }
    if (race.green_x <= lap_line_x) {
        lap_counts.green += 1;
        race.green_x = re_entry_x;
    }
}

bool a_car_has_won() {
    return lap_counts.red == laps_to_win || lap_counts.blue == laps_to_win || lap_counts.green == laps_to_win;
}

// The road band afresh, which erases the previous pass's cars, then the cars.
void draw_road_and_cars(const Race& race) {
    draw_line(screen_left, road_top, screen_right, road_bottom, road_colour, LineStyle::filled_box);
    for (float dash_x = screen_left; dash_x <= last_dash_x; dash_x += dash_length)
        draw_line(dash_x, centre_line_y, dash_x + dash_length, centre_line_y, centre_line_colour);

    put_sprite(race.obstacle_x, obstacle_y, sprite_set.red_car);
    put_sprite(race.red_x, upper_lane_y, sprite_set.red_car);
    if (race.green_out == no) put_sprite(race.green_x, upper_lane_y, sprite_set.green_car);
    if (race.lane == upper_lane) put_sprite(race.blue_x, upper_lane_y, sprite_set.blue_car);
    if (race.lane == lower_lane) put_sprite(race.blue_x, lower_lane_y, sprite_set.blue_car);
}

// At most one key a pass: "8" a lane up, "2" a lane down (either may leave the
// road, which the next pass's tests find), "4" go, "6" stop.
void act_on_key(Race& race, const std::string& key) {
    if (key == "8") {
        race.lane -= 1;
    } else if (key == "2") {
        race.lane += 1;
    } else if (key == "4") {
        race.moving = yes;
    } else if (key == "6") {
        race.moving = no;
    }
}

// "Red car: 1 / 3": the lap being driven (completed laps + 1) of three.
void print_standing(int row, const char* name, float completed) {
    locate_text(row);
    print_text(std::string(name) + number_text(completed + 1) + " /" + number_text(laps_to_win));
}

// The three cars' laps, then whether the blue car leads: by its place on the
// screen as it stands (a lap ahead but further right is losing) and by laps.
void print_standings(const Race& race) {
    print_standing(red_row, "Red car:", lap_counts.red);
    print_standing(green_row, "Green car:", lap_counts.green);
    print_standing(blue_row, "Blue car:", lap_counts.blue);

    locate_text(status_row);
    if (race.blue_x < race.red_x && race.blue_x < race.green_x && lap_counts.blue >= lap_counts.red &&
        lap_counts.blue >= lap_counts.green) {
        print_text("You are winning!");
    } else {
        // The trailing space wipes the "!" a longer message left in column 16.
        print_text("You are losing. ");
    }
}

}  // namespace

void run_race() {
    Race race;
    seed_random(seconds_since_midnight());
    race.obstacle_x = random_integer_part(first_obstacle_range, obstacle_leftmost_x);

    for (;;) {
        play_tone(hum_frequency, hum_ticks);
        test_for_crashes(race);
        move_cars(race);
        count_laps(race);
        if (a_car_has_won()) return;  // nothing of this pass is drawn
        draw_road_and_cars(race);
        act_on_key(race, read_key());
        print_standings(race);
    }
}
