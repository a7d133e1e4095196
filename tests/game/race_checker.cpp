// Reading the race's cars from the road band, and the race driver's checks
// of every pass.
#include "tests/game/race_checker.h"

#include <ostream>
#include <sstream>

#include "tests/game/screen_text.h"
#include "tests/support/runtime_inspector.h"

namespace racer_test {

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::none: return "none";
        case Outcome::knocked_out: return "knocked_out";
        case Outcome::hit_car: return "hit_car";
        case Outcome::hit_tree: return "hit_tree";
    }
    // Reached only for a value outside the four enumerators, since every listed case returns.
    return "?";
}

namespace {

constexpr int upper_lane_y = static_cast<int>(race::upper_lane_y);
constexpr int lower_lane_y = static_cast<int>(race::lower_lane_y);
constexpr int obstacle_y = static_cast<int>(race::obstacle_y);
constexpr int centre_line_y = static_cast<int>(race::centre_line_y);
constexpr std::uint8_t road_colour = race::road_colour;
constexpr std::uint8_t centre_line_colour = race::centre_line_colour;
// The blue car in lane 2 is read from its second row: its body row (45) is
// the obstacle's wheel row, whose colour 7 holds the blue bit too.
constexpr int blue_lower_body_row = 1;
constexpr float knocked_out_x = race::knocked_out_x;

}  // namespace

std::optional<int> car_x(const Picture& band, int car_y, std::uint8_t body, int body_row) {
    const int y = car_y + body_row;
    // The body starts one pixel in on row 2, two pixels in on row 1.
    const int inset = body_row == 2 ? 1 : 2;
    for (int x = 0; x < band.width; ++x) {
        const std::uint8_t p = band.pixels[static_cast<std::size_t>((y - band.top) * band.width + x)];
        // Xor with the road grey (8) strips the road, so the body bit stays set wherever an odd
        // number of puts carrying that bit cover the pixel. The scan runs left to right, so a car
        // put at 100 shows its row-2 body first at 101 and gives 100.
        if (((p ^ road_colour) & body) != 0) return x - inset;
    }
    return std::nullopt;
}

std::optional<BlueCarSeen> blue_car_seen(const Picture& band) {
    // The upper lane is tried first; the blue car counts as in lane 2 only when lane 1 shows no
    // blue body bit.
    if (const auto x = car_x(band, upper_lane_y, blue_body)) return BlueCarSeen{*x, 1};
    if (const auto x = car_x(band, lower_lane_y, blue_body, blue_lower_body_row)) return BlueCarSeen{*x, 2};
    return std::nullopt;
}

std::optional<int> red_car_x(const Picture& band) { return car_x(band, upper_lane_y, red_body); }
std::optional<int> green_car_x(const Picture& band) { return car_x(band, upper_lane_y, green_body); }

// The obstacle's body row is the blue car's first in lane 2, which is blank.
std::optional<int> obstacle_x(const Picture& band) { return car_x(band, obstacle_y, red_body); }

std::ostream& operator<<(std::ostream& out, const RaceCars& c) {
    // Any value of moving other than 1 prints as standing.
    out << "red " << c.red_x << ", blue " << c.blue_x << " in lane " << c.lane << (c.moving == 1 ? " going" : " standing")
        << ", green " << c.green_x << ", obstacle " << c.obstacle_x;
    return out;
}

std::string road_difference(const Picture& band, const RaceCars& cars) {
    Picture undone = band;
    // A car not wholly within the screen width is not put back, so a knocked-out green at 700 or a
    // negative x never writes outside the picture.
    const auto in_view = [](float x) { return x >= 0 && x + image_width <= platform::screen_width; };
    const auto undo = [&](float x, int y, std::uint8_t body) {
        if (in_view(x)) put_image(undone, static_cast<int>(x), y, car_image(body));
    };
    undo(cars.obstacle_x, obstacle_y, red_body);
    undo(cars.red_x, upper_lane_y, red_body);
    // A knocked-out green car is not on the road, so nothing is undone for it.
    if (cars.green_out == 0) undo(cars.green_x, upper_lane_y, green_body);
    // Only lanes 1 and 2 put the blue car back; any other lane value leaves its pixels in place,
    // and the comparison then fails.
    if (cars.lane == 1) undo(cars.blue_x, upper_lane_y, blue_body);
    if (cars.lane == 2) undo(cars.blue_x, lower_lane_y, blue_body);
    // The bare road is road_colour on rows road_top to road_bottom, with top set to road_top so
    // that at() takes screen rows.
    Picture road{band.width, road_top,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(band.width * (road_bottom - road_top + 1)),
                                           road_colour)};
    for (int x = 0; x < band.width; ++x) road.at(x, centre_line_y) = centre_line_colour;
    return first_difference(road, undone);
}

