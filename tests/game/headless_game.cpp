// A fresh program of the game on the headless machine.
#include "tests/game/headless_game.h"

#include "platform/runtime/keys.h"
#include "random/random.h"

namespace racer_test {

std::string key_text(KeyPress key) {
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

KeyPress key(char character) { return platform::key_for_character(character); }

// A freshly started program's generator at its start value, and the game's reset
// handed to the runtime, as the game's executable does. The game's other
// records stay as the test set them.
Game::Game(LocalDateTime start) : start_time(start), machine(start), runtime(machine) {
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset);
}

void Game::run(const std::function<void()>& on_entry) {
    reset_program_state();  // as a freshly started program has it
    reset_random_state();
    platform::run_game(runtime, [&] {
        ++entries;
        if (on_entry) on_entry();
        start_game();
    });
}

int Game::start_second_of_day() const {
    return start_time.hour * 3600 + start_time.minute * 60 + start_time.second;
}

}  // namespace racer_test
