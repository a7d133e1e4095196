// The operations the game calls, as plain functions on the current runtime
// (runtime.h), so the game's procedures read as a sequence of steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/screen.h"

namespace platform {

// Mode 13: 320 x 200 in 256 colours, every pixel 0, text 15 on 0, cursor at 1, 1.
void set_graphics_mode(int mode = graphics_mode_number);
void clear_screen();
void set_pixel(double x, double y, int colour);
void draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style = LineStyle::line);
void capture_sprite(double x1, double y1, double x2, double y2, SpriteStore& store);
// By exclusive-or of colour indexes (see Screen::put_sprite).
void put_sprite(double x, double y, const SpriteStore& store);
// Moves the text cursor to `row` (1 to 25) and, when given, `column` (1 to 40).
void locate_text(int row, std::optional<int> column = std::nullopt);
void print_text(std::string_view text);
// A whole value as text: a space and the digits for 0 or more, a minus sign and
// the digits below 0.
std::string number_text(double value);
std::string read_key();
void play_tone(double frequency, double ticks);
void beep();
void hold_picture(double seconds);
std::string current_date_text();
std::string current_time_text();
void restart_program();
// Milliseconds since local midnight, 0 to 86,399,999, for the random generator.
std::int64_t milliseconds_since_midnight();
[[noreturn]] void end_program();
// Leaves every call of the game and runs it again from its first step.
[[noreturn]] void start_again();

}  // namespace platform
