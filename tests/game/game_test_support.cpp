// The game tests' shared helpers: text read-back, the expected pictures,
// reading the race's cars from the screen, and the race driver.
#include "tests/game/game_test_support.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <ostream>
#include <unordered_map>

#include "game/game.h"
#include "platform/runtime/font.h"
#include "platform/runtime/keys.h"
#include "random/random.h"

namespace racer_test {
namespace {

constexpr std::uint8_t text_white = 15;
constexpr std::uint8_t text_black = 0;

// Every glyph's 64 pixels as a 64-bit pattern, to the character it shows. The
// printable characters come first, so a blank cell reads as a space.
const std::unordered_map<std::uint64_t, char>& glyph_table() {
    // Built once, on the first call. emplace leaves an existing key alone, so when two glyphs
    // share a pattern, the character added first keeps it; the order of the three loops decides
    // which one that is.
    static const auto table = [] {
        std::unordered_map<std::uint64_t, char> t;
        const auto add = [&t](int c) {
            const auto& g = platform::glyph(static_cast<std::uint8_t>(c));
            std::uint64_t pattern = 0;
            // Each glyph row is shifted in from the right, so row 0 ends in the top byte.
            // cell_character builds its pattern the same way.
            for (const std::uint8_t row : g) pattern = (pattern << 8) | row;
            t.emplace(pattern, static_cast<char>(c));
        };
        for (int c = 32; c < 127; ++c) add(c);
        for (int c = 0; c < 32; ++c) add(c);
        for (int c = 127; c < 256; ++c) add(c);
        return t;
    }();
    return table;
}

constexpr float hum_frequency = 100;

}  // namespace

// ---- Text ---------------------------------------------------------------------

char cell_character(const Screen& screen, int row, int column) {
    // Rows and columns are counted from 1, and each cell is cell_pixels square. Column 3 therefore
    // starts at x = 2 * cell_pixels. In each row byte the leftmost pixel is the high bit (0x80 >>
    // 0).
    std::uint64_t pattern = 0;
    for (int y = 0; y < cell_pixels; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < cell_pixels; ++x) {
            const std::uint8_t p = screen.pixel(cell_pixels * (column - 1) + x, cell_pixels * (row - 1) + y);
            if (p == text_white) {
                bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
            } else if (p != text_black) {
                // Any colour other than the two text colours means the cell holds a picture, not a
                // glyph, so the read stops at once.
                return not_text;
            }
        }
        pattern = (pattern << 8) | bits;
    }
    const auto& table = glyph_table();
    const auto found = table.find(pattern);
    // A pattern of only white and black that matches no glyph also reads as not_text.
    return found == table.end() ? not_text : found->second;
}

std::string text_at(const Screen& screen, int row, int column, int count) {
    // The result always holds exactly count characters, since each cell gives one, not_text
    // included.
    std::string text;
    for (int c = column; c < column + count; ++c) text += cell_character(screen, row, c);
    return text;
}

std::string row_text(const Screen& screen, int row) { return text_at(screen, row, 1, platform::text_columns); }


// ---- Pictures -------------------------------------------------------------------

Image tree_image() {
    // Only the top-left 5 by 5 is set; every other pixel of the value-initialised Image stays 0.
    Image image{};
    const std::uint8_t tree[5][5] = {
        {0, 2, 2, 2, 0}, {2, 2, 2, 2, 2}, {0, 2, 2, 2, 0}, {0, 0, 6, 0, 0}, {0, 6, 6, 6, 0},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) image[y][x] = tree[y][x];
    return image;
}

Image car_image(std::uint8_t body) {
    // The body is on rows 1 to 3: row 1 starts two pixels in, rows 2 and 3 one pixel in. Row 4
    // holds the two wheels in colour 7, and row 0 is blank. car_x relies on these insets.
    const std::uint8_t B = body;
    return {{
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, B, B, B, B, B, B, 0, 0},
        {0, B, B, B, B, B, B, B, B, 0},
        {0, B, B, B, B, B, B, B, B, 0},
        {0, 0, 7, 0, 0, 0, 0, 7, 0, 0},
    }};
}

