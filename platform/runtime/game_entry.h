// What a program runs on a machine side: the game's entry, and the game's
// reset of its own records, made by every restart of the program and by a
// frontend's reset. The game names both once (game/entry.cpp); every program
// takes them from there.
#pragma once

namespace platform {

struct GameEntry {
    void (*start)() = nullptr;  // runs until the program ends or restarts
    void (*reset)() = nullptr;  // every record of the game back to its start value; null: none
};

}  // namespace platform

// The game every program plays: start_game, and the reset of the game's
// program-wide records and the random generator's state that every restart
// makes. The game defines it (game/entry.cpp); each side's entry file hands
// it to its program, knowing nothing else of the game.
extern const platform::GameEntry racer_game;
