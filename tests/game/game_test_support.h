// What the game tests share: reading text back from the screen's pixels, the
// four pictures as the player should see them, an independent model of the
// random generator and of the race, and a driver that plays a whole game on
// the headless runtime, checking every race pass against the model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "tests/support/screen_cells.h"

namespace racer_test {

using platform::KeyPress;
using platform::LocalDateTime;
using platform::Screen;

inline constexpr std::int64_t microseconds_per_second = 1'000'000;

// ---- Text read back from pixels -------------------------------------------

// A cell that is not a character in white on black (scenery, a sprite).
inline constexpr char not_text = '\x7f';

// The character whose glyph the cell shows in colours 15 on 0, or not_text. A
// cell of colour 0 only reads as a space.
char cell_character(const Screen& screen, int row, int column);
// `count` cells of a text row from `column` (both from 1).
std::string text_at(const Screen& screen, int row, int column, int count);
// The whole row, 40 cells.
std::string row_text(const Screen& screen, int row);

// ---- The pictures ------------------------------------------------------------

inline constexpr int image_width = 10;
inline constexpr int image_height = 5;
using Image = std::array<std::array<std::uint8_t, image_width>, image_height>;

inline constexpr std::uint8_t red_body = 4;
inline constexpr std::uint8_t green_body = 2;
inline constexpr std::uint8_t blue_body = 1;

// The tree drawn 5 x 5 and captured 10 x 5 (right half colour 0).
Image tree_image();
// A car in its body colour with light-grey wheels.
Image car_image(std::uint8_t body);
// The sprite store a capture of `image` must leave: width x 8, height, then the
// colours byte by byte, the rest of the 51 words zero.
platform::SpriteStore expected_store(const Image& image);

// A picture of `width` x rows colour indexes, row by row.
struct Picture {
    int width = 0;
    int top = 0;  // screen row of the first picture row
    std::vector<std::uint8_t> pixels;
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>((y - top) * width + x)]; }
};
// Combines `image` into the picture at (x, y) by exclusive-or, as the game's puts do.
void put_image(Picture& picture, int x, int y, const Image& image);
// The screen rows `top` to `bottom` as a Picture.
Picture screen_rows(const Screen& screen, int top, int bottom);
// Where two pictures first differ, as text, or empty when they are equal.
std::string first_difference(const Picture& expected, const Picture& actual);

// ---- The random generator and tick clock, written again for the tests ------

struct ModelRandom {
    std::uint32_t state = 327'680;
    float unit();
    void seed(double value);
    // floor of (unit() x scale + offset) formed exactly, rounded once to a float.
    float integer_part(float scale, float offset);
};

// The tick clock's reading for a machine started at `start_second_of_day` when
// the driven clock reads `now_microseconds`.
float model_seconds(int start_second_of_day, std::int64_t now_microseconds);

enum class Scenery { summer_day, summer_night, winter };
Scenery model_scenery(int month, int hour);

// ---- The sceneries, painted again from their rules ---------------------------

// A whole black screen as a Picture.
Picture black_screen();
// The summer night's 50 stars, in order, for the clock reading `seconds`;
// `random` draws them and is left as the painter leaves the generator.
std::vector<std::pair<int, int>> model_stars(float seconds, ModelRandom& random);
// The whole screen as `scenery`'s painter leaves a black one, drawing from
// `random` (left as the painter leaves the generator) with the clock at `seconds`.
Picture painted_scenery(Scenery scenery, float seconds, ModelRandom& random);
// Rows `top` to `bottom` of a whole-screen picture.
Picture picture_rows(const Picture& picture, int top, int bottom);

// ---- The race, written again from its rules ---------------------------------

struct RaceCars {
    float red_x = 299;
    float blue_x = 299;
    float green_x = 309;
    float lane = 2;
    float moving = 1;
    float obstacle_x = 0;
    float green_out = 0;
};

struct Laps {
    float red = 0;
    float blue = 0;
    float green = 0;
};

enum class Outcome { none, knocked_out, hit_car, hit_tree };
const char* outcome_name(Outcome outcome);

class RaceModel {
public:
    // The race's start steps, reseeding with `seconds`.
    void start(float seconds);
    // A pass's crash and knock-out tests; a knock-out takes the green car out.
    Outcome crash_tests();
    // A pass's reseed, movement and laps; false when the race returns.
    bool move(float seconds);
    // A pass's key: "8", "2", "4" or "6" act, anything else does nothing.
    void read(std::string_view key);