platform::SpriteStore expected_store(const Image& image) {
    platform::SpriteStore store{};
    // The header is two little-endian words: the width times 8, then the height. The pixels follow
    // row by row, one byte each.
    std::vector<std::uint8_t> bytes = {image_width * 8, 0, image_height, 0};
    for (const auto& row : image) bytes.insert(bytes.end(), row.begin(), row.end());
    // Even byte indices fill a word's low half and odd ones its high half. So pixels 0 and 1
    // (bytes 4 and 5) become store[2] = p0 | p1 << 8.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        store[i / 2] = static_cast<std::uint16_t>(store[i / 2] | (bytes[i] << (i % 2 == 0 ? 0 : 8)));
    return store;
}

void put_image(Picture& picture, int x, int y, const Image& image) {
    // The image is combined by exclusive-or, so putting it twice at the same place restores the
    // picture. road_difference uses this to lift cars off the road.
    for (int row = 0; row < image_height; ++row)
        for (int col = 0; col < image_width; ++col) picture.at(x + col, y + row) ^= image[row][col];
}

Picture screen_rows(const Screen& screen, int top, int bottom) {
    const auto begin = screen.pixels().begin();
    // Rows top to bottom are copied inclusive. For example, top 30 and bottom 50 give 21 rows, and
    // top is kept so that y stays a screen row.
    return {screen.width(), top,
            std::vector<std::uint8_t>(begin + static_cast<std::ptrdiff_t>(top) * screen.width(),
                                      begin + static_cast<std::ptrdiff_t>(bottom + 1) * screen.width())};
}

std::string first_difference(const Picture& expected, const Picture& actual) {
    // An empty result means the pictures are equal. Otherwise the first mismatch in reading order
    // is reported, with its y given as a screen row.
    if (expected.pixels.size() != actual.pixels.size()) return "pictures of different sizes";
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            std::ostringstream out;
            out << "pixel (" << i % expected.width << ", " << expected.top + static_cast<int>(i / expected.width)
                << ") is " << int{actual.pixels[i]} << ", expected " << int{expected.pixels[i]};
            return out.str();
        }
    }
    return {};
}

// ---- Whole pictures -------------------------------------------------------------------

Picture black_screen() {
    constexpr int width = platform::screen_width;
    constexpr int height = platform::screen_height;
    return {width, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 0)};
}

Picture picture_rows(const Picture& picture, int top, int bottom) {
    // top and bottom are screen rows and are offset by picture.top; they must lie inside the
    // picture's rows.
    const auto begin = picture.pixels.begin() + static_cast<std::ptrdiff_t>(top - picture.top) * picture.width;
    return {picture.width, top,
            std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(bottom - top + 1) * picture.width)};
}

std::uint32_t picture_checksum(const Picture& picture) {
    constexpr std::uint32_t fnv_offset = 2'166'136'261u;
    constexpr std::uint32_t fnv_prime = 16'777'619u;
    std::uint32_t hash = fnv_offset;
    // This is 32-bit FNV-1a: each byte is mixed in with exclusive-or before the multiply, and the
    // multiply wraps modulo 2^32.
    for (const std::uint8_t p : picture.pixels) hash = (hash ^ p) * fnv_prime;
    return hash;
}

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::none: return "none";
        case Outcome::knocked_out: return "knocked_out";
        case Outcome::hit_car: return "hit_car";
        case Outcome::hit_tree: return "hit_tree";
    }
    // This is reached only for a value outside the four named outcomes.
    return "?";
}

