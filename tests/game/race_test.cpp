// The race on the headless runtime. Every pass of every race here is read from
// the screen and checked there (the bare road under the cars, their moves,
// laps and lanes, the standings text); the tests below steer the blue car into
// the positions that decide the race's rules and check what the game did there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>

#include "game/game.h"
#include "platform/runtime/keys.h"
#include "tests/game/game_test_support.h"
#include "tests/support/runtime_inspector.h"

namespace racer_test {
namespace {

// How many start seconds a search tries before it gives up.
constexpr int search_limit = 400;
// A race that has not reached its position by then is abandoned.
constexpr int give_up_pass = 800;

void expect_no_failures(const RaceDriver& driver, const std::string& context) {
    for (const auto& f : driver.failures) ADD_FAILURE() << context << ": " << f;
}

// The key that takes the blue car off the road at once, ending the race.
KeyPress leave_road(const RaceCars& cars) { return key(cars.lane == 1 ? '8' : '2'); }

// ---- Round the obstacle -----------------------------------------------------------

// Where the blue car in lane 2 pulls out into lane 1 to pass the obstacle: 10
// to 14 pixels behind it, the next pass cannot yet have run into it.
constexpr float pull_out_nearest = 10;
constexpr float pull_out_farthest = 14;
// Lane 1 is clear for the blue car when the red and green cars are this far away.
constexpr float clear_distance = 14;

float obstacle_gap(const RaceCars& c) { return c.blue_x - c.obstacle_x; }

bool lane_1_clear(const RaceCars& c) {
    return std::fabs(c.blue_x - c.red_x) >= clear_distance &&
           (c.green_out == 1 || std::fabs(c.blue_x - c.green_x) >= clear_distance);
}

std::optional<KeyPress> stand(const RaceCars& c) { return c.moving == 1 ? std::optional(key('6')) : std::nullopt; }
std::optional<KeyPress> go(const RaceCars& c) { return c.moving == 0 ? std::optional(key('4')) : std::nullopt; }

bool at_pull_out(const RaceCars& c) {
    return c.lane == 2 && obstacle_gap(c) >= pull_out_nearest && obstacle_gap(c) <= pull_out_farthest;
}

// At the pull-out place: up into lane 1 when it is clear, else wait there.
std::optional<KeyPress> pull_out(const RaceCars& c) { return lane_1_clear(c) ? std::optional(key('8')) : stand(c); }

// ---- The crash and knock-out tests ---------------------------------------------

// Which pair of the road a case measures.
enum class Pair { blue_red, blue_green, red_green, blue_obstacle };

float difference(Pair pair, const RaceCars& c) {
    switch (pair) {
        case Pair::blue_red: return c.blue_x - c.red_x;
        case Pair::blue_green: return c.blue_x - c.green_x;
        case Pair::red_green: return c.red_x - c.green_x;
        case Pair::blue_obstacle: return c.blue_x - c.obstacle_x;
    }
    return 0;
}

bool pair_present(Pair pair, const RaceCars& c) {
    return c.green_out == 0 || (pair != Pair::blue_green && pair != Pair::red_green);
}

// Every pair but `pair` is more than a car length apart, so only `pair` can
// decide the pass.
bool only_pair_close(Pair pair, const RaceCars& c) {
    constexpr float apart = 11;
    for (const Pair other : {Pair::blue_red, Pair::blue_green, Pair::red_green, Pair::blue_obstacle}) {
        if (other == pair || !pair_present(other, c)) continue;
        if (std::fabs(difference(other, c)) < apart) return false;
    }
    return true;
}

struct CrashCase {
    const char* name;
    Pair pair;
    float difference;  // of the pair, as the pass's tests find it
    float lane;        // of the blue car, as the pass's tests find it
    Outcome expected;
    // A start second (past 12:00:00) whose race reaches the position, found
    // once by the search; the search runs again only if it no longer does.
    int known_second;
};

bool case_matches(const CrashCase& c, const RaceCars& cars) {
    return cars.lane == c.lane && pair_present(c.pair, cars) && difference(c.pair, cars) == c.difference &&
           only_pair_close(c.pair, cars);
}

// Steers the blue car so that a pass's tests find `c`'s position, then ends
// the race. The blue car waits in lane 2, stopped, while the others come and
// go; for the obstacle it drives up to it, and reaches the places beside and
// past it through lane 1.
class CrashCasePolicy {
public:
    explicit CrashCasePolicy(CrashCase c) : case_(c) {}

