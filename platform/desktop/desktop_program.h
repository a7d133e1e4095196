// The program a player starts: the window on the main thread, the audio
// output, and the game on a thread of its own, from start to exit status.
#pragma once

#include "platform/runtime/game_entry.h"

namespace platform {

// Opens the window (and the audio output when there is one), runs `game` on
// the game thread with restarts as the runtime carries them, and returns the
// process's exit status once the program has ended: 0 after the game's end,
// a closed window or Ctrl+Break; non-zero, after one line on standard error,
// when no window can be opened. The command line is ignored.
int run_desktop_program(int argc, char** argv, const GameEntry& game);

}  // namespace platform
