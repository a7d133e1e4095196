// What the RetroPad's buttons and RetroArch's keyboard mean to the game, as
// plain rules the program applies each frame. The pad plays as the keypad
// does: Up, Down, Left, Right are "8", "2", "4", "6", A is "5" (OK), Start is
// Pause. While the error box is up, A answers Yes and B answers No. A held
// direction or A repeats as a held key does. The keyboard gives the keys the
// desktop's keyboard gives the game: printable characters, the digits of the
// main row and of the keypad, Pause, and Ctrl+Pause or Break to end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/runtime/key_press.h"

namespace platform {

// A held button repeats as a held key does on the other sides: first after
// this delay, then at this interval.
inline constexpr std::int64_t key_repeat_delay_microseconds = 500'000;
inline constexpr std::int64_t key_repeat_interval_microseconds = 33'000;

// What one press of a button or a key does.
struct InputAction {
    enum class Kind { key, pause, stop, resume };
    Kind kind = Kind::key;
    KeyPress key;  // for Kind::key
};

// The pad's buttons the game uses, in the order they are looked at.
enum class PadButton { up, down, left, right, a, b, start, count };
inline constexpr std::size_t pad_button_count = static_cast<std::size_t>(PadButton::count);

// The libretro button id of `button`.
unsigned pad_button_id(PadButton button);

// What a press of `button` does, with the error box up or not.
InputAction pad_action(PadButton button, bool error_box_up);

// Turns the buttons held at each frame into presses: a button's press when it
// goes down, and its repeats while it stays down (only for the buttons that
// repeat: the directions and A). Times in microseconds of the game's clock.
class PadRepeater {
public:
    // True when `button`, held (`down`) at `now`, presses now.
    bool press(PadButton button, bool down, std::int64_t now);
    // Forgets every held button (a new game starts with the pad at rest).
    void release_all() { held_ = {}; }

private:
    struct Held {
        bool down = false;
        std::int64_t next_repeat = 0;
    };
    std::array<Held, pad_button_count> held_{};
};

// What a key the keyboard callback reports going down does; nothing for the
// keys the game does not know and for the keys RetroArch's own pad bindings
// take by default (Enter is Start, Escape quits), so one key never does two
// things.
std::optional<InputAction> keyboard_action(unsigned keycode, std::uint32_t character, std::uint16_t modifiers);

}  // namespace platform