    std::optional<KeyPress> operator()(const RaceCars& cars, int pass) {
        if (done_ || pass > give_up_pass) return leave_road(cars);
        if (triggered_) {
            done_ = true;
            return leave_road(cars);
        }
        // The next pass tests these cars, in the lane this pass's key leaves.
        RaceCars next = cars;
        if (case_matches(case_, with_lane(next, case_.lane)) && lane_key_fits(cars)) {
            triggered_ = true;
            return lane_key(cars.lane, case_.lane);
        }
        if (case_.pair != Pair::blue_obstacle) return pass == 1 ? std::optional(key('6')) : std::nullopt;
        return approach_obstacle(cars, pass);
    }

private:
    static RaceCars& with_lane(RaceCars& cars, float lane) {
        cars.lane = lane;
        return cars;
    }
    // The blue car must stand still when it changes lane at the obstacle,
    // unless it drives up to it in its own lane.
    bool lane_key_fits(const RaceCars& cars) const {
        return cars.lane == case_.lane || cars.moving == 0 || case_.pair != Pair::blue_obstacle;
    }
    static std::optional<KeyPress> lane_key(float from, float to) {
        if (from == to) return std::nullopt;
        return key(to < from ? '8' : '2');
    }

    std::optional<KeyPress> approach_obstacle(const RaceCars& cars, int pass) {
        const float gap = obstacle_gap(cars);
        const bool straight_on = case_.lane == 2 && case_.difference >= 9;
        if (straight_on) return std::nullopt;  // drives up to it in lane 2
        if (pass == 1) return key('6');
        const bool others_ahead = cars.red_x < cars.blue_x - 40 &&
                                  (cars.green_out == 1 || cars.green_x < cars.blue_x - 40);
        if (cars.lane == 2) {
            if (at_pull_out(cars)) return pull_out(cars);
            if (gap < pull_out_nearest) return leave_road(cars);  // too close: this race will not do
            return others_ahead ? go(cars) : std::nullopt;
        }
        // Lane 1, beside the obstacle: stop at the wanted place, then (for a
        // lane 2 case) the case itself takes the lane key.
        if (gap < case_.difference) return leave_road(cars);
        if (gap == case_.difference) return stand(cars);
        return go(cars);
    }

