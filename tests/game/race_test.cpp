// The race on the headless runtime. Every pass of every race here is checked
// against the model (random state, laps, road band pixel for pixel, standings
// text); the tests below steer the blue car into the positions that decide the
// race's rules and check what the game did there.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "game/game.h"
#include "tests/game/game_test_support.h"

namespace racer_test {
namespace {

const LocalDateTime june_noon{2026, 6, 15, 12, 0, 0};

// How many start seconds a search tries before it gives up.
constexpr int search_limit = 400;
// A race that has not reached its position by then is abandoned.
constexpr int give_up_pass = 800;

void expect_no_failures(const RaceDriver& driver, const std::string& context) {
    for (const auto& f : driver.failures) ADD_FAILURE() << context << ": " << f;
}

// The key that takes the blue car off the road at once, ending the race.
KeyPress leave_road(const RaceCars& cars) { return key(cars.lane == 1 ? '8' : '2'); }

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

    std::optional<KeyPress> operator()(const RaceModel& race, int pass) {
        const RaceCars& cars = race.cars;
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
        const float gap = cars.blue_x - cars.obstacle_x;
        const bool straight_on = case_.lane == 2 && case_.difference >= 9;
        if (straight_on) return std::nullopt;  // drives up to it in lane 2
        if (pass == 1) return key('6');
        const bool others_ahead = cars.red_x < cars.blue_x - 40 &&
                                  (cars.green_out == 1 || cars.green_x < cars.blue_x - 40);
        const bool lane_1_clear = std::fabs(cars.blue_x - cars.red_x) >= 14 &&
                                  (cars.green_out == 1 || std::fabs(cars.blue_x - cars.green_x) >= 14);
        if (cars.lane == 2) {
            if (gap >= 10 && gap <= 14) {
                if (lane_1_clear) return key('8');
                return cars.moving == 1 ? std::optional(key('6')) : std::nullopt;
            }
            if (gap < 10) return leave_road(cars);  // too close: this race will not do
            if (cars.moving == 0 && others_ahead) return key('4');
            return std::nullopt;
        }
        // Lane 1, beside the obstacle: stop at the wanted place, then (for a
        // lane 2 case) the case itself takes the lane key.
        if (gap < case_.difference) return leave_road(cars);
        if (gap == case_.difference) return cars.moving == 1 ? std::optional(key('6')) : std::nullopt;
        return cars.moving == 0 ? std::optional(key('4')) : std::nullopt;
    }

    CrashCase case_;
    bool triggered_ = false;
    bool done_ = false;
};

struct Found {
    PassTest test;
    int start_second = -1;
};

// Plays races from successive start seconds until one reaches `c`.
Found search(const CrashCase& c) {
    for (int s = 0; s < search_limit; ++s) {
        LocalDateTime start = june_noon;
        start.minute = s / 60;
        start.second = s % 60;
        Game game(start);
        RaceDriver driver(game, CrashCasePolicy(c));
        driver.run();
        expect_no_failures(driver, std::string(c.name) + " from 12:" + std::to_string(s / 60) + ":" +
                                       std::to_string(s % 60));
        for (const PassTest& t : driver.tests)
            if (case_matches(c, t.cars)) return {t, s};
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
    {"blue_level_with_red", Pair::blue_red, 0, 1, Outcome::none},
    {"blue_1_behind_red", Pair::blue_red, 1, 1, Outcome::hit_car},
    {"blue_9_behind_red", Pair::blue_red, 9, 1, Outcome::hit_car},
    {"blue_10_behind_red", Pair::blue_red, 10, 1, Outcome::none},
    {"blue_1_ahead_of_red", Pair::blue_red, -1, 1, Outcome::hit_car},
    {"blue_9_ahead_of_red", Pair::blue_red, -9, 1, Outcome::hit_car},
    {"blue_10_ahead_of_red", Pair::blue_red, -10, 1, Outcome::none},
    {"blue_level_with_green", Pair::blue_green, 0, 1, Outcome::none},
    {"blue_1_behind_green", Pair::blue_green, 1, 1, Outcome::hit_car},
    {"blue_9_behind_green", Pair::blue_green, 9, 1, Outcome::hit_car},
    {"blue_10_behind_green", Pair::blue_green, 10, 1, Outcome::none},
    {"blue_1_ahead_of_green", Pair::blue_green, -1, 1, Outcome::hit_car},
    {"blue_9_ahead_of_green", Pair::blue_green, -9, 1, Outcome::hit_car},
    {"blue_10_ahead_of_green", Pair::blue_green, -10, 1, Outcome::none},
    {"red_level_with_green", Pair::red_green, 0, 1, Outcome::none},
    {"red_1_behind_green", Pair::red_green, 1, 1, Outcome::knocked_out},
    {"red_9_behind_green", Pair::red_green, 9, 1, Outcome::knocked_out},
    {"red_10_behind_green", Pair::red_green, 10, 1, Outcome::none},
    {"red_1_ahead_of_green", Pair::red_green, -1, 1, Outcome::knocked_out},
    {"red_9_ahead_of_green", Pair::red_green, -9, 1, Outcome::knocked_out},
    {"red_10_ahead_of_green", Pair::red_green, -10, 1, Outcome::none},
    {"blue_level_with_obstacle", Pair::blue_obstacle, 0, 2, Outcome::none},
    {"blue_1_behind_obstacle", Pair::blue_obstacle, 1, 2, Outcome::hit_car},
    {"blue_9_behind_obstacle", Pair::blue_obstacle, 9, 2, Outcome::hit_car},
    {"blue_10_behind_obstacle", Pair::blue_obstacle, 10, 2, Outcome::none},
    {"blue_1_ahead_of_obstacle", Pair::blue_obstacle, -1, 2, Outcome::none},
    {"blue_9_ahead_of_obstacle", Pair::blue_obstacle, -9, 2, Outcome::none},
    // The other lane: nothing meets.
    {"lane_2_blue_1_behind_red", Pair::blue_red, 1, 2, Outcome::none},
    {"lane_2_blue_9_ahead_of_red", Pair::blue_red, -9, 2, Outcome::none},
    {"lane_2_blue_9_behind_green", Pair::blue_green, 9, 2, Outcome::none},
    {"lane_2_blue_1_ahead_of_green", Pair::blue_green, -1, 2, Outcome::none},
    {"lane_2_red_1_behind_green", Pair::red_green, 1, 2, Outcome::none},
    {"lane_2_red_9_ahead_of_green", Pair::red_green, -9, 2, Outcome::none},
    {"lane_1_blue_1_behind_obstacle", Pair::blue_obstacle, 1, 1, Outcome::none},
    {"lane_1_blue_9_behind_obstacle", Pair::blue_obstacle, 9, 1, Outcome::none},
};

INSTANTIATE_TEST_SUITE_P(Race, CrashTests, testing::ValuesIn(crash_cases),
                         [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

TEST(RaceWhole, StoppedBlueCarLetsTheOthersWin) {
    Game game(june_noon);
    RaceDriver driver(game, [](const RaceModel&, int pass) -> std::optional<KeyPress> {
        if (pass == 1) return key('6');
        return std::nullopt;
    });
    driver.run();
    expect_no_failures(driver, "race");
    printf("passes %d laps %g %g %g banner [%s] menu [%s] now %lld\n", driver.passes, driver.final_laps.red,
           driver.final_laps.blue, driver.final_laps.green, driver.banner.c_str(), driver.menu_message.c_str(),
           (long long)game.machine.now());
}

}  // namespace
}  // namespace racer_test