int lap_shown(const std::string& row) {
    const auto slash = row.find(" / ");
    const auto colon = row.find(": ");
    // Requires ": " before " / ". For "Blue car: 2 / 3" the colon is at 8 and the slash at 11, so
    // substr(10, 1) is "2"; text there that is not a number makes std::stoi throw.
    if (slash == std::string::npos || colon == std::string::npos || colon > slash) return 0;
    return std::stoi(row.substr(colon + 2, slash - colon - 2));
}

Outcome PassTest::observed() const {
    // Crashes count only when no later pass began and the menu's row 1 names them.
    if (!race_went_on && menu_message == "You hit a car!") return Outcome::hit_car;
    if (!race_went_on && menu_message == "You hit a tree!") return Outcome::hit_tree;
    // A beep followed by another pass is read as a knock-out.
    if (beeped && race_went_on) return Outcome::knocked_out;
    return Outcome::none;  // went on without a beep, or the race ended otherwise
}

// ---- The race driver ------------------------------------------------------------------------

namespace {

constexpr float re_entry_x = race::re_entry_x;
// A move covers 0 to largest_step pixels leftwards.
constexpr float largest_step = race::steps_per_move - 1;
// The highest x the first obstacle may take; the check also requires at least 1.
constexpr float first_obstacle_most = race::obstacle_leftmost_x + race::first_obstacle_range - 1;
constexpr float later_obstacle_most = race::obstacle_leftmost_x + race::later_obstacle_range - 1;

// Where a car may be a pass after `before`, moving: 0, 1 or 2 pixels left, or
// back at 309 when the step took it to 0 or less. Sets `lap` for the latter.
bool moved_fairly(float before, float after, bool& lap) {
    // A lap means landing exactly on re_entry_x from within one step of the line, so 2 to 309 is a
    // lap and 3 to 309 is not. lap is written on every call.
    lap = after == re_entry_x && before <= largest_step;
    // Otherwise the car must not move right, must move at most largest_step left, and must stay
    // past the lap line.
    return lap || (after <= before && after >= before - largest_step && after > race::lap_line_x);
}

std::string standing(const char* name, int laps) {
    // The row shows the lap being driven, one more than the laps completed: 0 laps reads "Red car:
    // 1 / " and then laps_to_win.
    return std::string(name) + " " + std::to_string(laps + 1) + " / " + std::to_string(static_cast<int>(laps_to_win));
}

}  // namespace

// game is held by reference and must outlive the driver.
RaceDriver::RaceDriver(Game& game, Policy policy, std::string menu_keys)
    : game_(game), policy_(std::move(policy)), menu_keys_(std::move(menu_keys)) {}

void RaceDriver::run() {
    // Clearing the hook after run leaves the machine with no callback into this driver.
    game_.machine.on_wait([this](platform::HeadlessMachine&) { on_wait(); });
    game_.run([this] { on_entry(); });
    game_.machine.on_wait({});
}

void RaceDriver::fail(const std::string& what) {
    std::ostringstream out;
    out << "pass " << passes << ": " << what;
    failures.push_back(out.str());
    // Stop checking; the menu still gets its answer so the program ends.
    if (phase_ == Phase::racing || phase_ == Phase::finished) phase_ = Phase::menu;
}

void RaceDriver::on_entry() {
    // A second entry fails; phase_ stays where it was, so no racing checks resume.
    if (game_.entries > 1) {
        fail("the game started again");
        return;
    }
    phase_ = Phase::racing;
    // Tones queued before this entry are skipped and never count as hums or beeps.
    seen_tones_ = game_.machine.tones().size();
    // The keys start from RaceCars defaults: lower lane, going.
    keys_left_ = RaceCars{};
}