    // The road band, rows 30 to 50, as this pass draws it.
    Picture road_band() const;
    // The standings rows 15, 16, 17 and 19 as printed in this pass.
    std::array<std::string, 4> standings() const;

    RaceCars cars;
    Laps laps;
    ModelRandom random;
};

inline constexpr int road_top = 30;
inline constexpr int road_bottom = 50;
inline constexpr std::array<int, 4> standings_rows = {15, 16, 17, 19};
inline constexpr int banner_row = 20;

// ---- The race as the screen shows it --------------------------------------------

// A car's x as a road band (rows road_top to road_bottom) shows it: one left
// of the first pixel of `body` (its body colour over the grey road) in the
// third row of a picture put at `car_y`, or nothing when no such pixel is there.
std::optional<int> car_x(const Picture& band, int car_y, std::uint8_t body);
// The blue car in whichever lane the band shows it, with its lane (1 or 2).
struct BlueCarSeen {
    int x = 0;
    int lane = 0;
};
std::optional<BlueCarSeen> blue_car_seen(const Picture& band);
std::optional<int> red_car_x(const Picture& band);
std::optional<int> obstacle_x(const Picture& band);
// The lap a standings row shows ("Blue car: 2 / 3" is 2), or 0 when it shows none.
int lap_shown(const std::string& row);

// The text of a key press as read_key gives it.
std::string key_text(KeyPress key);
KeyPress key(char character);

// ---- A headless game ----------------------------------------------------------

// A fresh program on a headless machine whose clock starts at `start`.
struct Game {
    explicit Game(LocalDateTime start);
    // Runs the program from its start until it ends; `on_entry` runs at every
    // entry of the game's top (the first start and every restart).
    void run(const std::function<void()>& on_entry = {});
    int start_second_of_day() const;

    LocalDateTime start_time;
    platform::HeadlessMachine machine;
    platform::Runtime runtime;
    int entries = 0;
};

// One pass's crash and knock-out tests as the driver saw them: the cars as the
// tests found them, and what the game did.
struct PassTest {
    int pass = 0;
    RaceCars cars;
    Outcome expected = Outcome::none;  // by the model's rules
    bool beeped = false;
    bool race_went_on = false;         // a later pass began
    std::string menu_message;          // row 1 of the menu when this pass ended the race
    // What the game did, read from its tones and its screen alone.
    Outcome observed() const;
};

// Chooses the key the blue car's driver presses in this pass, or none.
using Policy = std::function<std::optional<KeyPress>(const RaceModel& race, int pass)>;

// Plays one game, checking every race pass against RaceModel: the random state,
// the lap counts, the road band pixel for pixel and the standings text. Keys
// come from `policy`, one at most in each pass; at the menu the driver answers
// No ("6", "5") so the program ends.
class RaceDriver {
public:
    RaceDriver(Game& game, Policy policy);
    void run();

    // What the screen showed of one drawn pass: its road band, and the
    // standings rows 15, 16, 17 and 19 (40 cells each) as it printed them.
    struct ShownPass {
        Picture band;
        std::array<std::string, 4> rows;
    };

    std::vector<PassTest> tests;     // every pass's tests, in order
    std::vector<ShownPass> shown;    // every drawn pass, in order
    std::string banner;              // row 20 while the banner is held, if any
    std::string menu_message;        // row 1 of the menu
    Picture menu_screen;             // the whole screen as the menu first shows it
    Laps final_laps;                 // the game's lap counts when the race returned
    Picture final_band;              // the road band while the banner is held
    std::array<std::string, 4> final_standings;
    int passes = 0;
    bool reached_menu = false;
    std::vector<std::string> failures;

private:
    enum class Phase { racing, crashing, finished, menu, done };
    void on_entry();
    void on_wait();
    void on_hum();
    void on_beep();
    // Moves the model one pass; `check_game`: the game has just made that same
    // pass, so its random state and laps must match the model's.
    void finish_pass(bool check_game);
    void check_screen();
    void fail(const std::string& what);

    Game& game_;
    Policy policy_;
    RaceModel model_;
    Phase phase_ = Phase::done;
    std::size_t seen_tones_ = 0;
    bool pass_begun_ = false;
    bool pass_moved_ = false;
    bool key_read_ = false;
    bool expect_beep_ = false;
    bool have_band_ = false;
    bool have_standings_ = false;
    bool band_unchecked_ = false;
    bool standings_unchecked_ = false;
    Picture band_;
    std::array<std::string, 4> standings_;
    int standings_pass_ = 0;  // the pass whose standings standings_ holds
};

}  // namespace racer_test
