// The entry file of a test core: the key probe (tests/e2e/key_probe_game.cpp)
// handed to the core's entry points instead of the game. Its "e" raises
// error 5 and brings up the error box, so a test frontend can save and load
// a state while the box waits for its answer.
#include "platform/libretro/libretro_core.h"
#include "tests/e2e/key_probe_game.h"

const platform::GameEntry& libretro_game() {
    static const platform::GameEntry probe{key_probe, nullptr};
    return probe;
}
