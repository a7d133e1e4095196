// What a program runs on a machine side: the game's entry, and the random
// generator's reset that every restart makes. The game names both once
// (game/entry.cpp); every program takes them from there.
#pragma once

namespace platform {

struct GameEntry {
    void (*start)() = nullptr;          // runs until the program ends or restarts
    void (*reset_random_state)() = nullptr;  // called by restart_program; null: nothing
};

}  // namespace platform