    CrashCase case_;
    bool triggered_ = false;
    bool done_ = false;
};

struct Found {
    PassTest test;
    int start_second = -1;
};

// Plays the race from `second` past noon with the case's policy; the pass whose
// tests found the case's position, if any.
std::optional<PassTest> try_start(const CrashCase& c, int second) {
    LocalDateTime start = june_noon;
    start.minute = second / 60;
    start.second = second % 60;
    Game game(start);
    RaceDriver driver(game, CrashCasePolicy(c));
    driver.run();
    expect_no_failures(driver, std::string(c.name) + " from 12:" + std::to_string(second / 60) + ":" +
                                   std::to_string(second % 60));
    for (const PassTest& t : driver.tests)
        if (case_matches(c, t.cars)) return t;
    return std::nullopt;
}

// The race from the case's known start second, or else the first of
// successive start seconds that reaches `c` (and a note to update the table).
Found search(const CrashCase& c) {
    if (c.known_second >= 0) {
        if (const auto t = try_start(c, c.known_second)) return {*t, c.known_second};
    }
    for (int s = 0; s < search_limit; ++s) {
        if (const auto t = try_start(c, s)) {
            std::cout << "[ NOTE     ] " << c.name << ": its known start second " << c.known_second
                      << " no longer reaches the position; " << s << " does: update crash_cases\n";
            return {*t, s};
        }
    }
    return {};
}

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class CrashTests : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashTests, PositionDecidesTheOutcome) {
    const CrashCase& c = GetParam();
    const Found found = search(c);
    ASSERT_GE(found.start_second, 0) << "no race reached the position";
    EXPECT_EQ(outcome_name(found.test.observed()), std::string(outcome_name(c.expected)))
        << "red " << found.test.cars.red_x << ", blue " << found.test.cars.blue_x << " in lane "
        << found.test.cars.lane << ", green " << found.test.cars.green_x << ", obstacle " << found.test.cars.obstacle_x;
}

// Differences of 0 and 10 never count, 1 to 9 do, either way round, and only
// in the lane where the two can meet. The obstacle counts only from behind.
const CrashCase crash_cases[] = {
    {"blue_level_with_red", Pair::blue_red, 0, 1, Outcome::none, 0},
    {"blue_1_behind_red", Pair::blue_red, 1, 1, Outcome::hit_car, 2},
    {"blue_9_behind_red", Pair::blue_red, 9, 1, Outcome::hit_car, 2},
    {"blue_10_behind_red", Pair::blue_red, 10, 1, Outcome::none, 3},
    {"blue_1_ahead_of_red", Pair::blue_red, -1, 1, Outcome::hit_car, 0},
    {"blue_9_ahead_of_red", Pair::blue_red, -9, 1, Outcome::hit_car, 2},
    {"blue_10_ahead_of_red", Pair::blue_red, -10, 1, Outcome::none, 0},
    {"blue_level_with_green", Pair::blue_green, 0, 1, Outcome::none, 2},
    {"blue_1_behind_green", Pair::blue_green, 1, 1, Outcome::hit_car, 0},
    {"blue_9_behind_green", Pair::blue_green, 9, 1, Outcome::hit_car, 0},
    {"blue_10_behind_green", Pair::blue_green, 10, 1, Outcome::none, 4},
    {"blue_1_ahead_of_green", Pair::blue_green, -1, 1, Outcome::hit_car, 3},
    {"blue_9_ahead_of_green", Pair::blue_green, -9, 1, Outcome::hit_car, 9},
    {"blue_10_ahead_of_green", Pair::blue_green, -10, 1, Outcome::none, 0},
    {"red_level_with_green", Pair::red_green, 0, 1, Outcome::none, 0},
    {"red_1_behind_green", Pair::red_green, 1, 1, Outcome::knocked_out, 0},
    {"red_9_behind_green", Pair::red_green, 9, 1, Outcome::knocked_out, 0},
    {"red_10_behind_green", Pair::red_green, 10, 1, Outcome::none, 0},
    {"red_1_ahead_of_green", Pair::red_green, -1, 1, Outcome::knocked_out, 0},
    {"red_9_ahead_of_green", Pair::red_green, -9, 1, Outcome::knocked_out, 0},
    {"red_10_ahead_of_green", Pair::red_green, -10, 1, Outcome::none, 0},
    {"blue_level_with_obstacle", Pair::blue_obstacle, 0, 2, Outcome::none, 3},
    {"blue_1_behind_obstacle", Pair::blue_obstacle, 1, 2, Outcome::hit_car, 0},
    {"blue_9_behind_obstacle", Pair::blue_obstacle, 9, 2, Outcome::hit_car, 16},
    {"blue_10_behind_obstacle", Pair::blue_obstacle, 10, 2, Outcome::none, 7},
    {"blue_1_ahead_of_obstacle", Pair::blue_obstacle, -1, 2, Outcome::none, 0},
    {"blue_9_ahead_of_obstacle", Pair::blue_obstacle, -9, 2, Outcome::none, 0},
    // The other lane: nothing meets.
    {"lane_2_blue_1_behind_red", Pair::blue_red, 1, 2, Outcome::none, 2},
    {"lane_2_blue_9_ahead_of_red", Pair::blue_red, -9, 2, Outcome::none, 2},
    {"lane_2_blue_9_behind_green", Pair::blue_green, 9, 2, Outcome::none, 0},
    {"lane_2_blue_1_ahead_of_green", Pair::blue_green, -1, 2, Outcome::none, 3},
    {"lane_2_red_1_behind_green", Pair::red_green, 1, 2, Outcome::none, 0},
    {"lane_2_red_9_ahead_of_green", Pair::red_green, -9, 2, Outcome::none, 0},
    {"lane_1_blue_1_behind_obstacle", Pair::blue_obstacle, 1, 1, Outcome::none, 0},
    {"lane_1_blue_9_behind_obstacle", Pair::blue_obstacle, 9, 1, Outcome::none, 1},
};

INSTANTIATE_TEST_SUITE_P(Race, CrashTests, testing::ValuesIn(crash_cases),
                         [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// ---- Leaving the road --------------------------------------------------------

struct OffRoadCase {
    const char* name;
    const char* keys;  // pressed one a pass once lane 1 is clear of the other cars
};

void PrintTo(const OffRoadCase& c, std::ostream* out) { *out << c.name; }

class OffRoad : public testing::TestWithParam<OffRoadCase> {};

TEST_P(OffRoad, EndsTheRaceInTheTrees) {
    const OffRoadCase& c = GetParam();
    const std::string keys = c.keys;
    std::size_t next = 0;
    Game game(june_noon);
    RaceDriver driver(game, [&](const RaceCars& cars, int pass) -> std::optional<KeyPress> {
        if (pass == 1) return key('6');
        const bool lane_1_clear = std::fabs(cars.blue_x - cars.red_x) >= 12 && std::fabs(cars.blue_x - cars.green_x) >= 12;
        if (next < keys.size() && (next > 0 || lane_1_clear)) return key(keys[next++]);
        return std::nullopt;
    });
    driver.run();
    expect_no_failures(driver, c.name);
    ASSERT_FALSE(driver.tests.empty());
    const PassTest& last = driver.tests.back();
    EXPECT_EQ(last.observed(), Outcome::hit_tree);
    EXPECT_TRUE(last.beeped);
    EXPECT_EQ(driver.menu_message, "You hit a tree!");
    // The car was drawn in a lane of the road in every pass, to the last.
    ASSERT_FALSE(driver.shown.empty());
    for (std::size_t i = 0; i < driver.shown.size(); ++i)
        EXPECT_TRUE(blue_car_seen(driver.shown[i].band).has_value()) << "no blue car on the road in pass " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Race, OffRoad,
                         testing::Values(OffRoadCase{"down_from_lane_2", "2"}, OffRoadCase{"up_twice_from_lane_2", "88"},
                                         OffRoadCase{"up_from_lane_1", "8x8"}),
                         [](const testing::TestParamInfo<OffRoadCase>& info) { return info.param.name; });

// ---- The first passes, recorded once ----------------------------------------

// The cars as the first passes of the race from noon drew them, with the blue
// car going: worked out once and written down, so a change of the random
// draws' order, of the reseeds or of the moves shows here.
TEST(RaceStart, FirstPassesFromNoonAsRecorded) {
    struct Places {
        int red, green, blue, obstacle;
    };
    const std::vector<Places> recorded = {
        {298, 309, 299, 138}, {297, 309, 299, 138}, {295, 309, 297, 138}, {293, 309, 296, 138},
        {293, 307, 296, 138}, {291, 305, 294, 138}, {290, 305, 292, 138}, {289, 303, 290, 138},
        {287, 302, 289, 138}, {286, 302, 289, 138}, {286, 302, 288, 138}, {285, 302, 287, 138},
        {284, 301, 286, 138}, {284, 301, 284, 138}, {282, 299, 283, 138}, {281, 297, 281, 138},
    };
    Game game(june_noon);
    RaceDriver driver(game, [&](const RaceCars& cars, int pass) -> std::optional<KeyPress> {
        if (pass >= static_cast<int>(recorded.size())) return leave_road(cars);
        return std::nullopt;
    });
    driver.run();
    expect_no_failures(driver, "first passes");
    ASSERT_GE(driver.shown.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const RaceCars& c = driver.shown[i].cars;
        EXPECT_EQ(c.red_x, recorded[i].red) << "pass " << i + 1;
        EXPECT_EQ(c.green_x, recorded[i].green) << "pass " << i + 1;
        EXPECT_EQ(c.blue_x, recorded[i].blue) << "pass " << i + 1;
        EXPECT_EQ(c.obstacle_x, recorded[i].obstacle) << "pass " << i + 1;
        const auto blue = blue_car_seen(driver.shown[i].band);
        ASSERT_TRUE(blue.has_value()) << "pass " << i + 1;
        EXPECT_EQ(blue->lane, 2) << "pass " << i + 1;
    }
}

// ---- Keys ---------------------------------------------------------------------

TEST(RaceKeys, OnlyTheFourDigitKeysAct) {
    using platform::extended_key;
    // Arrow keys (two-character texts), other digits and letters, one a pass,
    // with the blue car stopped: it must neither move nor change lane.
    const std::vector<KeyPress> idle_keys = {extended_key(platform::scan_up), extended_key(platform::scan_down),
                                             extended_key(platform::scan_left), extended_key(platform::scan_right),
                                             key('5'), key('x'), key('0'), key('9'), key('7'), key('1'), key('3')};
    std::size_t next = 0;
    Game game(june_noon);
    RaceDriver driver(game, [&](const RaceCars& cars, int pass) -> std::optional<KeyPress> {
        if (pass == 1) return key('6');
        if (next < idle_keys.size()) return idle_keys[next++];
        if (next++ == idle_keys.size()) return key('4');  // and going again
        if (pass > 40) return leave_road(cars);
        return std::nullopt;
    });
    driver.run();
    expect_no_failures(driver, "keys");
    ASSERT_GT(driver.shown.size(), idle_keys.size() + 3);
    // Stopped at pass 1, it stands in lane 2 while the other keys come.
    const auto stopped = blue_car_seen(driver.shown[0].band);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->lane, 2);
    for (std::size_t i = 1; i <= idle_keys.size() + 1; ++i) {
        const auto seen = blue_car_seen(driver.shown[i].band);
        ASSERT_TRUE(seen.has_value()) << "pass " << i + 1;
        EXPECT_EQ(seen->x, stopped->x) << "pass " << i + 1;
        EXPECT_EQ(seen->lane, 2) << "pass " << i + 1;
    }
    // After "4" it moves on.
    const auto last = blue_car_seen(driver.shown.back().band);
    ASSERT_TRUE(last.has_value());
    EXPECT_LT(last->x, stopped->x);
}

// ---- Standings ------------------------------------------------------------------

TEST(RaceStandings, RowsReadExactlyAndLosingLeavesNoMark) {
    Game game(june_noon);
    const Screen& screen = screen_of(game.runtime);
    bool first_rows_checked = false;
    bool losing_after_winning_checked = false;
    bool winning_shown = false;  // row 19 has read "You are winning!" since
    RaceDriver driver(game, [&](const RaceCars& cars, int pass) -> std::optional<KeyPress> {
        if (pass == 2) {
            // Pass 1's rows, in white on the grass; the cell after each text is untouched.
            EXPECT_EQ(text_at(screen, 15, 1, 15), std::string("Red car: 1 / 3") + not_text);
            EXPECT_EQ(text_at(screen, 16, 1, 17), std::string("Green car: 1 / 3") + not_text);
            EXPECT_EQ(text_at(screen, 17, 1, 16), std::string("Blue car: 1 / 3") + not_text);
            first_rows_checked = true;
        }
        const std::string status = text_at(screen, 19, 1, 16);
        if (status == "You are winning!") winning_shown = true;
        if (winning_shown && status.substr(0, 15) == "You are losing." && !losing_after_winning_checked) {
            EXPECT_TRUE(cell_is(screen, 19, 16, 0));
            EXPECT_EQ(cell_character(screen, 19, 17), not_text);
            losing_after_winning_checked = true;
        }
        if (losing_after_winning_checked && first_rows_checked) return leave_road(cars);
        return std::nullopt;
    });
    driver.run();
    expect_no_failures(driver, "standings");
    EXPECT_TRUE(first_rows_checked);
    EXPECT_TRUE(losing_after_winning_checked) << "the blue car never led and fell back";
}

// ---- Whole races ------------------------------------------------------------------

// Plays the race from `known` seconds past noon with `policy`, a start found
// once to satisfy `wanted`; when it no longer does, races from successive
// start seconds until one does (and says which, to update the test). Returns
// its driver's findings.
template <typename MakePolicy, typename Wanted>
std::optional<RaceDriver> race_until(int known, MakePolicy make_policy, Wanted wanted, int* start_second = nullptr) {
    const auto race = [&](int s) {
        LocalDateTime start = june_noon;
        start.minute = s / 60;
        start.second = s % 60;
        auto game = std::make_unique<Game>(start);
        RaceDriver driver(*game, make_policy());
        driver.run();
        expect_no_failures(driver, "race from second " + std::to_string(s));
        return driver;
    };
    if (start_second != nullptr) *start_second = known;
    if (RaceDriver driver = race(known); wanted(driver)) return driver;
    for (int s = 0; s < search_limit; ++s) {
        if (s == known) continue;
        if (start_second != nullptr) *start_second = s;
        if (RaceDriver driver = race(s); wanted(driver)) {
            std::cout << "[ NOTE     ] the known start second " << known << " no longer gives the race; " << s
                      << " does: update the test\n";
            return driver;
        }
    }
    return std::nullopt;
}

// ---- Two meetings in one pass ------------------------------------------------------

bool close(Pair pair, const RaceCars& c) {
    const float d = std::fabs(difference(pair, c));
    return d >= 1 && d <= 9;
}

// The blue car in lane 1 meets `blue_meets` while the red car meets the green
// one, and no other pair is close: the crash test comes before the knock-out,
// so the race ends with one beep and "You hit a car!", the green car never
// knocked out first.
struct MeetingCase {
    const char* name;
    Pair blue_meets;
    Pair blue_clear;  // the blue car's other pair, not close
    int known_second;
};

bool meeting(const MeetingCase& m, const RaceCars& c) {
    return c.lane == 1 && c.green_out == 0 && close(m.blue_meets, c) && close(Pair::red_green, c) &&
           !close(m.blue_clear, c);
}

// Waits stopped in lane 2 until lane 1 would give the meeting next pass, then
// moves up into it; ends the race in the trees if it goes on.
Policy meet(const MeetingCase& m) {
    return [m, triggered = false](const RaceCars& cars, int pass) mutable -> std::optional<KeyPress> {
        if (triggered || pass > give_up_pass) return leave_road(cars);
        RaceCars next = cars;
        next.lane = 1;
        if (cars.lane == 2 && meeting(m, next)) {
            triggered = true;
            return key('8');
        }
        return pass == 1 ? std::optional(key('6')) : std::nullopt;
    };
}

void PrintTo(const MeetingCase& c, std::ostream* out) { *out << c.name; }

class TwoMeetings : public testing::TestWithParam<MeetingCase> {};

TEST_P(TwoMeetings, TheCrashComesBeforeTheKnockOut) {
    const MeetingCase& m = GetParam();
    const auto met = [&m](const RaceDriver& d) {
        return std::any_of(d.tests.begin(), d.tests.end(), [&m](const PassTest& t) { return meeting(m, t.cars); });
    };
    const auto driver = race_until(m.known_second, [&m] { return meet(m); }, met);
    ASSERT_TRUE(driver.has_value()) << "no race reached the meeting";
    const auto test = std::find_if(driver->tests.begin(), driver->tests.end(),
                                   [&m](const PassTest& t) { return meeting(m, t.cars); });
    EXPECT_EQ(outcome_name(test->observed()), std::string(outcome_name(Outcome::hit_car))) << test->cars;
    EXPECT_EQ(test->beeps, 1) << "a knock-out beeped before the crash";
    EXPECT_EQ(driver->menu_message, "You hit a car!");
}

const MeetingCase meeting_cases[] = {
    {"blue_meets_green_as_red_does", Pair::blue_green, Pair::blue_red, 0},
    {"blue_meets_red_as_it_meets_green", Pair::blue_red, Pair::blue_green, 0},
};

INSTANTIATE_TEST_SUITE_P(Race, TwoMeetings, testing::ValuesIn(meeting_cases),
                         [](const testing::TestParamInfo<MeetingCase>& info) { return info.param.name; });

Policy stopped_blue_car() {
    return [](const RaceCars&, int pass) -> std::optional<KeyPress> {
        if (pass == 1) return key('6');
        return std::nullopt;
    };
}

// Drives the blue car round the obstacle through lane 1 whenever lane 1 is
// clear there, and waits in lane 2 when it is not.
Policy autopilot() {
    return [](const RaceCars& c, int) -> std::optional<KeyPress> {
        if (c.lane == 2) return at_pull_out(c) ? pull_out(c) : go(c);
        if (obstacle_gap(c) <= 0) return key('2');  // past it: back to lane 2
        return go(c);
    };
}

TEST(RaceWhole, StoppedBlueCarLetsTheOthersWin) {
    Game game(june_noon);
    RaceDriver driver(game, stopped_blue_car());
    driver.run();
    expect_no_failures(driver, "race");
    const LapCounts& laps = driver.final_laps;
    ASSERT_TRUE(laps.red == 3 || laps.green == 3);
    EXPECT_EQ(laps.blue, 0);
    const std::string winner = laps.green == 3 ? "Green wins!" : "Red wins!";
    EXPECT_EQ(driver.banner.substr(0, winner.size() + 1), winner + not_text);
    // The race returned in the pass the count reached 3: nothing of that pass
    // was drawn or printed, so the rows still show the third lap.
    EXPECT_EQ(driver.final_standings[laps.green == 3 ? 1 : 0].substr(0, 3 + (laps.green == 3 ? 13 : 11)),
              laps.green == 3 ? "Green car: 3 / 3" : "Red car: 3 / 3");
    // Nor was its road: the band under the banner is the last drawn pass's.
    ASSERT_FALSE(driver.shown.empty());
    EXPECT_EQ(first_difference(driver.shown.back().band, driver.final_band), "");
    EXPECT_TRUE(driver.reached_menu);
    EXPECT_EQ(driver.menu_message, "");
}

TEST(RaceWhole, BlueCarRoundTheObstaclesWins) {
    const auto driver = race_until(22, autopilot, [](const RaceDriver& d) { return d.final_laps.blue == 3; });
    ASSERT_TRUE(driver.has_value()) << "the autopilot never won";
    EXPECT_EQ(driver->banner.substr(0, 11), std::string("Blue wins!") + not_text);
    // The obstacle stands still for a whole lap of the blue car, then moves to
    // 1 to 100; at the start it was 1 to 250. All as the screen shows it.
    const auto& shown = driver->shown;
    ASSERT_FALSE(shown.empty());
    const auto first = obstacle_x(shown[0].band);
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(*first, 1);
    EXPECT_LE(*first, 250);
    int blue_laps = 0;
    constexpr std::size_t blue_row = 2;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const auto now = obstacle_x(shown[i].band);
        ASSERT_TRUE(now.has_value()) << "pass " << i + 1;
        if (lap_shown(shown[i].rows[blue_row]) > lap_shown(shown[i - 1].rows[blue_row])) {
            ++blue_laps;
            const auto blue = blue_car_seen(shown[i].band);
            ASSERT_TRUE(blue.has_value());
            EXPECT_EQ(blue->x, 309);
            EXPECT_GE(*now, 1);
            EXPECT_LE(*now, 100);
        } else {
            EXPECT_EQ(now, obstacle_x(shown[i - 1].band)) << "pass " << i + 1;
        }
    }
    EXPECT_EQ(blue_laps, 2);  // the third lap ends the race before drawing
    // The winning pass drew nothing: the band under the banner is the last drawn pass's.
    EXPECT_EQ(first_difference(shown.back().band, driver->final_band), "");
}

// ---- Where the obstacle stands ------------------------------------------------------

// The generator's rule written out again, to work the obstacle's places out
// beside the game: state x 16,598,013 + 12,820,163 modulo 2^24 from 327,680;
// a reseed keeps the low 8 bits and takes the upper 16 from the value's
// upper 32 bits h as (h xor h >> 16) and 65,535; the clock in whole ticks of
// 1/18.2 s, rounded ties to even.
class WorkedGenerator {
public:
    float unit() {
        state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 16'598'013 + 12'820'163) % 16'777'216);
        return static_cast<float>(state_) / 16'777'216.0f;
    }
    void reseed(std::int64_t milliseconds_since_midnight) {
        const std::int64_t tenths = milliseconds_since_midnight * 182;  // ticks x 10,000
        std::int64_t ticks = tenths / 10'000;
        const std::int64_t rest = tenths % 10'000;
        if (rest > 5'000 || (rest == 5'000 && ticks % 2 == 1)) ++ticks;
        const double value = static_cast<float>(static_cast<double>(ticks) / 18.2);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        const auto h = static_cast<std::uint32_t>(bits >> 32);
        state_ = ((h ^ (h >> 16)) & 0xFFFF) * 256 + state_ % 256;
    }

