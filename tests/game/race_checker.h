// The race as the screen shows it, and a driver that plays a whole game on
// the headless runtime, checking every race pass by what its screen shows
// against the race's rules (game/race.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/race.h"
#include "tests/game/headless_game.h"
#include "tests/game/picture_model.h"

namespace racer_test {

// The standings rows of the race: red, green and blue car, then the status.
inline constexpr std::array<int, 4> standings_rows = {race::red_row, race::green_row, race::blue_row,
                                                      race::status_row};
inline constexpr int road_top = static_cast<int>(race::road_top);
inline constexpr int road_bottom = static_cast<int>(race::road_bottom);

// The road's cars are red (4), green (2) and blue (1), on grey (8): each body
// colour is a bit of its own, so exclusive-or puts never hide a car's body,
// however the cars overlap. A car's x is one left of the first pixel of its
// body bit in the body row `body_row` below where it was put (the body reaches
// x + 1 there), or nothing when the band shows no such pixel.
std::optional<int> car_x(const Picture& band, int car_y, std::uint8_t body, int body_row = 2);
// The blue car in whichever lane the band shows it, with its lane (1 or 2).
struct BlueCarSeen {
    int x = 0;
    int lane = 0;
};
std::optional<BlueCarSeen> blue_car_seen(const Picture& band);
std::optional<int> red_car_x(const Picture& band);
std::optional<int> green_car_x(const Picture& band);
std::optional<int> obstacle_x(const Picture& band);
// The lap a standings row shows ("Blue car: 2 / 3" is 2), or 0 when it shows none.
int lap_shown(const std::string& row);

// Where the race's cars stand, as the road band shows them, with the lane and
// the going or standing the player's keys so far asked for. A knocked-out
// green car is not on the road: green_out 1 and green_x 700, far off it.
struct RaceCars {
    float red_x = race::red_start_x;
    float blue_x = race::blue_start_x;
    float green_x = race::green_start_x;
    float lane = race::lower_lane;
    float moving = 1;
    float obstacle_x = 0;
    float green_out = 0;
};
std::ostream& operator<<(std::ostream& out, const RaceCars& cars);

// The band with the cars of `cars` put again (an exclusive-or undoes a put)
// must be the bare road: grey rows 30 to 50 with the yellow centre line on row
// 40. Where they first differ, or empty.
std::string road_difference(const Picture& band, const RaceCars& cars);

enum class Outcome { none, knocked_out, hit_car, hit_tree };
const char* outcome_name(Outcome outcome);

// One pass's crash and knock-out tests as the driver saw them: the cars as the
// tests found them (the previous pass's picture, with its key's lane and
// going), and what the game did.
struct PassTest {
    int pass = 0;
    RaceCars cars;
    bool beeped = false;
    int beeps = 0;
    bool race_went_on = false;         // a later pass began
    std::string menu_message;          // row 1 of the menu when this pass ended the race
    // What the game did, read from its tones and its screen alone.
    Outcome observed() const;
};

// Chooses the key the blue car's driver presses in this pass, or none, from
// the cars as this pass drew them.
using Policy = std::function<std::optional<KeyPress>(const RaceCars& cars, int pass)>;

// Plays one game, reading every race pass from the screen as the player sees
// it, in the pass's read_key (its picture whole): the road band must be the
// bare road under the cars; each car must have moved 0, 1 or 2 pixels left,
// or come back at 309 from 2 or less (a lap), the blue car only while going;
// the blue car in the lane its keys chose; the obstacle standing still but for
// a blue lap, which moves it to 1 to 100; the standings rows reading the laps
// counted so and the status the positions give; the game's lap counts as the
// screen counted them; a beep in a pass that goes on only with the green car
// leaving the road. Keys come from `policy`, one at most in each pass; at the
// menu the driver types `menu_keys` (No by default, so the program ends).
class RaceDriver {
public:
    RaceDriver(Game& game, Policy policy, std::string menu_keys = "65");
    void run();

    // What the screen showed of one drawn pass: its road band and the cars on
    // it in its read_key, and the standings rows 15, 16, 17 and 19 (40 cells
    // each) as it printed them after its key.
    struct ShownPass {
        Picture band;
        RaceCars cars;
        std::array<std::string, 4> rows;
        // The driven clock (microseconds) as the pass read its key: nothing
        // waits between the pass's reseed and its read_key, so it is the
        // clock the pass reseeded from.
        std::int64_t clock = 0;
    };

    std::vector<PassTest> tests;     // every pass's tests, in order
    std::vector<ShownPass> shown;    // every drawn pass, in order
    std::string banner;              // row 20 while the banner is held, if any
    std::string menu_message;        // row 1 of the menu
    Picture menu_screen;             // the whole screen as the menu first shows it
    LapCounts final_laps;            // the game's lap counts when the race returned
    Picture final_band;              // the road band while the banner is held
    std::array<std::string, 4> final_standings;
    int passes = 0;
    bool reached_menu = false;
    std::vector<std::string> failures;

private:
    enum class Phase { racing, finished, menu, done };
    void on_entry();
    void on_wait();
    void look_at_pass();
    void check_pass(const ShownPass& now, const std::array<std::string, 4>& rows);
    void fail(const std::string& what);

    Game& game_;
    Policy policy_;
    std::string menu_keys_;
    Phase phase_ = Phase::done;
    std::size_t seen_tones_ = 0;
    std::int64_t beep_at_ = -1;      // the driven clock when the last beep was queued
    bool looked_ = true;             // the current pass has been read
    RaceCars keys_left_;             // lane and going as the keys so far left them
    int laps_red_ = 0, laps_green_ = 0, laps_blue_ = 0;  // laps the screen showed
    std::vector<int> shown_passes_;  // the pass each of `shown` is
    bool rows_filled_ = true;        // shown.back() has its printed rows
};

}  // namespace racer_test
