// The game tests' shared helpers: text read-back, the expected pictures, the
// model of the random generator and of the race, and the race driver.
#include "tests/game/game_test_support.h"

#include <cmath>
#include <cstring>
#include <sstream>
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
    static const auto table = [] {
        std::unordered_map<std::uint64_t, char> t;
        const auto add = [&t](int c) {
            const auto& g = platform::glyph(static_cast<std::uint8_t>(c));
            std::uint64_t pattern = 0;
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

// The sceneries' geometry and colours.
constexpr int sky_bottom = 19;  // the sky's last row; the grass starts below
constexpr std::uint8_t sky_colour = 9;
constexpr std::uint8_t grass_colour = 2;
constexpr int last_tree_x = 301;
constexpr int tree_spacing = 10;
constexpr int upper_trees_y = 22;
constexpr int lower_trees_y = 57;
constexpr int summer_night_stars = 50;
constexpr float star_columns = 300;
constexpr float star_rows = 20;
constexpr std::uint8_t white = 15;
constexpr int winter_rows = 30;
constexpr int winter_columns = 310;

}  // namespace

// ---- Text ---------------------------------------------------------------------

char cell_character(const Screen& screen, int row, int column) {
    std::uint64_t pattern = 0;
    for (int y = 0; y < cell_pixels; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < cell_pixels; ++x) {
            const std::uint8_t p = screen.pixel(cell_pixels * (column - 1) + x, cell_pixels * (row - 1) + y);
            if (p == text_white) {
                bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
            } else if (p != text_black) {
                return not_text;
            }
        }
        pattern = (pattern << 8) | bits;
    }
    const auto& table = glyph_table();
    const auto found = table.find(pattern);
    return found == table.end() ? not_text : found->second;
}

std::string text_at(const Screen& screen, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text += cell_character(screen, row, c);
    return text;
}

std::string row_text(const Screen& screen, int row) { return text_at(screen, row, 1, platform::text_columns); }


// ---- Pictures -------------------------------------------------------------------

Image tree_image() {
    Image image{};
    const std::uint8_t tree[5][5] = {
        {0, 2, 2, 2, 0}, {2, 2, 2, 2, 2}, {0, 2, 2, 2, 0}, {0, 0, 6, 0, 0}, {0, 6, 6, 6, 0},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) image[y][x] = tree[y][x];
    return image;
}

Image car_image(std::uint8_t body) {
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
    std::vector<std::uint8_t> bytes = {image_width * 8, 0, image_height, 0};
    for (const auto& row : image) bytes.insert(bytes.end(), row.begin(), row.end());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        store[i / 2] = static_cast<std::uint16_t>(store[i / 2] | (bytes[i] << (i % 2 == 0 ? 0 : 8)));
    return store;
}

void put_image(Picture& picture, int x, int y, const Image& image) {
    for (int row = 0; row < image_height; ++row)
        for (int col = 0; col < image_width; ++col) picture.at(x + col, y + row) ^= image[row][col];
}

Picture screen_rows(const Screen& screen, int top, int bottom) {
    const auto begin = screen.pixels().begin();
    return {screen.width(), top,
            std::vector<std::uint8_t>(begin + static_cast<std::ptrdiff_t>(top) * screen.width(),
                                      begin + static_cast<std::ptrdiff_t>(bottom + 1) * screen.width())};
}

std::string first_difference(const Picture& expected, const Picture& actual) {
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

// ---- Random generator and clock ------------------------------------------------------

float ModelRandom::unit() {
    state = static_cast<std::uint32_t>((std::uint64_t{state} * 16'598'013u + 12'820'163u) % 16'777'216u);
    return static_cast<float>(state) / 16'777'216.0f;
}

void ModelRandom::seed(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto h = static_cast<std::uint32_t>(bits >> 32);
    const std::uint32_t b = (h ^ (h >> 16)) & 0xFFFFu;
    state = b * 256u + state % 256u;
}

float ModelRandom::integer_part(float scale, float offset) {
    const double r = unit();
    return std::floor(static_cast<float>(r * scale + offset));
}

float model_seconds(int start_second_of_day, std::int64_t now_microseconds) {
    const std::int64_t day = 86'400'000;
    const std::int64_t m = (std::int64_t{start_second_of_day} * 1000 + now_microseconds / 1000) % day;
    const double ticks = std::nearbyint(static_cast<double>(m) / 1000.0 * 18.2);
    return static_cast<float>(ticks / 18.2);
}

Scenery model_scenery(int month, int hour) {
    if (month <= 4 || month >= 9) return Scenery::winter;
    if (hour >= 8 && hour <= 19) return Scenery::summer_day;
    return Scenery::summer_night;
}

// ---- The sceneries ----------------------------------------------------------------------

Picture black_screen() {
    constexpr int width = platform::screen_width;
    constexpr int height = platform::screen_height;
    return {width, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 0)};
}