void RaceDriver::on_wait() {
    // Once the menu has its keys, every later wait is ignored.
    if (phase_ == Phase::done) return;
    const auto& tones = game_.machine.tones();
    // Every tone is consumed, even outside racing, so seen_tones_ stays current; only racing tones
    // start passes or mark beeps.
    while (seen_tones_ < tones.size()) {
        const platform::RecordedTone& tone = tones[seen_tones_++];
        if (phase_ != Phase::racing) continue;
        if (tone.sounds_like(race::hum_frequency)) {
            if (!tests.empty()) tests.back().race_went_on = true;
            ++passes;
            PassTest test;
            test.pass = passes;
            // The positions come from the last drawn pass; in the first pass the start places and
            // obstacle 0 stand, and check_pass adopts the obstacle.
            test.cars = keys_left_;
            if (!shown.empty()) {
                const RaceCars& drawn = shown.back().cars;
                test.cars.red_x = drawn.red_x;
                test.cars.blue_x = drawn.blue_x;
                test.cars.green_x = drawn.green_x;
                test.cars.green_out = drawn.green_out;
                test.cars.obstacle_x = drawn.obstacle_x;
            }
            tests.push_back(test);
            // Lets a later wait in this pass read its picture.
            looked_ = false;
        } else {
            // Any tone other than the hum is a beep. Its time is kept so that the wait of its
            // pause is not taken for the read_key.
            beep_at_ = tone.queued_at;
            if (!tests.empty()) {
                tests.back().beeped = true;
                ++tests.back().beeps;
            }
        }
    }
    const Screen& screen = screen_of(game_.runtime);
    // Text-mode screens are not read at all.
    if (!screen.graphics()) return;
    const bool menu_shown = text_at(screen, 2, 1, 10) == "Race again";
    if (menu_shown && phase_ != Phase::done) {
        reached_menu = true;
        menu_screen = screen_rows(screen, 0, screen.height() - 1);
        menu_message = row_text(screen, 1);
        // Strips trailing spaces; for an all-space row npos + 1 wraps to 0, which erases the row
        // to empty.
        menu_message.erase(menu_message.find_last_not_of(' ') + 1);
        // Only a pass that ended the race takes the message.
        if (!tests.empty() && !tests.back().race_went_on) tests.back().menu_message = menu_message;
        // Recorded directly rather than through fail, since phase_ becomes done just below.
        if (!menu_message.empty() && !tests.empty() && !tests.back().beeped)
            failures.push_back("pass " + std::to_string(passes) + ": \"" + menu_message + "\" without a beep");
        // Typed at the current clock, once, because phase_ is done from here on.
        game_.machine.script_text(game_.machine.now(), menu_keys_);
        phase_ = Phase::done;
        return;
    }
    if (phase_ != Phase::racing) return;
    // Once the next pass has begun, the last drawn pass has printed its rows.
    if (!shown.empty() && passes > shown_passes_.back() && !rows_filled_) {
        for (std::size_t i = 0; i < standings_rows.size(); ++i)
            shown.back().rows[i] = row_text(screen, standings_rows[i]);
        rows_filled_ = true;
    }
    // Checked before reading a pass, so the held banner's band is recorded as final and not
    // checked as a pass.
    if (row_text(screen, banner_row).find("wins!") != std::string::npos) {
        // The race returned: its banner is held before the menu opens.
        banner = row_text(screen, banner_row);
        final_band = screen_rows(screen, road_top, road_bottom);
        for (std::size_t i = 0; i < standings_rows.size(); ++i)
            final_standings[i] = row_text(screen, standings_rows[i]);
        final_laps = lap_counts;
        phase_ = Phase::finished;
        return;
    }
    // The wait of a beep's pause comes before the pass moves and draws; the
    // pass's read_key comes after its picture is whole.
    if (looked_ || passes == 0 || game_.machine.now() == beep_at_) return;
    look_at_pass();
}

void RaceDriver::look_at_pass() {
    // Set first, so a pass that fails to read is not read again at a later wait.
    looked_ = true;
    const Screen& screen = screen_of(game_.runtime);
    ShownPass now;
    now.band = screen_rows(screen, road_top, road_bottom);
    std::array<std::string, 4> rows;  // as the previous pass printed them
    for (std::size_t i = 0; i < standings_rows.size(); ++i) rows[i] = row_text(screen, standings_rows[i]);
    now.cars = keys_left_;
    now.clock = game_.machine.now();
    const auto red = red_car_x(now.band);
    const auto green = green_car_x(now.band);
    const auto blue = blue_car_seen(now.band);
    const auto obstacle = obstacle_x(now.band);
    // Green may be absent, since that is a knock-out; red, blue and the obstacle must all be
    // found.
    if (!red || !blue || !obstacle) {
        fail("a car is missing from the road");
        return;
    }
    now.cars.red_x = static_cast<float>(*red);
    now.cars.blue_x = static_cast<float>(blue->x);
    now.cars.obstacle_x = static_cast<float>(*obstacle);
    now.cars.green_out = green ? 0 : 1;
    // An absent green is given the same off-road place RaceCars uses for a knocked-out car.
    now.cars.green_x = green ? static_cast<float>(*green) : knocked_out_x;
    if (blue->lane != keys_left_.lane) {
        fail("the blue car is in lane " + std::to_string(blue->lane) + ", its keys chose lane " +
             std::to_string(static_cast<int>(keys_left_.lane)));
        return;
    }
    check_pass(now, rows);
    // A failed check has left racing, so the pass is neither recorded nor answered with a key.
    if (phase_ != Phase::racing) return;
    shown.push_back(now);
    shown_passes_.push_back(passes);
    rows_filled_ = false;

    const std::optional<KeyPress> pressed = policy_(now.cars, passes);
    if (!pressed) return;
    game_.machine.script_key(game_.machine.now(), *pressed);
    const std::string text = key_text(*pressed);
    // "8" moves up a lane, "2" down, "4" sets going and "6" standing. The next pass's read
    // compares the blue car's lane with this.
    if (text == "8") keys_left_.lane -= 1;
    if (text == "2") keys_left_.lane += 1;
    if (text == "4") keys_left_.moving = 1;
    if (text == "6") keys_left_.moving = 0;
}

