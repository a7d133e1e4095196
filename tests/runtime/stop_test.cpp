// Closing the window and Ctrl+Break (both the runtime's request_stop) end the
// game from every kind of wait it can be in: room for a tone, the beep's
// pause, the rest in read_key, the end prompt, Pause and the error box. And
// the key that ends a pause is not stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/operations.h"
#include "platform/runtime/runtime.h"
#include "tests/support/runtime_inspector.h"

namespace platform {
namespace {

// A key scripted this late keeps the headless machine from ending the program
// for want of keys; a program that ends before it ended by the stop.
constexpr std::int64_t far_key_at = 60 * microseconds_per_second;
// The beep's pause after its tone: a quarter second.
constexpr std::int64_t beep_pause = microseconds_per_second / 4;

// Tells a wait apart by the clock and its deadline.
using WaitTest = std::function<bool(std::int64_t now, std::int64_t deadline)>;

// The headless machine, closed by the player in the first wait that `stop_in`
// picks (or while the error box is up): the stop arrives while the game
// thread waits, with no lock of the runtime's held, as the window thread's does.
class ClosingMachine : public HeadlessMachine {
public:
    void wait(std::int64_t deadline) override {
        if (stops == 0 && stop_in && stop_in(now(), deadline)) {
            close();
            return;  // woken before the deadline, as a real wait is
        }
        HeadlessMachine::wait(deadline);
    }

    bool confirm_continue_after_error(const ErrorReport& report) override {
        if (stop_at_error_box) {
            ++stops;
            stopped_at = now();
            current_runtime().request_stop();
        }
        return HeadlessMachine::confirm_continue_after_error(report);  // answers Yes
    }

    WaitTest stop_in;
    bool stop_at_error_box = false;
    int stops = 0;
    std::int64_t stopped_at = -1;

private:
    void close() {
        ++stops;
        stopped_at = now();
        current_runtime().request_stop();
    }
};

bool any_wait(std::int64_t, std::int64_t) { return true; }

struct StopCase {
    const char* name;
    // The game's entry; it sets `after` if it gets past the call that waits.
    std::function<void(bool& after)> entry;
    WaitTest stop_in;            // empty: the stop comes with the error box
    bool paused_at_start = false;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopFromEveryWait : public testing::TestWithParam<StopCase> {};

TEST_P(StopFromEveryWait, EndsTheProgramThereAndThen) {
    const StopCase& c = GetParam();
    ClosingMachine machine;
    Runtime runtime(machine);
    machine.stop_in = c.stop_in;
    machine.stop_at_error_box = !c.stop_in;
    machine.script_key(far_key_at, key_for_character('z'));
    if (c.paused_at_start) runtime.pause();

    bool after = false;
    int entries = 0;
    run_game(runtime, [&] {
        ++entries;
        c.entry(after);
    });

    EXPECT_EQ(machine.stops, 1) << "the game never waited where the stop was meant to come";
    EXPECT_FALSE(after) << "the game went on past the wait";
    EXPECT_EQ(entries, 1) << "the stop restarted the game instead of ending it";
    EXPECT_EQ(machine.now(), machine.stopped_at) << "the clock ran on after the stop";
    EXPECT_LT(machine.now(), far_key_at);
}

const StopCase stop_cases[] = {
    {"room_for_a_tone",
     [](bool& after) {
         for (;;) play_tone(100, 1);  // the hum of a race whose passes cost nothing
         after = true;
     },
     any_wait},
    {"beep_pause",
     [](bool& after) {
         beep();
         after = true;
     },
     // The pause's wait, not the one for room for the beep's tone.
     [](std::int64_t now, std::int64_t deadline) { return deadline - now == beep_pause; }},
    {"read_key_rest",
     [](bool& after) {
         while (read_key().empty()) {
         }
         after = true;
     },
     any_wait},
    {"end_prompt",
     [](bool& after) {
         end_program();
         after = true;
     },
     [](std::int64_t, std::int64_t deadline) { return deadline == wait_forever; }},
    {"pause",
     [](bool& after) {
         clear_screen();  // the first step finds the game paused
         after = true;
     },
     any_wait, true},
    {"error_box",
     [](bool& after) {
         put_sprite(0, 0, SpriteStore{});  // an empty store: error 5
         clear_screen();                   // the box comes up before this step
         after = true;
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Stop, StopFromEveryWait, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST(Pause, TheKeyThatEndsItIsNotStored) {
    HeadlessMachine machine;
    Runtime runtime(machine);
    machine.script_key(1 * microseconds_per_second, key_for_character('4'));  // ends the pause
    machine.script_key(2 * microseconds_per_second, key_for_character('6'));
    machine.script_key(3 * microseconds_per_second, key_for_character('x'));  // answers the end prompt
    runtime.pause();

    std::vector<std::string> keys;
    std::int64_t first_key_at = -1;
    run_game(runtime, [&] {
        std::string key;
        while ((key = read_key()).empty()) {
        }
        first_key_at = machine.now();
        keys.push_back(key);
    });

    EXPECT_EQ(keys, std::vector<std::string>{"6"});
    EXPECT_GE(first_key_at, 2 * microseconds_per_second);
    EXPECT_EQ(waiting_keys_of(runtime), 0u);
}

}  // namespace
}  // namespace platform