std::vector<std::pair<int, int>> model_stars(float seconds, ModelRandom& random) {
    std::vector<std::pair<int, int>> stars;
    for (int star = 0; star < summer_night_stars; ++star) {
        random.seed(seconds);
        const int x = static_cast<int>(random.integer_part(star_columns, 1));
        const int y = static_cast<int>(random.integer_part(star_rows, 1));
        stars.emplace_back(x, y);
    }
    return stars;
}

Picture painted_scenery(Scenery scenery, float seconds, ModelRandom& random) {
    Picture picture = black_screen();
    switch (scenery) {
        case Scenery::summer_day:
            for (int y = 0; y < platform::screen_height; ++y)
                for (int x = 0; x < platform::screen_width; ++x)
                    picture.at(x, y) = y <= sky_bottom ? sky_colour : grass_colour;
            for (int x = 1; x <= last_tree_x; x += tree_spacing) {
                put_image(picture, x, lower_trees_y, tree_image());
                put_image(picture, x, upper_trees_y, tree_image());
            }
            break;
        case Scenery::summer_night:
            for (const auto& [x, y] : model_stars(seconds, random)) picture.at(x, y) = white;
            break;
        case Scenery::winter:
            for (int y = 1; y <= winter_rows; ++y)
                for (int x = 1; x <= winter_columns; ++x) {
                    const float c = random.integer_part(2, 1);
                    picture.at(x, y) = c == 2 ? white : static_cast<std::uint8_t>(c);
                }
            break;
    }
    return picture;
}

Picture picture_rows(const Picture& picture, int top, int bottom) {
    const auto begin = picture.pixels.begin() + static_cast<std::ptrdiff_t>(top - picture.top) * picture.width;
    return {picture.width, top,
            std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(bottom - top + 1) * picture.width)};
}

// ---- The race model -------------------------------------------------------------------

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::none: return "none";
        case Outcome::knocked_out: return "knocked_out";
        case Outcome::hit_car: return "hit_car";
        case Outcome::hit_tree: return "hit_tree";
    }
    return "?";
}

void RaceModel::start(float seconds) {
    cars = RaceCars{};
    random.seed(seconds);
    cars.obstacle_x = random.integer_part(250, 1);
}

Outcome RaceModel::crash_tests() {
    RaceCars& c = cars;
    // a < x < b, strictly.
    const auto inside = [](float a, float x, float b) { return a < x && x < b; };
    if (c.lane < 1 || c.lane > 2) return Outcome::hit_tree;
    if (c.lane == 1) {
        if (inside(c.red_x - 10, c.blue_x, c.red_x + 10) && c.blue_x != c.red_x) return Outcome::hit_car;
        if (inside(c.green_x - 10, c.blue_x, c.green_x + 10) && c.blue_x != c.green_x) return Outcome::hit_car;
        if (inside(c.green_x - 10, c.red_x, c.green_x + 10) && c.red_x != c.green_x) {
            c.green_out = 1;
            c.green_x = 700;
            return Outcome::knocked_out;
        }
    }
    if (c.lane == 2 && inside(c.obstacle_x, c.blue_x, c.obstacle_x + 10)) return Outcome::hit_car;
    return Outcome::none;
}

