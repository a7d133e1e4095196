// The key probe in the real window (see key_probe_game.cpp), with its beat.
// Started with --start-mode, it stays in the start-up text mode until the
// first key.
#include <string_view>

#include "key_probe_game.h"
#include "platform/desktop/desktop_program.h"

int main(int argc, char** argv) {
    const bool start_mode = argc > 1 && std::string_view(argv[1]) == "--start-mode";
    return platform::run_desktop_program(argc, argv, {start_mode ? beating_key_probe_from_start_mode : beating_key_probe, nullptr});
}