std::string key_text(KeyPress key) {
    // The text matches what read_key gives: one character for a character key, or a NUL byte
    // followed by the scan code for an extended key.
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

KeyPress key(char character) { return platform::key_for_character(character); }

// ---- The race as the screen shows it ------------------------------------------------------

namespace {

// These are the top rows of the 5-row car image. The upper lane spans rows 31 to 35, the lower
// lane 43 to 47, and the obstacle 41 to 45.
constexpr int upper_lane_y = 31;
constexpr int lower_lane_y = 43;
constexpr int obstacle_y = 41;
constexpr int centre_line_y = 40;
constexpr std::uint8_t road_colour = 8;
constexpr std::uint8_t centre_line_colour = 14;
// The blue car in lane 2 is read from its second row: its body row (45) is
// the obstacle's wheel row, whose colour 7 holds the blue bit too.
constexpr int blue_lower_body_row = 1;
// The x recorded for the green car when it cannot be found on the road. road_difference skips it
// through green_out, not through this value.
constexpr float knocked_out_x = 700;

}  // namespace

std::optional<int> car_x(const Picture& band, int car_y, std::uint8_t body, int body_row) {
    const int y = car_y + body_row;
    // The body starts one pixel in on row 2, two pixels in on row 1.
    const int inset = body_row == 2 ? 1 : 2;
    for (int x = 0; x < band.width; ++x) {
        const std::uint8_t p = band.pixels[static_cast<std::size_t>((y - band.top) * band.width + x)];
        // The car was put onto road colour by exclusive-or, so a pixel shows the car when it
        // differs from the road in a bit the body colour has.
        if (((p ^ road_colour) & body) != 0) return x - inset;
    }
    return std::nullopt;
}

std::optional<BlueCarSeen> blue_car_seen(const Picture& band) {
    // Lane 1 is tried first. A car is reported in lane 2 only when no blue bit shows on the upper
    // lane's body row.
    if (const auto x = car_x(band, upper_lane_y, blue_body)) return BlueCarSeen{*x, 1};
    if (const auto x = car_x(band, lower_lane_y, blue_body, blue_lower_body_row)) return BlueCarSeen{*x, 2};
    return std::nullopt;
}

std::optional<int> red_car_x(const Picture& band) { return car_x(band, upper_lane_y, red_body); }
std::optional<int> green_car_x(const Picture& band) { return car_x(band, upper_lane_y, green_body); }

// The obstacle's body row is the blue car's first in lane 2, which is blank.
std::optional<int> obstacle_x(const Picture& band) { return car_x(band, obstacle_y, red_body); }

std::ostream& operator<<(std::ostream& out, const RaceCars& c) {
    // This is used only to build failure messages.
    out << "red " << c.red_x << ", blue " << c.blue_x << " in lane " << c.lane << (c.moving == 1 ? " going" : " standing")
        << ", green " << c.green_x << ", obstacle " << c.obstacle_x;
    return out;
}

std::string road_difference(const Picture& band, const RaceCars& cars) {
    // Each car is lifted off a copy at the place claimed for it. What remains must be plain road
    // with the centre line. Cars only partly in view are not undone.
    Picture undone = band;
    const auto in_view = [](float x) { return x >= 0 && x + image_width <= platform::screen_width; };
    const auto undo = [&](float x, int y, std::uint8_t body) {
        if (in_view(x)) put_image(undone, static_cast<int>(x), y, car_image(body));
    };
    undo(cars.obstacle_x, obstacle_y, red_body);
    undo(cars.red_x, upper_lane_y, red_body);
    if (cars.green_out == 0) undo(cars.green_x, upper_lane_y, green_body);
    if (cars.lane == 1) undo(cars.blue_x, upper_lane_y, blue_body);
    if (cars.lane == 2) undo(cars.blue_x, lower_lane_y, blue_body);
    // The expected road covers road_top to road_bottom, so the band must span exactly those rows.
    Picture road{band.width, road_top,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(band.width * (road_bottom - road_top + 1)),
                                           road_colour)};
    for (int x = 0; x < band.width; ++x) road.at(x, centre_line_y) = centre_line_colour;
    return first_difference(road, undone);
}

int lap_shown(const std::string& row) {
    // The number is read from between ": " and " / ". For "Red car: 2 / 3" the colon is at 7 and
    // the slash at 10, which gives substr(9, 1) = "2". If no number sits between them, std::stoi
    // throws.
    const auto slash = row.find(" / ");
    const auto colon = row.find(": ");
    if (slash == std::string::npos || colon == std::string::npos || colon > slash) return 0;
    return std::stoi(row.substr(colon + 2, slash - colon - 2));
}

// ---- A headless game ----------------------------------------------------------------------

// A freshly started program's generator at its start value, and the game's reset
// handed to the runtime, as the game's executable does. The game's other
// records stay as the test set them.
Game::Game(LocalDateTime start) : start_time(start), machine(start), runtime(machine) {
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset);
}

void Game::run(const std::function<void()>& on_entry) {
    // Both resets run on every call, so repeated runs of one Game start alike. entries counts each
    // time run_game calls in.
    reset_program_state();  // as a freshly started program has it
    reset_random_state();
    platform::run_game(runtime, [&] {
        ++entries;
        if (on_entry) on_entry();
        start_game();
    });
}