bool RaceModel::move(float seconds) {
    random.seed(seconds);
    cars.red_x -= random.integer_part(3, 0);
    if (cars.moving == 1) cars.blue_x -= random.integer_part(3, 0);
    if (cars.green_out == 0) cars.green_x -= random.integer_part(3, 0);
    if (cars.red_x <= 0) {
        laps.red += 1;
        cars.red_x = 309;
    }
    if (cars.blue_x <= 0) {
        laps.blue += 1;
        cars.blue_x = 309;
        cars.obstacle_x = random.integer_part(100, 1);
    }
    if (cars.green_x <= 0) {
        laps.green += 1;
        cars.green_x = 309;
    }
    return laps.red != 3 && laps.blue != 3 && laps.green != 3;
}

void RaceModel::read(std::string_view key) {
    if (key == "8") cars.lane -= 1;
    if (key == "2") cars.lane += 1;
    if (key == "4") cars.moving = 1;
    if (key == "6") cars.moving = 0;
}

Picture RaceModel::road_band() const {
    constexpr int width = platform::screen_width;
    Picture band{width, road_top,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width * (road_bottom - road_top + 1)), 8)};
    for (int x = 0; x < width; ++x) band.at(x, 40) = 14;
    put_image(band, static_cast<int>(cars.obstacle_x), 41, car_image(red_body));
    put_image(band, static_cast<int>(cars.red_x), 31, car_image(red_body));
    if (cars.green_out == 0) put_image(band, static_cast<int>(cars.green_x), 31, car_image(green_body));
    if (cars.lane == 1) put_image(band, static_cast<int>(cars.blue_x), 31, car_image(blue_body));
    if (cars.lane == 2) put_image(band, static_cast<int>(cars.blue_x), 43, car_image(blue_body));
    return band;
}

std::array<std::string, 4> RaceModel::standings() const {
    const auto row = [](const char* name, float completed) {
        return std::string(name) + " " + std::to_string(static_cast<int>(completed) + 1) + " / 3";
    };
    const bool winning = cars.blue_x < cars.red_x && cars.blue_x < cars.green_x && laps.blue >= laps.red &&
                         laps.blue >= laps.green;
    // Column 16 of the losing row must read as an empty cell.
    return {row("Red car:", laps.red), row("Green car:", laps.green), row("Blue car:", laps.blue),
            winning ? "You are winning!" : "You are losing. "};
}

std::string key_text(KeyPress key) {
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

KeyPress key(char character) { return platform::key_for_character(character); }

// ---- The race as the screen shows it ------------------------------------------------------

namespace {

constexpr int upper_lane_y = 31;
constexpr int lower_lane_y = 43;
constexpr int obstacle_y = 41;
constexpr int body_row = 2;  // the first row of a car picture whose body reaches its left edge
constexpr std::uint8_t road_colour = 8;

}  // namespace

std::optional<int> car_x(const Picture& band, int car_y, std::uint8_t body) {
    const int y = car_y + body_row;
    for (int x = 0; x < band.width; ++x)
        if (band.pixels[static_cast<std::size_t>((y - band.top) * band.width + x)] == (body ^ road_colour))
            return x - 1;
    return std::nullopt;
}

std::optional<BlueCarSeen> blue_car_seen(const Picture& band) {
    if (const auto x = car_x(band, upper_lane_y, blue_body)) return BlueCarSeen{*x, 1};
    if (const auto x = car_x(band, lower_lane_y, blue_body)) return BlueCarSeen{*x, 2};
    return std::nullopt;
}

std::optional<int> red_car_x(const Picture& band) { return car_x(band, upper_lane_y, red_body); }

// The obstacle's third row is the blue car's first in lane 2, which is blank.
std::optional<int> obstacle_x(const Picture& band) { return car_x(band, obstacle_y, red_body); }

int lap_shown(const std::string& row) {
    const auto slash = row.find(" / ");
    const auto colon = row.find(": ");
    if (slash == std::string::npos || colon == std::string::npos || colon > slash) return 0;
    return std::stoi(row.substr(colon + 2, slash - colon - 2));
}

// ---- A headless game ----------------------------------------------------------------------

// A freshly started program's generator at its start value, and its reset
// handed to the runtime, as the game's executable does. The game's other
// records stay as the test set them.
Game::Game(LocalDateTime start) : start_time(start), machine(start), runtime(machine) {
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset_records);
}

