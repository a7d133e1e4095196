// The key probe (tests/e2e/key_probe_game.cpp) as the game of a test core:
// "e" raises error 5 and brings up the error box, so a test frontend can
// save and load a state while the box waits for its answer.
#include "platform/libretro/libretro_game.h"
#include "tests/e2e/key_probe_game.h"

const platform::GameEntry& libretro_game() {
    static const platform::GameEntry probe{key_probe, nullptr};
    return probe;
}