int Game::start_second_of_day() const {
    // Seconds since midnight. For example, 13:05:07 gives 46800 + 300 + 7 = 47107.
    return start_time.hour * 3600 + start_time.minute * 60 + start_time.second;
}

Outcome PassTest::observed() const {
    // A menu message decides the outcome only when no hum followed the pass. A beep on a pass the
    // race went past counts as knocking out the green car.
    if (!race_went_on && menu_message == "You hit a car!") return Outcome::hit_car;
    if (!race_went_on && menu_message == "You hit a tree!") return Outcome::hit_tree;
    if (beeped && race_went_on) return Outcome::knocked_out;
    return Outcome::none;  // went on without a beep, or the race ended otherwise
}

// ---- The race driver ------------------------------------------------------------------------

namespace {

constexpr int re_entry_x = 309;
constexpr int largest_step = 2;
constexpr int first_obstacle_most = 250;
constexpr int later_obstacle_most = 100;

// Where a car may be a pass after `before`, moving: 0, 1 or 2 pixels left, or
// back at 309 when the step took it to 0 or less. Sets `lap` for the latter.
bool moved_fairly(float before, float after, bool& lap) {
    // A lap is a jump to 309 from 2 or less. Otherwise the car must move 0 to 2 pixels left and
    // stay at 1 or more. For example, 5 to 3 is fair, 2 to 309 is a lap, and 1 to 0 fails.
    lap = after == re_entry_x && before <= largest_step;
    return lap || (after <= before && after >= before - largest_step && after >= 1);
}

std::string standing(const char* name, int laps) {
    // laps counts completed laps, so the row shows one more. One lap gives "Red car: 2 / 3".
    return std::string(name) + " " + std::to_string(laps + 1) + " / 3";
}

}  // namespace

RaceDriver::RaceDriver(Game& game, Policy policy, std::string menu_keys)
    : game_(game), policy_(std::move(policy)), menu_keys_(std::move(menu_keys)) {}

void RaceDriver::run() {
    // The wait hook is cleared after the run so that later waits on the same machine are not
    // driven.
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
    // A second entry means the runtime restarted the game; the race is not followed again.
    if (game_.entries > 1) {
        fail("the game started again");
        return;
    }
    phase_ = Phase::racing;
    // Tones queued before the race are skipped. keys_left_ returns to its defaults: the lane and
    // motion the keys have chosen so far.
    seen_tones_ = game_.machine.tones().size();
    keys_left_ = RaceCars{};
}

