// The end-of-race menu: the reason's message, "Race again" with a car as the
// cursor, and the restart or end of the program.
#include "game/game.h"
#include "platform/runtime/operations.h"

using namespace platform;

namespace {

constexpr float cursor_on_yes = 20;
constexpr float cursor_on_no = 120;
constexpr float cursor_y = 17;

// Yes: the platform and the game's own records back to their start values
// (the program's restart makes the game's reset), then the program from its
// first step, leaving the abandoned calls behind.
[[noreturn]] void restart() {
    restart_program();
    start_again();
}

}  // namespace

void end_of_race_menu(EndReason reason) {
    clear_screen();
    if (reason == hit_car) print_text("You hit a car!");
    if (reason == hit_tree) print_text("You hit a tree!");
    float cursor_x = cursor_on_yes;

    for (;;) {
        locate_text(2, 1);
        print_text("Race again");
        locate_text(3, 1);
        print_text("     Yes           No");
        locate_text(4, 1);
        print_text("Press 5 to confirm selection.");

        const std::string key = read_key();
        if (key == "4") {
            cursor_x = cursor_on_yes;
        } else if (key == "6") {
            cursor_x = cursor_on_no;
        } else if (key == "5") {
            if (cursor_x == cursor_on_yes) restart();
            end_program();
        }

        put_sprite(cursor_x, cursor_y, sprite_set.blue_car);
    }
}
