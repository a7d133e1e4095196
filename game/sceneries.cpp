// The three backgrounds painted under the race: summer day, summer night, winter.
#include <cmath>

#include "game/game.h"
#include "platform/operations.h"
#include "random/random.h"

using namespace platform;

namespace {

constexpr int sky_colour = 9;
constexpr int grass_colour = 2;
constexpr int star_colour = 15;
constexpr int star_count = 50;
constexpr int winter_white = 15;


}  // namespace

void paint_summer_day() {
    draw_line(0, 0, 319, 20, sky_colour, LineStyle::filled_box);
    draw_line(0, 20, 319, 199, grass_colour, LineStyle::filled_box);
    for (float x = 1; x <= 309; x += 10) {
        put_sprite(x, 57, sprite_set.tree);
        put_sprite(x, 22, sprite_set.tree);
    }
}

void paint_summer_night() {
    for (float star = 1; star <= star_count; ++star) {
        seed_random(seconds_since_midnight());
        const float x = random_integer_part(300, 1);
        const float y = random_integer_part(20, 1);
        set_pixel(x, y, star_colour);
    }
}

void paint_winter() {
    for (float y = 1; y <= 30; ++y) {
        for (float x = 1; x <= 310; ++x) {
            float c = random_integer_part(2, 1);
            if (c == 2) c = winter_white;
            set_pixel(x, y, static_cast<int>(c));
        }
    }
}
