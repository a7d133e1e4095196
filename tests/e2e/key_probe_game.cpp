// A stand-in game for the end-to-end tests of the real window and of the web
// page. It shows on row 3 how many keys it has read and on row 4 the
// character codes of the last one, so a test can see exactly which key texts
// the keyboard gives; "e" makes it put a sprite off the screen, which raises
// error 5 and brings up the error box; "d" does the same after a while with
// nothing on screen changing, as a game may raise an error on its own; "q"
// ends it through the end prompt. In the beating probe "b" starts and stops
// a beat: row 5 counts each 20 ms without a key, so a test sees the probe
// stand still while the program holds it (Pause) and go on after.
#include "key_probe_game.h"

#include <string>

#include "platform/runtime/operations.h"

using namespace platform;

namespace {

constexpr int count_row = 3;
constexpr int codes_row = 4;
constexpr int beat_row = 5;
constexpr double beat_seconds = 0.02;
constexpr std::size_t row_width = 20;  // rows are padded so a shorter text wipes a longer one
constexpr double off_screen_x = 315;   // a 10 x 5 sprite here runs past the right edge
constexpr double off_screen_y = 100;
constexpr int sprite_colour = 14;
// Long enough for the window to see nothing happen and slow its housekeeping.
constexpr double unprompted_error_seconds = 3;

std::string padded(std::string text) {
    text.resize(row_width, ' ');
    return text;
}

// "0 80" for the down arrow, "50" for "2".
std::string codes(const std::string& key) {
    std::string text;
    for (const char c : key) {
        if (!text.empty()) text += ' ';
        text += std::to_string(static_cast<unsigned char>(c));
    }
    return text;
}

// Reads and shows keys until the program ends; with `can_beat`, "b" starts
// and stops the beat on row 5.
void run_probe(bool can_beat) {
    set_graphics_mode();
    print_text("probe");
    SpriteStore sprite{};
    draw_line(0, 100, 9, 104, sprite_colour, LineStyle::filled_box);
    capture_sprite(0, 100, 9, 104, sprite);
    int keys = 0;
    long beats = 0;
    bool beating = false;
    for (;;) {
        const std::string key = read_key();
        if (key.empty()) {
            if (beating) {
                hold_picture(beat_seconds);
                locate_text(beat_row, 1);
                print_text(padded("beat " + std::to_string(++beats)));
            }
            continue;
        }
        ++keys;
        if (key == "b" && can_beat) beating = !beating;
        if (key == "e") put_sprite(off_screen_x, off_screen_y, sprite);  // refused: error 5
        if (key == "d") {
            hold_picture(unprompted_error_seconds);
            put_sprite(off_screen_x, off_screen_y, sprite);
        }
        if (key == "q") end_program();
        locate_text(count_row, 1);
        print_text(padded("keys " + std::to_string(keys)));
        locate_text(codes_row, 1);
        print_text(padded("last " + codes(key)));
    }
}

void wait_in_start_mode() {
    while (read_key().empty()) {
    }
}

}  // namespace

void key_probe() { run_probe(false); }

void key_probe_from_start_mode() {
    wait_in_start_mode();
    run_probe(false);
}

void beating_key_probe() { run_probe(true); }

void beating_key_probe_from_start_mode() {
    wait_in_start_mode();
    run_probe(true);
}
