// The three painters, pixel for pixel on a fresh 320 x 200 screen.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/game.h"
#include "random/random.h"
#include "tests/game/game_test_support.h"

namespace racer_test {
namespace {

constexpr int width = platform::screen_width;
constexpr int height = platform::screen_height;

Picture whole(const Screen& screen) { return screen_rows(screen, 0, height - 1); }

Picture painted(Scenery scenery, std::uint32_t random_state, float seconds = 0) {
    ModelRandom random{random_state};
    return painted_scenery(scenery, seconds, random);
}

// The program's own start builds the sprites (the tree among them); the game
// ends in the trees at once and answers No.
void build_sprites_by_a_start() {
    Game game({2026, 6, 15, 12, 0, 0});
    game.machine.script_text(0, "265");
    game.run();
    ASSERT_EQ(sprite_set.tree, expected_store(tree_image()));
}

// ---- Summer day ----------------------------------------------------------------

TEST(SummerDay, SkyGrassAndTreesPixelForPixel) {
    build_sprites_by_a_start();
    Game game({2026, 6, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_day();
    const Screen& screen = game.runtime.screen();

    EXPECT_EQ(first_difference(painted(Scenery::summer_day, random_start_state), whole(screen)), "");

    // The worked pixels: sky to row 19, grass from row 20, and the tree at (1, 22).
    const std::pair<std::pair<int, int>, int> pixels[] = {
        {{0, 19}, 9}, {{319, 19}, 9}, {{0, 20}, 2},  {{319, 199}, 2}, {{1, 22}, 2},
        {{2, 22}, 0}, {{1, 23}, 0},   {{3, 25}, 4},  {{2, 26}, 4},    {{6, 23}, 2},
    };
    for (const auto& [at, colour] : pixels)
        EXPECT_EQ(screen.pixel(at.first, at.second), colour) << "(" << at.first << ", " << at.second << ")";

    // Black and red (the trees' crowns and trunks on the grass) only where trees stand.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t p = screen.pixel(x, y);
            if (p != 0 && p != 4) continue;
            const bool tree_rows = (y >= 22 && y <= 26) || (y >= 57 && y <= 61);
            EXPECT_TRUE(tree_rows && x >= 1 && x <= 305) << "tree pixel at (" << x << ", " << y << ")";
        }
    }
}

// ---- Winter ----------------------------------------------------------------------

TEST(Winter, BandFromTheStartState) {
    Game game({2026, 1, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    ASSERT_EQ(random_state, 327'680u);
    paint_winter();
    const Screen& screen = game.runtime.screen();
    const int row_one[12] = {15, 15, 15, 1, 1, 15, 1, 15, 15, 15, 1, 1};
    for (int x = 1; x <= 12; ++x) EXPECT_EQ(screen.pixel(x, 1), row_one[x - 1]) << "x " << x;
    // Rows 1 to 30, columns 1 to 310; row 0, column 0 and columns 311 on stay black.
    EXPECT_EQ(first_difference(painted(Scenery::winter, 327'680), whole(screen)), "");
    for (const std::uint8_t p : screen.pixels()) EXPECT_NE(p, 3);
}

TEST(Winter, TheLargestRandomValueGivesCyan) {
    // The state whose successor is 2^24 - 1, found by undoing one step.
    std::uint32_t inverse = 1;  // of the multiplier, modulo 2^24, by Newton's iteration
    for (int i = 0; i < 5; ++i) inverse = inverse * (2u - random_multiplier * inverse);
    const std::uint32_t before_largest = ((random_modulus - 1u - random_increment) * inverse) % random_modulus;
    ModelRandom check{before_largest};
    ASSERT_EQ(check.unit(), 16'777'215.0f / 16'777'216.0f);

    Game game({2026, 1, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    random_state = before_largest;
    paint_winter();
    EXPECT_EQ(game.runtime.screen().pixel(1, 1), 3);
    EXPECT_EQ(first_difference(painted(Scenery::winter, before_largest), whole(game.runtime.screen())), "");
}

// ---- Summer night ------------------------------------------------------------------

std::vector<std::pair<int, int>> stars_at(int start_second) {
    ModelRandom random;
    return model_stars(model_seconds(start_second, 0), random);
}

struct NightCase {
    int hour, minute, second;
};

class SummerNight : public testing::TestWithParam<NightCase> {};

TEST_P(SummerNight, StarsWhereTheGeneratorPutsThem) {
    const NightCase& c = GetParam();
    Game game({2026, 7, 4, c.hour, c.minute, c.second});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_night();
    const Screen& screen = game.runtime.screen();

    const auto stars = stars_at(game.start_second_of_day());
    const std::set<std::pair<int, int>> distinct(stars.begin(), stars.end());
    for (const auto& [x, y] : stars)
        EXPECT_TRUE(x >= 1 && x <= 300 && y >= 1 && y <= 20) << "star at (" << x << ", " << y << ")";
    // Only the stars, in white, on black; two stars on one pixel leave one white pixel.
    EXPECT_EQ(first_difference(painted(Scenery::summer_night, random_start_state,
                                       model_seconds(game.start_second_of_day(), 0)),
                               whole(screen)),
              "");
    int white = 0;
    for (const std::uint8_t p : screen.pixels()) white += p == 15;
    EXPECT_EQ(white, static_cast<int>(distinct.size()));
}

INSTANTIATE_TEST_SUITE_P(Night, SummerNight,
                         testing::Values(NightCase{20, 0, 0}, NightCase{3, 15, 42}, NightCase{0, 0, 0},
                                         NightCase{7, 59, 59}));

TEST(SummerNight, TheFirstFiveStarsAtEightPm) {
    const auto stars = stars_at(20 * 3600);
    const std::vector<std::pair<int, int>> first_five = {{86, 16}, {295, 4}, {58, 12}, {85, 13}, {45, 2}};
    EXPECT_EQ(std::vector(stars.begin(), stars.begin() + 5), first_five);
    EXPECT_EQ(std::set(stars.begin(), stars.end()).size(), 50u);

    Game game({2026, 7, 4, 20, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_night();
    for (const auto& [x, y] : first_five) EXPECT_EQ(game.runtime.screen().pixel(x, y), 15);
    // The state the race goes on from: each star's reseed kept the low 8 bits.
    ModelRandom after;
    painted_scenery(Scenery::summer_night, model_seconds(20 * 3600, 0), after);
    EXPECT_EQ(random_state, after.state);
}

}  // namespace
}  // namespace racer_test
