// A whole game on the headless runtime.
#include <gtest/gtest.h>

#include "game/game.h"
#include "platform/headless_machine.h"
#include "platform/keys.h"
#include "platform/runtime.h"
#include "random/random.h"

namespace {

using namespace platform;

TEST(Smoke, StarsAt2000) {
    HeadlessMachine machine({2026, 6, 1, 20, 0, 0});
    Runtime runtime(machine);
    // Resets the program's globals, so the generator starts from its start state and the stars
    // fall where the checks below expect them at 20:00.
    reset_program_state();
    runtime.set_graphics_mode(13);
    paint_summer_night();
    // These five are the first stars the painter draws at 20:00.
    EXPECT_EQ(runtime.screen().pixel(86, 16), 15);
    EXPECT_EQ(runtime.screen().pixel(295, 4), 15);
    EXPECT_EQ(runtime.screen().pixel(58, 12), 15);
    EXPECT_EQ(runtime.screen().pixel(85, 13), 15);
    EXPECT_EQ(runtime.screen().pixel(45, 2), 15);
    int white = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) white += runtime.screen().pixel(x, y) == 15;
    // Exactly 50 white pixels means no two stars shared a pixel and nothing else on the screen is
    // white.
    EXPECT_EQ(white, 50);
}

TEST(Smoke, WholeGameToTheEnd) {
    HeadlessMachine machine({2026, 1, 15, 12, 0, 0});
    Runtime runtime(machine);
    reset_program_state();
    // Script times are microseconds on the headless clock, so these keys arrive at 200 s and 201
    // s.
    machine.script_text(200 * 1'000'000LL, "65");   // at the menu: No, confirm
    machine.script_text(201 * 1'000'000LL, "x");    // answers the prompt
    run_game(runtime, start_game);
    EXPECT_EQ(machine.error_reports().size(), 0u);
    // The lap counts are floats; a total of at least 3 shows the race counted laps before the
    // menu.
    float total = lap_counts.red + lap_counts.blue + lap_counts.green;
    EXPECT_GE(total, 3);
    // The printed line is only for reading; nothing is asserted on the clock or the tone count.
    std::printf("clock %lld us, tones %zu, laps %g %g %g\n", (long long)machine.now(), machine.tones().size(),
                lap_counts.red, lap_counts.blue, lap_counts.green);
}

}  // namespace
