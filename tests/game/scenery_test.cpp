// The three painters, pixel for pixel on a fresh 320 x 200 screen.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/game.h"
#include "random/random.h"
#include "tests/game/game_test_support.h"
#include "tests/support/runtime_inspector.h"

namespace racer_test {
namespace {

constexpr int width = platform::screen_width;
constexpr int height = platform::screen_height;
using namespace colour;

Picture whole(const Screen& screen) { return screen_rows(screen, 0, height - 1); }

// The program's own start builds the sprites (the tree among them); the game
// ends in the trees at once and answers No.
void build_sprites_by_a_start() {
    Game game({2026, 6, 15, 12, 0, 0});
    game.machine.script_text(0, "265");
    game.run();
    ASSERT_EQ(sprite_set.tree, expected_store(tree_image()));
}

// ---- Summer day ----------------------------------------------------------------

// The summer day as the player must see it: sky rows 0 to 19, grass below,
// and at x = 1, 11, ... 301 on rows 22 and 57 a tree as the grass shows it.
Picture summer_day() {
    constexpr std::uint8_t g = grass, k = black, r = red;
    const std::uint8_t tree_on_grass[5][5] = {
        {g, k, k, k, g}, {k, k, k, k, k}, {g, k, k, k, g}, {g, g, r, g, g}, {g, r, r, r, g},
    };
    Picture picture = black_screen();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.at(x, y) = y < 20 ? sky : grass;
    for (const int top : {22, 57})
        for (int left = 1; left <= 301; left += 10)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) picture.at(left + x, top + y) = tree_on_grass[y][x];
    return picture;
}

TEST(SummerDay, SkyGrassAndTreesPixelForPixel) {
    build_sprites_by_a_start();
    Game game({2026, 6, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_day();
    const Screen& screen = screen_of(game.runtime);

    EXPECT_EQ(first_difference(summer_day(), whole(screen)), "");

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

// Colours 1 and 15 only, in rows 1 to 30 and columns 1 to 310 (but for the
// one pixel `cyan_at`, if any); black elsewhere. Counts the white pixels.
int expect_band_only(const Screen& screen, std::pair<int, int> cyan_at = {-1, -1}) {
    int whites = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t p = screen.pixel(x, y);
            const bool band = y >= 1 && y <= 30 && x >= 1 && x <= 310;
            if (std::pair(x, y) == cyan_at) {
                EXPECT_EQ(p, cyan) << "(" << x << ", " << y << ")";
            } else if (band) {
                EXPECT_TRUE(p == blue || p == white) << "(" << x << ", " << y << ") is " << int{p};
            } else {
                EXPECT_EQ(p, black) << "(" << x << ", " << y << ")";
            }
            whites += p == white;
        }
    return whites;
}

// The band of the generator's start state, recorded once: the whole screen's
// checksum, and its white pixels of the 9,300.
constexpr std::uint32_t start_band_checksum = 4'184'308'919u;
constexpr int start_band_whites = 4'613;

TEST(Winter, BandFromTheStartState) {
    Game game({2026, 1, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    ASSERT_EQ(random_state, 327'680u);
    paint_winter();
    const Screen& screen = screen_of(game.runtime);
    const int row_one[12] = {15, 15, 15, 1, 1, 15, 1, 15, 15, 15, 1, 1};
    for (int x = 1; x <= 12; ++x) EXPECT_EQ(screen.pixel(x, 1), row_one[x - 1]) << "x " << x;
    // Rows 1 to 30, columns 1 to 310; row 0, column 0 and columns 311 on stay black.
    EXPECT_EQ(expect_band_only(screen), start_band_whites);
    EXPECT_EQ(picture_checksum(whole(screen)), start_band_checksum);
}

TEST(Winter, TheLargestRandomValueGivesCyan) {
    // The state whose successor is 2^24 - 1 (one step undone by hand, with the
    // multiplier's inverse modulo 2^24).
    constexpr std::uint32_t before_largest = 12'895'468;
    Game game({2026, 1, 15, 12, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    random_state = before_largest;
    paint_winter();
    // The first draw is the largest; the next 9,299 cannot come round to it again.
    expect_band_only(screen_of(game.runtime), {1, 1});
}

// ---- Summer night ------------------------------------------------------------------

// White stars alone on black, in columns 1 to 300 of rows 1 to 20; their count.
int expect_stars_only(const Screen& screen) {
    int stars = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t p = screen.pixel(x, y);
            if (p == black) continue;
            EXPECT_EQ(p, white) << "(" << x << ", " << y << ")";
            EXPECT_TRUE(x >= 1 && x <= 300 && y >= 1 && y <= 20) << "star at (" << x << ", " << y << ")";
            ++stars;
        }
    return stars;
}

struct NightCase {
    int hour, minute, second;
    // Recorded once for the generator's start state at that time.
    int stars;
    std::uint32_t checksum;
};

class SummerNight : public testing::TestWithParam<NightCase> {};

TEST_P(SummerNight, StarsWhereTheGeneratorPutsThem) {
    const NightCase& c = GetParam();
    Game game({2026, 7, 4, c.hour, c.minute, c.second});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_night();
    const Screen& screen = screen_of(game.runtime);
    // Two stars on one pixel leave one white pixel.
    EXPECT_EQ(expect_stars_only(screen), c.stars);
    EXPECT_EQ(picture_checksum(whole(screen)), c.checksum);
}

INSTANTIATE_TEST_SUITE_P(Night, SummerNight,
                         testing::Values(NightCase{20, 0, 0, 50, 1987092629u}, NightCase{3, 15, 42, 50, 2334595835u},
                                         NightCase{0, 0, 0, 50, 1688388397u}, NightCase{7, 59, 59, 50, 433211877u}));

TEST(SummerNight, TheFirstFiveStarsAtEightPm) {
    const std::vector<std::pair<int, int>> first_five = {{86, 16}, {295, 4}, {58, 12}, {85, 13}, {45, 2}};
    Game game({2026, 7, 4, 20, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    paint_summer_night();
    for (const auto& [x, y] : first_five) EXPECT_EQ(screen_of(game.runtime).pixel(x, y), 15);
    // All 50 stars on different pixels.
    EXPECT_EQ(expect_stars_only(screen_of(game.runtime)), 50);
    // The state the race goes on from, recorded once: each star's reseed kept
    // the low 8 bits the draws before it left.
    constexpr std::uint32_t state_after_stars = 5'807'908;
    EXPECT_EQ(random_state, state_after_stars);
}

// A star falling on a pixel that is already drawn sets it white as on black:
// the painter puts each star, whatever the pixel showed, and clears nothing
// else. (From the start state with a steady clock no two of the 50 stars
// share a pixel, so the screen is drawn on beforehand.) At 20:00 the first
// star falls at (86, 16) and the fifth at (45, 2).
TEST(SummerNight, AStarOnADrawnPixelLeavesItWhite) {
    const struct {
        const char* what;
        int x, y;
        std::uint8_t before;
        std::uint8_t after;
    } pixels[] = {
        {"the first star's place, already white", 86, 16, white, white},
        {"the fifth star's place, red", 45, 2, red, white},
        {"a place no star takes, red", 0, 0, red, red},
        {"a place no star takes, white", 310, 25, white, white},
    };
    Picture expected;
    {
        Game game({2026, 7, 4, 20, 0, 0});
        game.runtime.set_graphics_mode(platform::graphics_mode_number);
        paint_summer_night();
        expected = whole(screen_of(game.runtime));
    }
    for (const auto& p : pixels) expected.at(p.x, p.y) = p.after;

    Game game({2026, 7, 4, 20, 0, 0});
    game.runtime.set_graphics_mode(platform::graphics_mode_number);
    for (const auto& p : pixels) game.runtime.set_pixel(p.x, p.y, p.before);
    paint_summer_night();
    for (const auto& p : pixels) EXPECT_EQ(screen_of(game.runtime).pixel(p.x, p.y), p.after) << p.what;
    EXPECT_EQ(first_difference(expected, whole(screen_of(game.runtime))), "");
}

}  // namespace
}  // namespace racer_test