private:
    std::uint32_t state_ = 327'680;
};

// The integer part of r x range + 1, formed and rounded once as a float.
int place(float r, float range) {
    return static_cast<int>(std::floor(static_cast<float>(static_cast<double>(r) * range + 1)));
}

// The obstacle's two ranges, each with its neighbours: a place checked only
// where a neighbouring range gives the same place could not tell the rule
// from an off-by-one, so the test races on until each neighbour has been
// told apart at least once.
struct ObstacleRange {
    const char* when;
    float range;
    std::array<float, 2> neighbours;
    std::array<bool, 2> told_apart{};
};

// Replays a race from noon (a summer day: the painter draws no number) on the
// worked generator from the passes the screen showed: each pass reseeds from
// its clock and draws the red, the blue (while going) and the green car's
// (while in the race) steps; a blue lap draws the obstacle's new place. The
// obstacle must stand exactly there, at the start and after every blue lap.
// Returns how many places it checked.
int check_obstacle_places(const RaceDriver& driver, int start_second, ObstacleRange& first, ObstacleRange& later) {
    const auto& shown = driver.shown;
    if (shown.empty()) {
        ADD_FAILURE() << "race from second " << start_second << " drew nothing";
        return 0;
    }
    const auto clock_of = [&](const RaceDriver::ShownPass& p) {
        return std::int64_t{12 * 3600 + start_second} * 1000 + p.clock / 1000;
    };
    const auto check = [&](ObstacleRange& range, float r, std::size_t pass) {
        const int expected = place(r, range.range);
        EXPECT_EQ(obstacle_x(shown[pass].band).value_or(-1), expected)
            << range.when << ", pass " << pass + 1 << " of the race from second " << start_second;
        for (std::size_t n = 0; n < range.neighbours.size(); ++n)
            if (place(r, range.neighbours[n]) != expected) range.told_apart[n] = true;
    };
    constexpr std::size_t blue_row = 2;
    WorkedGenerator generator;
    generator.reseed(clock_of(shown[0]));
    check(first, generator.unit(), 0);
    int places = 1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const RaceCars& c = shown[i].cars;
        generator.reseed(clock_of(shown[i]));
        generator.unit();                        // the red car's step
        if (c.moving == 1) generator.unit();     // the blue car's
        if (c.green_out == 0) generator.unit();  // the green car's
        const bool blue_lap = i > 0 && lap_shown(shown[i].rows[blue_row]) > lap_shown(shown[i - 1].rows[blue_row]);
        if (!blue_lap) continue;
        check(later, generator.unit(), i);
        ++places;
    }
    return places;
}

