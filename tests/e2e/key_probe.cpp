// A stand-in game for the end-to-end tests of the real window. It shows on
// row 3 how many keys it has read and on row 4 the character codes of the last
// one, so a test can see through the real window exactly which key texts the
// keyboard gives; "e" makes it put a sprite off the screen, which raises error
// 5 and brings up the error box. Started with --start-mode, it stays in the
// start-up text mode until the first key (not counted), so a test can see the
// window as it opens.
#include <string>
#include <string_view>

#include "platform/operations.h"
#include "platform/real_program.h"

using namespace platform;

namespace {

constexpr int count_row = 3;
constexpr int codes_row = 4;
constexpr std::size_t row_width = 20;  // rows are padded so a shorter text wipes a longer one
constexpr double off_screen_x = 315;   // a 10 x 5 sprite here runs past the right edge
constexpr double off_screen_y = 100;
constexpr int sprite_colour = 14;

bool stay_in_start_mode = false;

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

void probe() {
    if (stay_in_start_mode)
        while (read_key().empty()) {
        }
    set_graphics_mode();
    print_text("probe");
    SpriteStore sprite{};
    draw_line(0, 100, 9, 104, sprite_colour, LineStyle::filled_box);
    capture_sprite(0, 100, 9, 104, sprite);
    int keys = 0;
    for (;;) {
        const std::string key = read_key();
        if (key.empty()) continue;
        ++keys;
        if (key == "e") put_sprite(off_screen_x, off_screen_y, sprite);  // refused: error 5
        locate_text(count_row, 1);
        print_text(padded("keys " + std::to_string(keys)));
        locate_text(codes_row, 1);
        print_text(padded("last " + codes(key)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    stay_in_start_mode = argc > 1 && std::string_view(argv[1]) == "--start-mode";
    return run_real_program(argc, argv, probe);
}
