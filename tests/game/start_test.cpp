// The program's start: the scenery chosen by the clock, the four sprites
// captured byte for byte, and a restart that starts exactly as the first start.
#include <gtest/gtest.h>

#include "game/game.h"
#include "random/random.h"
#include "tests/game/game_test_support.h"
#include "tests/support/runtime_inspector.h"

namespace racer_test {
namespace {

// The scenery rows (0 to 29) of the screen, as the first race pass finds them.
struct StartView {
    Picture scenery;
    SpriteSet sprites;
    std::uint32_t random_state_at_entry = 0;
    LapCounts laps_at_entry;
    std::string red_row_at_end;    // row 15 as the race last showed it before the menu
    std::string green_row_at_end;  // row 16 likewise
};

// Runs a game from `start`; `restarts` times the menu answers Yes, then No.
// Each race ends in the trees at once, but with `first_race_to_the_end` the
// first one is run to its end with the blue car standing, so laps are counted
// before the restart. Returns what each start showed.
// The menu answers `answer_after` microseconds after it opens.
std::vector<StartView> run_starts(LocalDateTime start, int restarts, bool first_race_to_the_end = false,
                                  std::int64_t answer_after = 0) {
    Game game(start);
    std::vector<StartView> views;
    bool looked = true;
    bool answered = false;
    const Screen& screen = screen_of(game.runtime);
    game.machine.on_wait([&](platform::HeadlessMachine& machine) {
        if (!screen.graphics() || views.empty()) return;
        const bool menu = text_at(screen, 2, 1, 10) == "Race again";
        if (!menu && text_at(screen, 15, 1, 8) == "Red car:") {
            views.back().red_row_at_end = row_text(screen, 15);
            views.back().green_row_at_end = row_text(screen, 16);
        }
        if (menu && !answered) {
            machine.script_text(machine.now() + answer_after, game.entries <= restarts ? "5" : "65");
            answered = true;
        }
        if (looked) return;
        looked = true;
        views.back().scenery = screen_rows(screen, 0, road_top - 1);
        views.back().sprites = sprite_set;
    });
    game.run([&] {
        views.push_back({{}, {}, random_state, lap_counts, {}, {}});
        looked = false;
        answered = false;
        // Into the trees in the first pass, or standing still to the end.
        game.machine.script_text(game.machine.now(), first_race_to_the_end && game.entries == 1 ? "6" : "2");
    });
    EXPECT_TRUE(game.machine.error_reports().empty());
    return views;
}

// ---- The scenery chosen by the month and the hour ------------------------------

enum class Scenery { summer_day, summer_night, winter };
const char* scenery_name(Scenery s) {
    switch (s) {
        case Scenery::summer_day: return "summer day";
        case Scenery::summer_night: return "summer night";
        case Scenery::winter: return "winter";
    }
    return "?";
}

using namespace colour;

// Which scenery the rows above the road show, by what only that painter
// leaves: a light-blue sky over grass; white stars alone on black in columns 1
// to 300 of rows 1 to 20; or the winter band, whose first row (the generator
// at its start state) begins 15, 15, 15, 1, 1, 15, 1, 15, 15, 15, 1, 1.
std::string seen_scenery(const Picture& rows) {
    const auto at = [&rows](int x, int y) { return rows.pixels[static_cast<std::size_t>(y * rows.width + x)]; };
    if (at(0, 0) == sky && at(319, 19) == sky && at(0, 20) == grass && at(319, 29) == grass) return "summer day";
    const std::uint8_t winter_row_one[12] = {15, 15, 15, 1, 1, 15, 1, 15, 15, 15, 1, 1};
    bool winter = at(0, 1) == 0 && at(311, 1) == 0;
    for (int x = 1; x <= 12; ++x) winter = winter && at(x, 1) == winter_row_one[x - 1];
    if (winter) return "winter";
    int stars = 0;
    for (int y = 0; y < road_top; ++y)
        for (int x = 0; x < rows.width; ++x) {
            const std::uint8_t p = at(x, y);
            if (p == 0) continue;
            if (p != white || x < 1 || x > 300 || y < 1 || y > 20) return "something else";
            ++stars;
        }
    if (stars >= 1 && stars <= 50) return "summer night";
    return "something else";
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
    EXPECT_EQ(seen_scenery(views[0].scenery), scenery_name(c.expected));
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

// A restart reads the clock again: the player who answers the menu after the
// hour or the month has turned gets the scenery of the new time.
struct AcrossRestartCase {
    const char* name;
    LocalDateTime start;
    Scenery first, after_restart;
};

void PrintTo(const AcrossRestartCase& c, std::ostream* out) { *out << c.name; }

class SceneryAcrossRestart : public testing::TestWithParam<AcrossRestartCase> {};

TEST_P(SceneryAcrossRestart, ChosenAgainFromTheClock) {
    const AcrossRestartCase& c = GetParam();
    constexpr std::int64_t a_minute = 60 * microseconds_per_second;
    const auto views = run_starts(c.start, 1, false, a_minute);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(seen_scenery(views[0].scenery), scenery_name(c.first));
    EXPECT_EQ(seen_scenery(views[1].scenery), scenery_name(c.after_restart));
}

INSTANTIATE_TEST_SUITE_P(
    Start, SceneryAcrossRestart,
    testing::Values(AcrossRestartCase{"day_into_the_night", {2026, 6, 15, 19, 59, 30}, Scenery::summer_day,
                                      Scenery::summer_night},
                    AcrossRestartCase{"night_into_the_day", {2026, 7, 15, 7, 59, 30}, Scenery::summer_night,
                                      Scenery::summer_day},
                    AcrossRestartCase{"august_night_into_september", {2026, 8, 31, 23, 59, 30}, Scenery::summer_night,
                                      Scenery::winter},
                    AcrossRestartCase{"april_into_a_may_night", {2026, 4, 30, 23, 59, 30}, Scenery::winter,
                                      Scenery::summer_night}),
    [](const testing::TestParamInfo<AcrossRestartCase>& info) { return info.param.name; });

// ---- Sprites, and a restart that starts afresh ------------------------------------

void expect_sprites(const SpriteSet& sprites, const std::string& when) {
    EXPECT_EQ(sprites.tree, expected_store(tree_image())) << when;
    EXPECT_EQ(sprites.red_car, expected_store(car_image(red_body))) << when;
    EXPECT_EQ(sprites.green_car, expected_store(car_image(green_body))) << when;
    EXPECT_EQ(sprites.blue_car, expected_store(car_image(blue_body))) << when;
}

TEST(StartSprites, CapturedByteForByte) {
    const auto views = run_starts({2026, 1, 15, 12, 0, 0}, 2);
    ASSERT_EQ(views.size(), 3u);
    // The blue car's store as captured: header words 80 (10 x 8) and 5, then
    // the 50 colours, then zeros.
    const platform::SpriteStore& blue = views[0].sprites.blue_car;
    EXPECT_EQ(blue[0], 80);
    EXPECT_EQ(blue[1], 5);
    EXPECT_EQ(blue[2], 0);       // bytes 4 and 5: the top row is colour 0
    EXPECT_EQ(blue[7], 0);       // bytes 14 and 15: row 2, x 1 and 2
    EXPECT_EQ(blue[8], 0x0101);  // bytes 16 and 17: row 2, x 3 and 4, body colour 1
    EXPECT_EQ(blue[25], 0x0700); // bytes 50 and 51: row 5, x 7 (0) low, x 8 (a wheel, 7) high
    for (std::size_t i = 27; i < blue.size(); ++i) EXPECT_EQ(blue[i], 0) << "word " << i;  // nothing from byte 54 on
    expect_sprites(views[0].sprites, "first start");
    expect_sprites(views[1].sprites, "after a restart");
    expect_sprites(views[2].sprites, "after a second restart");
}

// The winter band of the generator's start state, recorded once: rows 0 to
// 29 of the screen.
constexpr std::uint32_t winter_rows_checksum = 3'213'439'335u;

TEST(StartRestart, AfterLapsWinterBandAndStateAsAtTheFirstStart) {
    const auto views = run_starts({2026, 1, 15, 12, 0, 0}, 2, true);
    ASSERT_EQ(views.size(), 3u);
    // The first race counted laps before the restart.
    EXPECT_TRUE(views[0].red_row_at_end.substr(0, 14) == "Red car: 3 / 3" ||
                views[0].green_row_at_end.substr(0, 16) == "Green car: 3 / 3")
        << views[0].red_row_at_end << " / " << views[0].green_row_at_end;
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i].random_state_at_entry, 327'680u) << "start " << i;
        EXPECT_EQ(views[i].laps_at_entry.red, 0) << "start " << i;
        EXPECT_EQ(views[i].laps_at_entry.green, 0) << "start " << i;
        EXPECT_EQ(views[i].laps_at_entry.blue, 0) << "start " << i;
        EXPECT_EQ(seen_scenery(views[i].scenery), "winter") << "start " << i;
        EXPECT_EQ(picture_checksum(views[i].scenery), winter_rows_checksum) << "start " << i;
        if (i > 0) {
            EXPECT_EQ(first_difference(views[0].scenery, views[i].scenery), "") << "start " << i;
        }
    }
    // The restarted races started at lap 1 and ended in their first passes.
    EXPECT_EQ(views[1].red_row_at_end.substr(0, 14), "Red car: 1 / 3");
    EXPECT_EQ(views[2].red_row_at_end.substr(0, 14), "Red car: 1 / 3");
}

// ---- The winner banner ------------------------------------------------------------

// Whichever counts are 3 when the race returns, the banners come in the order
// red, blue, green, each at row 20, column 1, over the one before. The counts
// are set as the race leaves them before it starts, so the race returns in
// its first pass with them.
struct BannerCase {
    const char* name;
    float red, blue, green;
    const char* row;  // the start of row 20 while the banner is held
};

void PrintTo(const BannerCase& c, std::ostream* out) { *out << c.name; }

class WinnerBanner : public testing::TestWithParam<BannerCase> {};

TEST_P(WinnerBanner, PrintedRedBlueGreenEachOverTheLast) {
    const BannerCase& c = GetParam();
    Game game(june_noon);
    const Screen& screen = screen_of(game.runtime);
    std::string banner;
    bool answered = false;
    game.machine.on_wait([&](platform::HeadlessMachine& machine) {
        if (!screen.graphics()) return;
        if (banner.empty() && row_text(screen, banner_row).find("wins!") != std::string::npos)
            banner = row_text(screen, banner_row);
        if (!answered && text_at(screen, 2, 1, 10) == "Race again") {
            machine.script_text(machine.now(), "65");  // No: the program ends
            answered = true;
        }
    });
    game.run([&] { lap_counts = LapCounts{c.red, c.blue, c.green}; });
    EXPECT_TRUE(answered) << "the menu never opened";
    const std::string row = c.row;
    EXPECT_EQ(banner.substr(0, row.size() + 1), row + not_text);
}

INSTANTIATE_TEST_SUITE_P(
    Start, WinnerBanner,
    testing::Values(BannerCase{"red", 3, 0, 0, "Red wins!"}, BannerCase{"blue", 0, 3, 2, "Blue wins!"},
                    BannerCase{"green", 2, 2, 3, "Green wins!"}, BannerCase{"red_and_blue", 3, 3, 0, "Blue wins!"},
                    BannerCase{"red_and_green", 3, 1, 3, "Green wins!"},
                    BannerCase{"blue_and_green", 0, 3, 3, "Green wins!"},
                    BannerCase{"all_three", 3, 3, 3, "Green wins!"}),
    [](const testing::TestParamInfo<BannerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace racer_test
