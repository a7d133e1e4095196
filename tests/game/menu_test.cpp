// The end-of-race menu: its screen for each reason, its keys in order, the
// restart and the end, and the cursor as a presenter sees it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "game/game.h"
#include "platform/runtime/font.h"
#include "platform/runtime/operations.h"
#include "tests/game/game_test_support.h"
#include "tests/support/runtime_inspector.h"

namespace racer_test {
namespace {

constexpr std::int64_t second = microseconds_per_second;
constexpr const char* race_again = "Race again";
constexpr const char* yes_no = "     Yes           No";
constexpr const char* confirm = "Press 5 to confirm selection.";
constexpr const char* prompt = "Press any key to continue";
constexpr int cursor_y = 17;

// Prints `text` into `picture` from `column` of `row` as the text grid does:
// glyph pixels 15, the rest of each cell 0.
void print_into(Picture& picture, int row, int column, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& g = platform::glyph(static_cast<std::uint8_t>(text[i]));
        const int x0 = cell_pixels * (column - 1 + static_cast<int>(i));
        for (int y = 0; y < cell_pixels; ++y)
            for (int x = 0; x < cell_pixels; ++x)
                picture.at(x0 + x, cell_pixels * (row - 1) + y) = (g[y] & (0x80 >> x)) ? 15 : 0;
    }
}

// The menu between two passes' cursor puts: only its four rows on black.
Picture menu_picture(std::string_view message) {
    Picture picture = black_screen();
    print_into(picture, 1, 1, message);
    print_into(picture, 2, 1, race_again);
    print_into(picture, 3, 1, yes_no);
    print_into(picture, 4, 1, confirm);
    return picture;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// ---- The menu's screen for each reason -----------------------------------------

struct ReasonCase {
    const char* name;
    Policy policy;
    const char* message;
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class MenuScreen : public testing::TestWithParam<ReasonCase> {};

TEST_P(MenuScreen, ShowsOnlyTheReasonAndTheChoice) {
    const ReasonCase& c = GetParam();
    Game game(june_noon);
    RaceDriver driver(game, c.policy);
    driver.run();
    for (const auto& f : driver.failures) ADD_FAILURE() << f;
    ASSERT_TRUE(driver.reached_menu);
    // The race, its standings and any banner are gone; nothing but the rows.
    EXPECT_EQ(first_difference(menu_picture(c.message), driver.menu_screen), "");
    // No ends the program through the prompt on row 25.
    const Screen& screen = screen_of(game.runtime);
    EXPECT_EQ(trimmed(row_text(screen, 25)), prompt);
    EXPECT_EQ(game.entries, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuScreen,
    testing::Values(
        ReasonCase{"hit_tree",
                   [](const RaceCars&, int pass) { return pass == 1 ? std::optional(key('2')) : std::nullopt; },
                   "You hit a tree!"},
        ReasonCase{"hit_car_the_obstacle", [](const RaceCars&, int) { return std::optional<KeyPress>(); },
                   "You hit a car!"},
        ReasonCase{"finished",
                   [](const RaceCars&, int pass) { return pass == 1 ? std::optional(key('6')) : std::nullopt; },
                   ""}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// A reason other than finished, hit_car and hit_tree shows no message: row 1
// stays black while the menu offers its choice.
class MenuOtherReason : public testing::TestWithParam<float> {};

TEST_P(MenuOtherReason, ShowsNoMessage) {
    Game game(june_noon);
    const Screen& screen = screen_of(game.runtime);
    Picture first_pass;  // the whole screen at the menu's first read_key
    game.machine.on_wait([&](platform::HeadlessMachine& machine) {
        if (!first_pass.pixels.empty() || text_at(screen, 2, 1, 10) != race_again) return;
        first_pass = screen_rows(screen, 0, screen.height() - 1);
        machine.script_text(machine.now(), "65");
    });
    platform::run_game(game.runtime, [&] {
        platform::set_graphics_mode(platform::graphics_mode_number);
        sprite_set.blue_car = expected_store(car_image(blue_body));
        // Something on row 1 for the menu to clear.
        platform::print_text("Red wins!");
        end_of_race_menu(GetParam());
    });
    game.machine.on_wait({});
    ASSERT_FALSE(first_pass.pixels.empty()) << "the menu never showed";
    EXPECT_EQ(first_difference(menu_picture(""), first_pass), "");
    EXPECT_TRUE(game.machine.error_reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuOtherReason, testing::Values(3.0f, -1.0f, 0.5f, 1.5f, 255.0f));

// ---- Keys, restart and end ---------------------------------------------------------

// A game whose first race ends in the trees at once; `menu_keys` wait behind
// the "2" and are read by the menu. A restarted game ends the same way and
// answers No.
struct MenuRun {
    explicit MenuRun(std::string_view menu_keys, LocalDateTime start = june_noon) : game(start) {
        game.machine.script_text(0, std::string("2") + std::string(menu_keys));
    }
    void run() {
        game.run([this] {
            if (game.entries > 1) game.machine.script_text(game.machine.now(), "265");
        });
    }
    Game game;
};

struct MenuKeysCase {
    const char* name;
    const char* keys;
    int starts;  // 2: the program started again; 1: it ended
};

void PrintTo(const MenuKeysCase& c, std::ostream* out) { *out << c.name; }

class MenuKeys : public testing::TestWithParam<MenuKeysCase> {};

TEST_P(MenuKeys, OneKeyAPassInTheOrderPressed) {
    const MenuKeysCase& c = GetParam();
    MenuRun run(c.keys);
    run.run();
    EXPECT_EQ(run.game.entries, c.starts);
    EXPECT_TRUE(run.game.machine.error_reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuKeys,
                         testing::Values(MenuKeysCase{"five_at_once_restarts", "5", 2},
                                         MenuKeysCase{"no_then_five_ends", "65", 1},
                                         MenuKeysCase{"no_yes_five_restarts", "645", 2},
                                         MenuKeysCase{"yes_no_five_ends", "465", 1},
                                         MenuKeysCase{"yes_on_yes_then_five_restarts", "445", 2},
                                         MenuKeysCase{"no_on_no_then_five_ends", "665", 1},
                                         MenuKeysCase{"other_keys_are_ignored", "x08265", 1}),
                         [](const testing::TestParamInfo<MenuKeysCase>& info) { return info.param.name; });

TEST(MenuEnd, TheConfirmingFiveDoesNotAnswerThePrompt) {
    // "6", "5" ends; "x" is already waiting then and is discarded, so only the
    // key pressed at 100 s ends the program.
    MenuRun run("65x");
    run.game.machine.script_text(100 * second, "y");
    run.run();
    EXPECT_EQ(run.game.entries, 1);
    EXPECT_EQ(run.game.machine.now(), 100 * second);
    const Screen& screen = screen_of(run.game.runtime);
    EXPECT_EQ(text_at(screen, 25, 1, 25), prompt);
    for (int column = 26; column <= platform::text_columns; ++column) EXPECT_TRUE(cell_is(screen, 25, column, 0));
    // The menu itself is still there above the prompt.
    EXPECT_EQ(trimmed(row_text(screen, 1)), "You hit a tree!");
    EXPECT_EQ(trimmed(row_text(screen, 2)), race_again);
}

TEST(MenuRestart, KeysPressedAfterTheFiveGoToTheNewRace) {
    // The second "2" waits through the restart; the new race reads it in its
    // first pass and ends in the trees, so the second menu says so.
    Game game(june_noon);
    game.machine.script_text(0, "252");
    game.run([&game] {
        if (game.entries == 2) game.machine.script_text(game.machine.now(), "65");
    });
    EXPECT_EQ(game.entries, 2);
    EXPECT_EQ(trimmed(row_text(screen_of(game.runtime), 1)), "You hit a tree!");
}

TEST(MenuRestart, RaceAgainAfterLapsStartsEveryCarAtLapOne) {
    // The first race is run to its end with the blue car standing, so the red
    // and green cars count their laps; "Race again" must start the next race
    // with every count back at 0, which its first standings show as lap 1.
    Game game(june_noon);
    const Screen& screen = screen_of(game.runtime);
    game.machine.script_text(0, "6");
    std::array<std::string, 3> last_rows;  // rows 15 to 17 as the first race last printed them
    std::array<std::string, 3> new_rows;   // and as the new race first printed them
    LapCounts laps_at_restart{-1, -1, -1};
    bool answered = false, ended = false;
    const auto rows = [&screen] {
        return std::array<std::string, 3>{text_at(screen, 15, 1, 14), text_at(screen, 16, 1, 16),
                                          text_at(screen, 17, 1, 15)};
    };
    game.machine.on_wait([&](platform::HeadlessMachine& machine) {
        if (!screen.graphics()) return;
        const bool menu = text_at(screen, 2, 1, 10) == race_again;
        if (game.entries == 1 && !menu && text_at(screen, 15, 1, 8) == "Red car:") last_rows = rows();
        if (game.entries == 1 && menu && !answered) {
            machine.script_text(machine.now(), "5");
            answered = true;
        }
        if (game.entries == 2 && !menu && new_rows[0].empty() && text_at(screen, 15, 1, 8) == "Red car:") {
            new_rows = rows();
            laps_at_restart = lap_counts;
            machine.script_text(machine.now(), "2");  // into the trees next pass
        }
        if (game.entries == 2 && menu && !ended) {
            machine.script_text(machine.now(), "65");
            ended = true;
        }
    });
    game.run();
    game.machine.on_wait({});
    ASSERT_EQ(game.entries, 2);
    // The first race counted laps: one car is on its third when it ends.
    EXPECT_TRUE(last_rows[0] == "Red car: 3 / 3" || last_rows[1] == "Green car: 3 / 3")
        << last_rows[0] << " / " << last_rows[1];
    EXPECT_EQ(last_rows[2], "Blue car: 1 / 3");
    const std::array<std::string, 3> first_lap = {"Red car: 1 / 3", "Green car: 1 / 3", "Blue car: 1 / 3"};
    EXPECT_EQ(new_rows, first_lap);
    EXPECT_EQ(laps_at_restart.red, 0);
    EXPECT_EQ(laps_at_restart.green, 0);
    EXPECT_EQ(laps_at_restart.blue, 0);
    EXPECT_EQ(trimmed(row_text(screen, 1)), "You hit a tree!");
}

// ---- The cursor as a presenter sees it ------------------------------------------------

enum class RowThree { not_yet, bare, cursor_on_yes, cursor_on_no, broken };

// Classifies text row 3 of a presented picture against the menu's text.
RowThree classify_row_three(const platform::Picture& shown, const Picture& bare, const Picture& on_yes,
                            const Picture& on_no) {
    // Only a picture whose row 2 already reads "Race again" shows the menu.
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < platform::screen_width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * platform::screen_width + x);
            if (shown.indexes[i] != bare.pixels[i]) return RowThree::not_yet;
        }
    bool equal_bare = true, equal_yes = true, equal_no = true, black = true;
    for (int y = 16; y < 24; ++y) {
        for (int x = 0; x < platform::screen_width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * platform::screen_width + x);
            const std::uint8_t p = shown.indexes[i];
            equal_bare = equal_bare && p == bare.pixels[i];
            equal_yes = equal_yes && p == on_yes.pixels[i];
            equal_no = equal_no && p == on_no.pixels[i];
            black = black && p == 0;
        }
    }
    if (equal_bare) return RowThree::bare;
    if (equal_yes) return RowThree::cursor_on_yes;
    if (equal_no) return RowThree::cursor_on_no;
    if (black) return RowThree::not_yet;
    return RowThree::broken;
}

TEST(MenuThreads, OneBlueCarBesideTheChoiceInItsOwnColours) {
    // A presenter copies the picture from another thread at any moment, as the
    // window does. The menu takes its next key only once the presenter has
    // seen the cursor where the keys so far put it, so a busy machine cannot
    // make it miss a position.
    Game game(june_noon);
    game.machine.set_idle_limit(24 * 3600 * second);
    game.machine.script_text(0, "2");
    // "4" on Yes changes nothing; "6" moves to No; "6" again changes nothing.
    const std::string keys = "466465";
    const auto cursor_after = [&keys](std::size_t n) {
        RowThree at = RowThree::cursor_on_yes;
        for (std::size_t i = 0; i < n; ++i) {
            if (keys[i] == '4') at = RowThree::cursor_on_yes;
            if (keys[i] == '6') at = RowThree::cursor_on_no;
        }
        return at;
    };

    const Picture bare = menu_picture("You hit a tree!");
    Picture on_yes = bare, on_no = bare;
    put_image(on_yes, 20, cursor_y, car_image(blue_body));
    put_image(on_no, 120, cursor_y, car_image(blue_body));

    std::atomic<int> seen_on_yes{0}, seen_on_no{0};
    const auto sightings = [&](RowThree at) { return (at == RowThree::cursor_on_yes ? seen_on_yes : seen_on_no).load(); };
    constexpr int patience = 1'000'000;  // menu passes to wait for a sighting
    std::size_t pressed = 0;
    int baseline = 0, waited = 0, gave_up = 0;
    const Screen& screen = screen_of(game.runtime);
    game.machine.on_wait([&](platform::HeadlessMachine& machine) {
        if (pressed == keys.size() || text_at(screen, 2, 1, 10) != race_again) return;
        if (sightings(cursor_after(pressed)) >= baseline + 2 || ++waited > patience) {
            if (waited > patience) ++gave_up;
            machine.script_key(machine.now(), key(keys[pressed++]));
            waited = 0;
            baseline = sightings(cursor_after(pressed));
        }
    });

    std::atomic<bool> over{false};
    std::thread game_thread([&] {
        game.run();
        over = true;
    });
    std::vector<RowThree> seen;  // each change of what row 3 shows
    int broken = 0;
    platform::Picture shown;
    platform::Picture shown_on_yes;
    while (!over.load()) {
        game.runtime.copy_picture(shown);
        if (shown.width != platform::screen_width || shown.height != platform::screen_height) continue;
        const RowThree now = classify_row_three(shown, bare, on_yes, on_no);
        if (now == RowThree::broken) ++broken;
        if (now != RowThree::cursor_on_yes && now != RowThree::cursor_on_no) continue;
        if (now == RowThree::cursor_on_yes) shown_on_yes = shown;
        ++(now == RowThree::cursor_on_yes ? seen_on_yes : seen_on_no);
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    game_thread.join();
    EXPECT_EQ(game.entries, 1);
    EXPECT_EQ(pressed, keys.size());
    EXPECT_EQ(gave_up, 0);
    EXPECT_EQ(broken, 0) << "a picture showed row 3 with a second or a miscoloured cursor";
    const std::vector<RowThree> expected = {RowThree::cursor_on_yes, RowThree::cursor_on_no, RowThree::cursor_on_yes,
                                            RowThree::cursor_on_no};
    EXPECT_EQ(seen, expected);
    // The car lands on black cells, so it shows its own colours: body 1, wheels 7.
    ASSERT_EQ(shown_on_yes.width, platform::screen_width);
    const auto at = [&](int x, int y) { return shown_on_yes.indexes[static_cast<std::size_t>(y * shown_on_yes.width + x)]; };
    EXPECT_EQ(at(22, cursor_y + 1), 1);
    EXPECT_EQ(at(22, cursor_y + 4), 7);
}

}  // namespace
}  // namespace racer_test
