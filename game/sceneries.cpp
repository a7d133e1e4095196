// The three backgrounds painted under the race: summer day, summer night, winter.
#include "game/game.h"
#include "platform/runtime/operations.h"
#include "random/random.h"

using namespace platform;

namespace {

// Summer day: a sky strip over grass, and a row of trees above and below the
// road (which the race lays over rows 30 to 50).
constexpr float sky_bottom = 20;      // the grass paints this row again
constexpr float grass_top = 20;
constexpr float first_tree_x = 1;
constexpr float last_tree_x = 309;    // the rightmost tree put is at 301
constexpr float tree_spacing = 10;
constexpr float upper_trees_y = 22;
constexpr float lower_trees_y = 57;
constexpr int sky_colour = 9;
constexpr int grass_colour = 2;

// Summer night: stars anywhere in columns 1 to 300 of rows 1 to 20.
constexpr int star_count = 50;
constexpr float star_columns = 300;
constexpr float star_rows = 20;
constexpr float star_first = 1;       // neither row 0 nor column 0
constexpr int star_colour = 15;

// Winter: a band of rows 1 to 30, columns 1 to 310, each pixel the colour of
// its draw: 1 (blue), or white for a draw of 2.
constexpr float band_first = 1;
constexpr float band_rows = 30;
constexpr float band_columns = 310;
constexpr float band_choices = 2;     // a draw gives 1 or 2
constexpr float blue_choice = 1;
constexpr float white_choice = 2;
constexpr int winter_white = 15;

}  // namespace

void paint_summer_day() {
    draw_line(screen_left, screen_top, screen_right, sky_bottom, sky_colour, LineStyle::filled_box);
    draw_line(screen_left, grass_top, screen_right, screen_bottom, grass_colour, LineStyle::filled_box);
    for (float x = first_tree_x; x <= last_tree_x; x += tree_spacing) {
        put_sprite(x, lower_trees_y, sprite_set.tree);
        put_sprite(x, upper_trees_y, sprite_set.tree);
    }
}

void paint_summer_night() {
    for (float star = 1; star <= star_count; ++star) {
        seed_random(seconds_since_midnight());
        const float x = random_integer_part(star_columns, star_first);
        const float y = random_integer_part(star_rows, star_first);
        set_pixel(x, y, star_colour);
    }
}

void paint_winter() {
    for (float y = band_first; y <= band_rows; ++y) {
        for (float x = band_first; x <= band_columns; ++x) {
            float c = random_integer_part(band_choices, blue_choice);
            if (c == white_choice) c = winter_white;
            set_pixel(x, y, static_cast<int>(c));
        }
    }
}