TEST(RaceObstacle, StandsWhereTheGeneratorPutsIt) {
    ObstacleRange first{"at the start", 250, {249, 251}};
    ObstacleRange later{"after a blue lap", 100, {99, 101}};
    const auto all_told_apart = [&] {
        return std::all_of(first.told_apart.begin(), first.told_apart.end(), [](bool b) { return b; }) &&
               std::all_of(later.told_apart.begin(), later.told_apart.end(), [](bool b) { return b; });
    };
    // The race from 22 s past noon is one the autopilot wins, with a place at
    // the start and after each of its two blue laps.
    int second = 0;
    const auto winner =
        race_until(22, autopilot, [](const RaceDriver& d) { return d.final_laps.blue == 3; }, &second);
    ASSERT_TRUE(winner.has_value()) << "the autopilot never won";
    EXPECT_EQ(check_obstacle_places(*winner, second, first, later), 3);
    // Further races, whichever way they end, until every neighbouring range
    // has given a place of its own.
    constexpr int race_limit = 60;
    for (int s = 0; s < race_limit && !all_told_apart(); ++s) {
        LocalDateTime start = june_noon;
        start.minute = s / 60;
        start.second = s % 60;
        Game game(start);
        RaceDriver driver(game, autopilot());
        driver.run();
        expect_no_failures(driver, "race from second " + std::to_string(s));
        check_obstacle_places(driver, s, first, later);
    }
    for (const ObstacleRange* range : {&first, &later})
        for (std::size_t n = 0; n < range->neighbours.size(); ++n)
            EXPECT_TRUE(range->told_apart[n]) << range->when << ": no place the range " << range->range
                                              << " gives differs from the range " << range->neighbours[n];
}

