// What a program runs on a machine side: a game's entry, and the game's
// reset of its own records, made by every restart of the program and, in
// the libretro core, before every game it starts (loaded, reset by
// RetroArch, or from a state). Each side's entry file hands the game to its
// program; the runtime knows no game by name.
#pragma once

namespace platform {

struct GameEntry {
    void (*start)() = nullptr;  // runs until the program ends or restarts
    void (*reset)() = nullptr;  // every record of the game back to its start value; null: none
};

}  // namespace platform