void RaceDriver::on_wait() {
    if (phase_ == Phase::done) return;
    const auto& tones = game_.machine.tones();
    // Each new tone is taken in queue order. A hum at hum_frequency starts a pass, and any other
    // tone counts as a beep on the latest pass.
    while (seen_tones_ < tones.size()) {
        const platform::RecordedTone& tone = tones[seen_tones_++];
        if (phase_ != Phase::racing) continue;
        if (tone.frequency == hum_frequency) {
            if (!tests.empty()) tests.back().race_went_on = true;
            ++passes;
            PassTest test;
            test.pass = passes;
            // The new pass's starting places are the lane and motion from the keys, plus the
            // positions read from the last drawn pass.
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
            // This lets look_at_pass read the new pass's picture once.
            looked_ = false;
        } else {
            // While the clock still equals this time the pass has not drawn yet (see the check
            // before look_at_pass).
            beep_at_ = tone.queued_at;
            if (!tests.empty()) {
                tests.back().beeped = true;
                ++tests.back().beeps;
            }
        }
    }
    const Screen& screen = game_.runtime.screen();
    if (!screen.graphics()) return;
    const bool menu_shown = text_at(screen, 2, 1, 10) == "Race again";
    if (menu_shown && phase_ != Phase::done) {
        reached_menu = true;
        menu_screen = screen_rows(screen, 0, screen.height() - 1);
        menu_message = row_text(screen, 1);
        // On an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // message is erased.
        menu_message.erase(menu_message.find_last_not_of(' ') + 1);
        if (!tests.empty() && !tests.back().race_went_on) tests.back().menu_message = menu_message;
        // Every non-empty menu message must follow a beep on the same pass.
        if (!menu_message.empty() && !tests.empty() && !tests.back().beeped)
            failures.push_back("pass " + std::to_string(passes) + ": \"" + menu_message + "\" without a beep");
        // The menu keys are scripted at once, and Phase::done stops every later look at tones or
        // screen.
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
    looked_ = true;
    const Screen& screen = game_.runtime.screen();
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
    // The green car alone may be missing, because it can be knocked out.
    if (!red || !blue || !obstacle) {
        fail("a car is missing from the road");
        return;
    }
    now.cars.red_x = static_cast<float>(*red);
    now.cars.blue_x = static_cast<float>(blue->x);
    now.cars.obstacle_x = static_cast<float>(*obstacle);
    now.cars.green_out = green ? 0 : 1;
    now.cars.green_x = green ? static_cast<float>(*green) : knocked_out_x;
    if (blue->lane != keys_left_.lane) {
        fail("the blue car is in lane " + std::to_string(blue->lane) + ", its keys chose lane " +
             std::to_string(static_cast<int>(keys_left_.lane)));
        return;
    }
    // check_pass ends racing on a failure, and then this pass is not recorded and no key is sent.
    check_pass(now, rows);
    if (phase_ != Phase::racing) return;
    shown.push_back(now);
    shown_passes_.push_back(passes);
    rows_filled_ = false;

    // The chosen key is scripted for now, so the pass's coming read_key gets it. keys_left_ then
    // records the lane and motion that the next pass is checked against.
    const std::optional<KeyPress> pressed = policy_(now.cars, passes);
    if (!pressed) return;
    game_.machine.script_key(game_.machine.now(), *pressed);
    const std::string text = key_text(*pressed);
    if (text == "8") keys_left_.lane -= 1;
    if (text == "2") keys_left_.lane += 1;
    if (text == "4") keys_left_.moving = 1;
    if (text == "6") keys_left_.moving = 0;
}

void RaceDriver::check_pass(const ShownPass& now, const std::array<std::string, 4>& rows) {
    const RaceCars& c = now.cars;
    // The road is checked first, since the car positions below were read from this same band.
    const std::string road = road_difference(now.band, c);
    if (!road.empty()) {
        std::ostringstream out;
        out << "road band with " << c << ": " << road;
        fail(out.str());
        return;
    }
    const PassTest& test = tests.back();
    RaceCars before = test.cars;  // the start's places in the first pass
    // The first pass has no earlier obstacle, so its own place is taken as the previous one.
    if (shown.empty()) before.obstacle_x = c.obstacle_x;
    const bool knocked_out = before.green_out == 0 && c.green_out == 1;
    // The green car must leave the road on exactly the pass that beeped, and on no other.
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
    // A standing blue car must keep its x exactly; a moving one follows the same step rule as the
    // others.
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
    // The first obstacle must lie between 1 and 250. After that it moves only on a blue lap, and
    // then to 1 through 100.
    if (shown.empty() && (c.obstacle_x < 1 || c.obstacle_x > first_obstacle_most)) {
        fail("the first obstacle at " + std::to_string(c.obstacle_x));
        return;
    }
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
        // Smaller x is further ahead. Blue wins only when ahead of both cars and not behind either
        // in laps.
        const bool winning = p.blue_x < p.red_x && p.blue_x < p.green_x && laps_blue_ >= laps_red_ &&
                             laps_blue_ >= laps_green_;
        const std::array<std::string, 4> expected = {standing("Red car:", laps_red_), standing("Green car:", laps_green_),
                                                     standing("Blue car:", laps_blue_),
                                                     winning ? "You are winning!" : "You are losing. "};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Only the expected prefix is compared, so cells after it may hold anything.
            if (rows[i].substr(0, expected[i].size()) != expected[i]) {
                fail("row " + std::to_string(standings_rows[i]) + " reads \"" + rows[i] + "\", expected \"" +
                     expected[i] + "\"");
                return;
            }
        }
    }
    // Each bool adds 1 for a lap made on this pass.
    laps_red_ += red_lap;
    laps_blue_ += blue_lap;
    laps_green_ += green_lap;
    // The lap counts held in lap_counts must match the laps counted from the screen so far.
    if (lap_counts.red != laps_red_ || lap_counts.green != laps_green_ || lap_counts.blue != laps_blue_) {
        fail("the lap counts are not the laps the screen showed");
        return;
    }
}

}  // namespace racer_test
