// Writes the picture the game shows on the headless runtime, for comparison
// with the real window's pixels:
//   racer_expected YYYY-MM-DD HH:MM:SS OUT.ppm [KEY@SECONDS]...
// The game starts at that local date and time, each KEY (one character)
// arrives at its moment, and the program is ended one second after the last
// key (or after one second with none); OUT.ppm then holds the picture at that
// moment in the default palette.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game/game.h"
#include "random/random.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/palette.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;

constexpr std::int64_t idle_after_last_key = microseconds_per_second;

bool parse_moment(const char* date, const char* time, LocalDateTime& out) {
    return std::sscanf(date, "%d-%d-%d", &out.year, &out.month, &out.day) == 3 &&
           std::sscanf(time, "%d:%d:%d", &out.hour, &out.minute, &out.second) == 3;
}

}  // namespace

int main(int argc, char** argv) {
    LocalDateTime start;
    if (argc < 4 || !parse_moment(argv[1], argv[2], start)) {
        std::fputs("usage: racer_expected YYYY-MM-DD HH:MM:SS OUT.ppm [KEY@SECONDS]...\n", stderr);
        return 2;
    }
    HeadlessMachine machine(start);
    Runtime runtime(machine);
    reset_program_state();
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset);
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto at = arg.find('@');
        if (at != 1) {
            std::fprintf(stderr, "racer_expected: bad key %s\n", argv[i]);
            return 2;
        }
        const double seconds = std::atof(arg.c_str() + 2);
        machine.script_key(static_cast<std::int64_t>(seconds * microseconds_per_second), key_for_character(arg[0]));
    }
    machine.set_idle_limit(idle_after_last_key);
    run_game(runtime, start_game);

    Picture picture;
    runtime.copy_picture(picture);
    std::ofstream out(argv[3], std::ios::binary);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    const auto& palette = default_palette();
    for (const std::uint8_t index : picture.indexes) {
        const Rgb c = palette[index];
        out.put(static_cast<char>(c.red)).put(static_cast<char>(c.green)).put(static_cast<char>(c.blue));
    }
    return out ? 0 : 1;
}
