// The program's start: the sprite set drawn from sprite_pixels, the scenery
// chosen by the clock, the race, the winner banner and the hand-over to the menu.
#include <array>
#include <string>

#include "game/game.h"
#include "platform/runtime/operations.h"

using namespace platform;

namespace {

constexpr int tree_size = 5;       // the tree is drawn 5 x 5 ...
constexpr int sprite_width = 10;   // ... and every sprite captured 10 x 5
constexpr int sprite_height = 5;
constexpr double banner_hold_seconds = 2.0;

// The colour indexes of the four pictures, read strictly in order: the tree
// (5 x 5), then the red, green and blue car (10 x 5 each), row by row.
constexpr std::array<int, 175> sprite_pixels = {
    // tree: green crown, brown trunk
    0, 2, 2, 2, 0,
    2, 2, 2, 2, 2,
    0, 2, 2, 2, 0,
    0, 0, 6, 0, 0,
    0, 6, 6, 6, 0,
    // red car
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 4, 4, 4, 4, 4, 4, 0, 0,
    0, 4, 4, 4, 4, 4, 4, 4, 4, 0,
    0, 4, 4, 4, 4, 4, 4, 4, 4, 0,
    0, 0, 7, 0, 0, 0, 0, 7, 0, 0,
    // green car
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 2, 2, 2, 2, 2, 2, 0, 0,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 0,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 0,
    0, 0, 7, 0, 0, 0, 0, 7, 0, 0,
    // blue car
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 1, 1, 1, 1, 1, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 0, 7, 0, 0, 0, 0, 7, 0, 0,
};

float next_sprite_pixel() { return static_cast<float>(sprite_pixels[sprite_pixels_position++]); }

// Draws the next picture of sprite_pixels at (1, 1), captures 10 x 5 of the
// screen into `store` and clears the screen again.
void draw_and_capture(float drawn_width, SpriteStore& store) {
    for (float y = 1; y <= sprite_height; ++y)
        for (float x = 1; x <= drawn_width; ++x) set_pixel(x, y, static_cast<int>(next_sprite_pixel()));
    capture_sprite(1, 1, sprite_width, sprite_height, store);
    clear_screen();
}

// The numeric value of the first two characters of a clock text ("08" is 8).
float leading_number(const std::string& text) { return static_cast<float>(std::stoi(text.substr(0, 2))); }

}  // namespace

Scenery choose_scenery(float month, float hour) {
    Scenery scenery = Scenery::winter;
    if (hour > 7 && hour < 20 && month > 4 && month < 9) scenery = Scenery::summer_day;
    if ((hour <= 7 || hour >= 20) && month > 4 && month < 9) scenery = Scenery::summer_night;
    if (month <= 4 || month >= 9) scenery = Scenery::winter;
    return scenery;
}

void start_game() {
    set_graphics_mode(graphics_mode_number);

    draw_and_capture(tree_size, sprite_set.tree);
    draw_and_capture(sprite_width, sprite_set.red_car);
    draw_and_capture(sprite_width, sprite_set.green_car);
    draw_and_capture(sprite_width, sprite_set.blue_car);

    const float month = leading_number(current_date_text());
    const float hour = leading_number(current_time_text());
    switch (choose_scenery(month, hour)) {
        case Scenery::summer_day: paint_summer_day(); break;
        case Scenery::summer_night: paint_summer_night(); break;
        case Scenery::winter: paint_winter(); break;
    }

    run_race();

    if (lap_counts.red == laps_to_win) {
        locate_text(banner_row, 1);
        print_text("Red wins!");
    }
    if (lap_counts.blue == laps_to_win) {
        locate_text(banner_row, 1);
        print_text("Blue wins!");
    }
    if (lap_counts.green == laps_to_win) {
        locate_text(banner_row, 1);
        print_text("Green wins!");
    }
    // The menu clears the screen at once; keep the banner in view long enough to read.
    hold_picture(banner_hold_seconds);

    end_of_race_menu(finished);
}
