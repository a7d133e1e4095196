// A flood of key presses during a race and during the menu, on the game
// itself: the keyboard buffer stays bounded and the game plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "game/game.h"
#include "game/race.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/key_buffer.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/runtime.h"
#include "random/random.h"
#include "tests/support/runtime_inspector.h"

namespace platform {
namespace key_flood {

constexpr int flood_presses = 1000;
constexpr std::int64_t flood_span = microseconds_per_second;  // all of them within one second
constexpr std::int64_t answer_delay = microseconds_per_second / 2;
// A point on the road's left edge, away from every car:
// the road's colour while the race draws it, black once the menu has
// cleared the screen.
constexpr int road_probe_x = 0;
constexpr int road_probe_y = 45;
constexpr LocalDateTime winter_noon{2026, 1, 15, 12, 0, 0};

// Keys that neither steer the car off the road nor confirm the menu.
const std::vector<KeyPress> race_flood_keys = {key_for_character('4'), key_for_character('6'),
                                               key_for_character('5'), key_for_character('x'),
                                               extended_key(scan_left), extended_key(scan_right)};
const std::vector<KeyPress> menu_flood_keys = {key_for_character('4'), key_for_character('6'),
                                               key_for_character('8'), key_for_character('2'),
                                               key_for_character('x'), extended_key(scan_up),
                                               extended_key(scan_down)};

// The headless machine, also noting after every wait how many presses the
// keyboard buffer holds. It looks with the runtime's lock released, as a real
// wait releases it too.
class WatchedMachine : public HeadlessMachine {
public:
    using HeadlessMachine::HeadlessMachine;
    void wait(std::int64_t deadline) override {
        HeadlessMachine::wait(deadline);
        most_waiting = std::max(most_waiting, waiting_keys_of(current_runtime()));
    }
    std::size_t most_waiting = 0;
};

enum class FloodDuring { race, menu };

struct FloodCase {
    const char* name;
    FloodDuring during;
    int burst;  // presses arriving at the same moment; the bursts spread evenly over the second
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class KeyFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(KeyFlood, BufferStaysBoundedAndPlayGoesOn) {
    const FloodCase& c = GetParam();
    WatchedMachine machine(winter_noon);
    machine.set_idle_limit(600 * microseconds_per_second);
    Runtime runtime(machine);
    reset_program_state();
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset);

    bool race_seen = false, menu_seen = false;
    std::int64_t flood_end = 0, menu_at = 0, end_key_at = 0;
    const auto flood = [&](HeadlessMachine& m, const std::vector<KeyPress>& keys) {
        const std::int64_t start = m.now() + 1;
        const std::int64_t gap = flood_span * c.burst / flood_presses;
        for (int i = 0; i < flood_presses; ++i)
            m.script_key(start + (i / c.burst) * gap, keys[static_cast<std::size_t>(i) % keys.size()]);
        flood_end = start + flood_span;
    };
    machine.on_wait([&](HeadlessMachine& m) {
        const Screen& s = screen_of(runtime);
        if (!s.graphics()) return;
        const int probe = s.pixel(road_probe_x, road_probe_y);
        if (!race_seen && probe == race::road_colour) {
            race_seen = true;
            if (c.during == FloodDuring::race) flood(m, race_flood_keys);
        }
        if (race_seen && !menu_seen && probe == 0) {
            menu_seen = true;
            menu_at = m.now();
            if (c.during == FloodDuring::menu) flood(m, menu_flood_keys);
            // Then No, confirm, and a key for the closing prompt.
            const std::int64_t answer_at = std::max(m.now(), flood_end) + answer_delay;
            m.script_text(answer_at, "65");
            end_key_at = answer_at + answer_delay;
            m.script_text(end_key_at, "x");
        }
    });

    run_game(runtime, start_game);

    EXPECT_TRUE(race_seen);
    ASSERT_TRUE(menu_seen) << "the race never ended";
    if (c.during == FloodDuring::race) {
        EXPECT_GT(menu_at, flood_end) << "the flood outlasted the race";
    }
    // Ended by the menu's No and the prompt's key, not by the idle limit.
    EXPECT_EQ(machine.now(), end_key_at);
    EXPECT_TRUE(machine.error_reports().empty());
    EXPECT_LE(machine.most_waiting, key_buffer_capacity);
    // Presses came faster than the game took them: the buffer filled and dropped the rest.
    if (c.during == FloodDuring::race || c.burst > static_cast<int>(key_buffer_capacity)) {
        EXPECT_EQ(machine.most_waiting, key_buffer_capacity);
    }
}

INSTANTIATE_TEST_SUITE_P(Game, KeyFlood,
                         testing::Values(FloodCase{"RaceOneEveryMillisecond", FloodDuring::race, 1},
                                         FloodCase{"RaceTenBursts", FloodDuring::race, 100},
                                         FloodCase{"MenuOneEveryMillisecond", FloodDuring::menu, 1},
                                         FloodCase{"MenuTenBursts", FloodDuring::menu, 100}),
                         [](const testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

}  // namespace key_flood
}  // namespace platform
