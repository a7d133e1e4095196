// What a program runs on a machine side: the game's entry, and what a restart
// resets of the game's own records. The game names both once (game/entry.cpp);
// every program takes them from there.
#pragma once

namespace platform {

struct GameEntry {
    void (*start)() = nullptr;          // runs until the program ends or restarts
    void (*reset_records)() = nullptr;  // called by restart_program; null: nothing
};

}  // namespace platform