// A blue car a lap ahead of the red car that has just come back at the right
// of the screen is behind it by its place there: the status compares the
// screen positions as they stand, so it reads "You are losing.".
TEST(RaceStatus, ALapAheadButFurtherRightIsLosing) {
    constexpr std::size_t red_row = 0, green_row = 1, blue_row = 2, status_row = 3;
    const auto lap_ahead_behind = [&](const RaceDriver::ShownPass& p) {
        const int blue = lap_shown(p.rows[blue_row]);
        const auto blue_car = blue_car_seen(p.band);
        const auto red_car = red_car_x(p.band);
        return blue > lap_shown(p.rows[red_row]) && blue >= lap_shown(p.rows[green_row]) && blue_car && red_car &&
               blue_car->x > *red_car;
    };
    const auto driver = race_until(22, autopilot, [&](const RaceDriver& d) {
        return std::any_of(d.shown.begin(), d.shown.end(), lap_ahead_behind);
    });
    ASSERT_TRUE(driver.has_value()) << "the blue car never led by a lap from behind";
    for (const auto& p : driver->shown) {
        if (!lap_ahead_behind(p)) continue;
        EXPECT_EQ(p.rows[status_row].substr(0, 16), "You are losing. ") << p.rows[blue_row] << " / " << p.rows[red_row];
    }
}

TEST(RaceWhole, TwoCarsFinishingInOnePassPrintBothBanners) {
    // Red's banner first, then green's over it: "Green wins!" covers "Red wins!".
    const auto driver = race_until(184, stopped_blue_car, [](const RaceDriver& d) {
        return d.final_laps.red == 3 && d.final_laps.green == 3;
    });
    ASSERT_TRUE(driver.has_value()) << "no race ended with two cars at 3";
    EXPECT_EQ(driver->banner.substr(0, 12), std::string("Green wins!") + not_text);
}

}  // namespace
}  // namespace racer_test
