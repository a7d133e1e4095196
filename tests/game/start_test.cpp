// The program's start: the scenery chosen by the clock, the four sprites
// captured byte for byte, and a restart that starts exactly as the first start.
#include <gtest/gtest.h>

#include "game/game.h"
#include "random/random.h"
#include "tests/game/game_test_support.h"

namespace racer_test {
namespace {

// The scenery rows (0 to 29) of the screen, as the first race pass finds them.
struct StartView {
    Picture scenery;
    SpriteSet sprites;
    std::uint32_t random_state_at_entry = 0;
    LapCounts laps_at_entry;
};

// Runs a game from `start` whose races end in the trees at once; `restarts`
// times the menu answers Yes, then No. Returns what each start showed.
std::vector<StartView> run_starts(LocalDateTime start, int restarts) {
    Game game(start);
    std::vector<StartView> views;
    bool looked = true;
    game.machine.on_wait([&](platform::HeadlessMachine&) {
        if (looked) return;
        looked = true;
        views.back().scenery = screen_rows(game.runtime.screen(), 0, road_top - 1);
        views.back().sprites = sprite_set;
    });
    game.run([&] {
        views.push_back({{}, {}, random_state, lap_counts});
        looked = false;
        // Into the trees in the first pass, then Yes or No at the menu.
        const bool again = game.entries <= restarts;
        game.machine.script_text(game.machine.now(), again ? "25" : "265");
    });
    EXPECT_TRUE(game.machine.error_reports().empty());
    return views;
}

// ---- The scenery chosen by the month and the hour ------------------------------

// The scenery rows above the road as the painter leaves them at program start.
Picture expected_scenery(Scenery scenery, int start_second) {
    ModelRandom random;
    return picture_rows(painted_scenery(scenery, model_seconds(start_second, 0), random), 0, road_top - 1);
}

struct SceneryCase {
    int month;
    int hour;
    int minute;
    Scenery expected;
};

void PrintTo(const SceneryCase& c, std::ostream* out) {
    *out << "month " << c.month << " at " << c.hour << ":" << c.minute;
}

class SceneryChoice : public testing::TestWithParam<SceneryCase> {};

TEST_P(SceneryChoice, MonthAndHourPickOnePainter) {
    const SceneryCase& c = GetParam();
    const LocalDateTime start{2026, c.month, 10, c.hour, c.minute, 0};
    const auto views = run_starts(start, 0);
    ASSERT_EQ(views.size(), 1u);
    const int start_second = c.hour * 3600 + c.minute * 60;
    EXPECT_EQ(first_difference(expected_scenery(c.expected, start_second), views[0].scenery), "");
}

INSTANTIATE_TEST_SUITE_P(Start, SceneryChoice,
                         testing::Values(SceneryCase{4, 12, 0, Scenery::winter}, SceneryCase{9, 12, 0, Scenery::winter},
                                         SceneryCase{4, 22, 0, Scenery::winter}, SceneryCase{9, 3, 0, Scenery::winter},
                                         SceneryCase{1, 5, 0, Scenery::winter}, SceneryCase{10, 21, 0, Scenery::winter},
                                         SceneryCase{12, 12, 0, Scenery::winter},
                                         SceneryCase{5, 12, 0, Scenery::summer_day},
                                         SceneryCase{8, 12, 0, Scenery::summer_day},
                                         SceneryCase{8, 8, 0, Scenery::summer_day},
                                         SceneryCase{8, 19, 59, Scenery::summer_day},
                                         SceneryCase{5, 7, 59, Scenery::summer_night},
                                         SceneryCase{5, 20, 0, Scenery::summer_night},
                                         SceneryCase{6, 0, 0, Scenery::summer_night},
                                         SceneryCase{7, 23, 59, Scenery::summer_night}));

// ---- Sprites, and a restart that starts afresh ------------------------------------

void expect_sprites(const SpriteSet& sprites, const std::string& when) {
    EXPECT_EQ(sprites.tree, expected_store(tree_image())) << when;
    EXPECT_EQ(sprites.red_car, expected_store(car_image(red_body))) << when;
    EXPECT_EQ(sprites.green_car, expected_store(car_image(green_body))) << when;
    EXPECT_EQ(sprites.blue_car, expected_store(car_image(blue_body))) << when;
}

TEST(StartSprites, CapturedByteForByte) {
    // Header words 80 (10 x 8) and 5, then the 50 colours, then zeros.
    const platform::SpriteStore blue = expected_store(car_image(blue_body));
    EXPECT_EQ(blue[0], 80);
    EXPECT_EQ(blue[1], 5);
    EXPECT_EQ(blue[2], 0);       // bytes 4 and 5: the top row is colour 0
    EXPECT_EQ(blue[7], 0);       // bytes 14 and 15: row 2, x 1 and 2
    EXPECT_EQ(blue[8], 0x0101);  // bytes 16 and 17: row 2, x 3 and 4, body colour 1
    EXPECT_EQ(blue[25], 0x0700); // bytes 50 and 51: row 5, x 7 (0) low, x 8 (a wheel, 7) high
    EXPECT_EQ(blue[27], 0);      // nothing from byte 54 on
    const auto views = run_starts({2026, 1, 15, 12, 0, 0}, 2);
    ASSERT_EQ(views.size(), 3u);
    expect_sprites(views[0].sprites, "first start");
    expect_sprites(views[1].sprites, "after a restart");
    expect_sprites(views[2].sprites, "after a second restart");
}

TEST(StartRestart, WinterBandAndStateAsAtTheFirstStart) {
    const auto views = run_starts({2026, 1, 15, 12, 0, 0}, 2);
    ASSERT_EQ(views.size(), 3u);
    const Picture band = expected_scenery(Scenery::winter, 0);
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i].random_state_at_entry, 327'680u) << "start " << i;
        EXPECT_EQ(views[i].laps_at_entry.red + views[i].laps_at_entry.blue + views[i].laps_at_entry.green, 0)
            << "start " << i;
        EXPECT_EQ(first_difference(band, views[i].scenery), "") << "start " << i;
    }
}

}  // namespace
}  // namespace racer_test