void Game::run(const std::function<void()>& on_entry) {
    reset_program_state();  // as a freshly started program has it
    reset_random_state();
    platform::run_game(runtime, [&] {
        ++entries;
        if (on_entry) on_entry();
        start_game();
    });
}

int Game::start_second_of_day() const {
    return start_time.hour * 3600 + start_time.minute * 60 + start_time.second;
}

Outcome PassTest::observed() const {
    if (!race_went_on && menu_message == "You hit a car!") return Outcome::hit_car;
    if (!race_went_on && menu_message == "You hit a tree!") return Outcome::hit_tree;
    if (beeped && race_went_on) return Outcome::knocked_out;
    if (!beeped && race_went_on) return Outcome::none;
    return Outcome::none;  // the race ended otherwise (finished, or the test stopped)
}

// ---- The race driver ------------------------------------------------------------------------

RaceDriver::RaceDriver(Game& game, Policy policy) : game_(game), policy_(std::move(policy)) {}

void RaceDriver::run() {
    game_.machine.on_wait([this](platform::HeadlessMachine&) { on_wait(); });
    game_.run([this] { on_entry(); });
    game_.machine.on_wait({});
}

void RaceDriver::fail(const std::string& what) {
    std::ostringstream out;
    out << "pass " << passes << ": " << what;
    failures.push_back(out.str());
    // Stop checking; the menu still gets its answer so the program ends.
    if (phase_ != Phase::done) phase_ = Phase::menu;
}

void RaceDriver::on_entry() {
    if (game_.entries > 1) {
        fail("the game started again");
        return;
    }
    // What start_game does before the race, to the random generator.
    model_ = RaceModel{};
    const LocalDateTime now = game_.machine.local_now();
    const int start_second = game_.start_second_of_day();
    const float seconds = model_seconds(start_second, game_.machine.now());
    painted_scenery(model_scenery(now.month, now.hour), seconds, model_.random);
    model_.start(seconds);
    phase_ = Phase::racing;
    seen_tones_ = game_.machine.tones().size();
}

void RaceDriver::on_wait() {
    if (phase_ == Phase::done) return;
    const auto& tones = game_.machine.tones();
    while (seen_tones_ < tones.size()) {
        const bool hum = tones[seen_tones_++].frequency == hum_frequency;
        if (phase_ == Phase::menu) continue;  // a failure stopped the checks
        if (hum) {
            on_hum();
        } else {
            on_beep();
        }
    }
    if (phase_ == Phase::racing && pass_begun_ && !pass_moved_ && random_state != model_.random.state)
        finish_pass(true);
    if (phase_ == Phase::racing && pass_moved_ && !key_read_) {
        // The pass has moved and nothing is waiting: the game is in this pass's
        // read_key, which takes a key pressed now.
        key_read_ = true;
        const std::optional<KeyPress> pressed = policy_(model_, passes);
        if (pressed) {
            game_.machine.script_key(game_.machine.now(), *pressed);
            model_.read(key_text(*pressed));
        } else {
            model_.read("");
        }
    }
    check_screen();
}

void RaceDriver::on_hum() {
    if (phase_ != Phase::racing) {
        fail("a hum after the race ended");
        return;
    }
    // The previous pass ran through without a wait (a key was waiting, or the
    // sound was not yet ahead): the game has moved on since, so only the model
    // follows it here; the pass seen at this wait is checked against the game.
    if (pass_begun_ && !pass_moved_) finish_pass(false);
    if (phase_ != Phase::racing) {
        fail("the race went on after it should have returned");
        return;
    }
    if (pass_moved_ && !key_read_) {
        model_.read("");
        key_read_ = true;
    }
    if (pass_begun_) {
        standings_ = model_.standings();
        standings_pass_ = passes;
        have_standings_ = true;
        standings_unchecked_ = true;
        tests.back().race_went_on = true;
    }
    if (expect_beep_) fail("no beep at a crash or knock-out");

    ++passes;
    PassTest test;
    test.pass = passes;
    test.cars = model_.cars;
    test.expected = model_.crash_tests();
    tests.push_back(test);
    pass_begun_ = true;
    pass_moved_ = false;
    key_read_ = false;
    expect_beep_ = test.expected != Outcome::none;
    if (test.expected == Outcome::hit_car || test.expected == Outcome::hit_tree) phase_ = Phase::crashing;
}