void RaceDriver::check_pass(const ShownPass& now, const std::array<std::string, 4>& rows) {
    const RaceCars& c = now.cars;
    // Checked first; if the band is not bare road plus these cars, the positions read from it mean
    // nothing.
    const std::string road = road_difference(now.band, c);
    if (!road.empty()) {
        std::ostringstream out;
        out << "road band with " << c << ": " << road;
        fail(out.str());
        return;
    }
    const PassTest& test = tests.back();
    RaceCars before = test.cars;  // the start's places in the first pass
    // The first pass has no earlier obstacle, so its obstacle counts as unchanged.
    if (shown.empty()) before.obstacle_x = c.obstacle_x;
    const bool knocked_out = before.green_out == 0 && c.green_out == 1;
    // A green car that was on the road and is now off must coincide with a beep. Leaving without a
    // beep, or a beep while green stays on, both fail.
    if (knocked_out != (test.beeped && c.green_out == 1)) {
        fail(test.beeped ? "a beep, and the green car stayed on the road" : "the green car left the road without a beep");
        return;
    }
    if (before.green_out == 1 && c.green_out == 0) {
        fail("the green car came back");
        return;
    }
    bool red_lap = false, blue_lap = false, green_lap = false;
    bool fair = moved_fairly(before.red_x, c.red_x, red_lap);
    // The blue car moves only if the keys had it going at the previous pass; standing, it must
    // keep its x exactly.
    if (before.moving == 1) {
        fair = fair && moved_fairly(before.blue_x, c.blue_x, blue_lap);
    } else {
        fair = fair && c.blue_x == before.blue_x;
    }
    if (c.green_out == 0) fair = fair && moved_fairly(before.green_x, c.green_x, green_lap);
    if (!fair) {
        std::ostringstream out;
        out << "from " << before << " to " << c;
        fail(out.str());
        return;
    }
    if (shown.empty() && (c.obstacle_x < 1 || c.obstacle_x > first_obstacle_most)) {
        fail("the first obstacle at " + std::to_string(c.obstacle_x));
        return;
    }
    // After the first pass the obstacle may move only on the pass in which the blue car laps.
    if (!shown.empty() && !blue_lap && c.obstacle_x != before.obstacle_x) {
        fail("the obstacle moved without a blue lap");
        return;
    }
    if (blue_lap && (c.obstacle_x < 1 || c.obstacle_x > later_obstacle_most)) {
        fail("after a blue lap the obstacle at " + std::to_string(c.obstacle_x));
        return;
    }
    // The rows show what the previous pass printed, with the laps counted by then.
    if (!shown.empty()) {
        const RaceCars& p = shown.back().cars;
        // x falls towards the lap line, so a smaller x is ahead. Winning needs blue ahead of both
        // and no fewer laps; a knocked-out green far right never blocks it.
        const bool winning = p.blue_x < p.red_x && p.blue_x < p.green_x && laps_blue_ >= laps_red_ &&
                             laps_blue_ >= laps_green_;
        const std::array<std::string, 4> expected = {standing("Red car:", laps_red_), standing("Green car:", laps_green_),
                                                     standing("Blue car:", laps_blue_),
                                                     winning ? "You are winning!" : "You are losing. "};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Prefix match, since rows span 40 cells; the status text includes its trailing space.
            if (rows[i].substr(0, expected[i].size()) != expected[i]) {
                fail("row " + std::to_string(standings_rows[i]) + " reads \"" + rows[i] + "\", expected \"" +
                     expected[i] + "\"");
                return;
            }
        }
    }
    // The bools add 0 or 1. They are added only after the rows check, because the rows show the
    // laps as counted before this pass.
    laps_red_ += red_lap;
    laps_blue_ += blue_lap;
    laps_green_ += green_lap;
    // The game's own counts must now match the laps read from the screen.
    if (lap_counts.red != laps_red_ || lap_counts.green != laps_green_ || lap_counts.blue != laps_blue_) {
        fail("the lap counts are not the laps the screen showed");
        return;
    }
}

}  // namespace racer_test
