// A fresh program of the game on the headless machine, and the keys a test
// scripts for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/game.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/runtime.h"

namespace racer_test {

using platform::KeyPress;
using platform::LocalDateTime;

inline constexpr std::int64_t microseconds_per_second = 1'000'000;

// Noon on a summer's day: the scenery most of the race and menu tests start in.
inline const LocalDateTime june_noon{2026, 6, 15, 12, 0, 0};

// The text of a key press as read_key gives it.
std::string key_text(KeyPress key);
KeyPress key(char character);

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

}  // namespace racer_test