void RaceDriver::on_beep() {
    if (!expect_beep_) {
        fail("a beep where no crash or knock-out was due");
        return;
    }
    expect_beep_ = false;
    tests.back().beeped = true;
    if (phase_ == Phase::crashing) phase_ = Phase::menu;
}

void RaceDriver::finish_pass(bool check_game) {
    if (expect_beep_) {
        fail("a knock-out went on without a beep");
        return;
    }
    const float seconds = model_seconds(game_.start_second_of_day(), game_.machine.now());
    const bool going_on = model_.move(seconds);
    pass_moved_ = true;
    if (!check_game) {
        if (!going_on) fail("the race went on after it should have returned");
        return;
    }
    if (random_state != model_.random.state) {
        fail("random state " + std::to_string(random_state) + ", expected " + std::to_string(model_.random.state));
        return;
    }
    if (lap_counts.red != model_.laps.red || lap_counts.blue != model_.laps.blue ||
        lap_counts.green != model_.laps.green) {
        fail("lap counts differ from the model's");
        return;
    }
    if (!going_on) {
        phase_ = Phase::finished;
        final_laps = {lap_counts.red, lap_counts.blue, lap_counts.green};
        return;
    }
    band_ = model_.road_band();
    have_band_ = true;
    band_unchecked_ = true;
}

void RaceDriver::check_screen() {
    const Screen& screen = game_.runtime.screen();
    const bool menu_shown = screen.graphics() && text_at(screen, 2, 1, 10) == "Race again";
    if (phase_ == Phase::done || !screen.graphics()) return;
    // Each new picture is checked once, and again when the race ends.
    const bool last_look = phase_ != Phase::racing;
    if (!menu_shown) {
        if (have_band_ && band_unchecked_) shown.push_back({screen_rows(screen, road_top, road_bottom), {}});
        if (have_band_ && (band_unchecked_ || last_look)) {
            band_unchecked_ = false;
            const std::string diff = first_difference(band_, screen_rows(screen, road_top, road_bottom));
            if (!diff.empty()) fail("road band: " + diff);
        }
        if (have_standings_ && (standings_unchecked_ || last_look)) {
            standings_unchecked_ = false;
            for (std::size_t i = 0; i < standings_rows.size(); ++i) {
                const std::string row =
                    text_at(screen, standings_rows[i], 1, static_cast<int>(standings_[i].size()));
                if (row != standings_[i]) fail("row " + std::to_string(standings_rows[i]) + " reads \"" + row +
                                               "\", expected \"" + standings_[i] + "\"");
                // Every pass but a finishing one is drawn, so pass n is shown[n - 1].
                if (standings_pass_ >= 1 && static_cast<std::size_t>(standings_pass_) <= shown.size())
                    shown[static_cast<std::size_t>(standings_pass_) - 1].rows[i] = row_text(screen, standings_rows[i]);
            }
        }
    }
    if (phase_ == Phase::finished) {
        // The banner is held before the menu opens.
        banner = row_text(screen, banner_row);
        final_band = screen_rows(screen, road_top, road_bottom);
        for (std::size_t i = 0; i < standings_rows.size(); ++i)
            final_standings[i] = row_text(screen, standings_rows[i]);
        phase_ = Phase::menu;
        return;
    }
    if (phase_ == Phase::menu && menu_shown) {
        if (expect_beep_) fail("the race crashed without a beep");
        reached_menu = true;
        menu_screen = screen_rows(screen, 0, screen.height() - 1);
        menu_message = row_text(screen, 1);
        menu_message.erase(menu_message.find_last_not_of(' ') + 1);
        if (!tests.empty() && !tests.back().race_went_on) tests.back().menu_message = menu_message;
        game_.machine.script_key(game_.machine.now(), key('6'));
        game_.machine.script_key(game_.machine.now(), key('5'));
        phase_ = Phase::done;
    }
}

}  // namespace racer_test
