// The main row's digit keys by their place on the keyboard: on any layout
// (a French keyboard's "&" key, "1" with Shift) they give the game their
// digit, as on a US keyboard. freeglut reports only a key's character, so
// our own X connection, which sees the same key presses with their key
// codes, tells which key each character came from.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>

struct _XDisplay;  // Xlib's Display

namespace platform {

// The main row's ten digit keys: the key code of digit d's key at index d,
// 0 for a key the keyboard lacks.
using MainRowKeyCodes = std::array<unsigned, 10>;

// Reads the main row's key codes from the X server's keyboard description
// (the keys named AE01 to AE10, the same on every layout); all 0 when the
// server describes no key names.
MainRowKeyCodes read_main_row_key_codes(_XDisplay* display);

// Pairs the characters freeglut reports with the key presses seen on our own
// connection, in the order the X server sent both.
class MainRowKeys {
public:
    explicit MainRowKeys(const MainRowKeyCodes& key_codes) : key_codes_(key_codes) {}

    // A key press our connection saw, with the character its key gave on
    // the layout (none for a key without one: a modifier, an arrow).
    void saw(unsigned key_code, std::optional<char> character);
    // The character the game gets for one freeglut reported: the digit
    // when the press it came from was a main-row digit key, else itself.
    // The presses up to that one are used up; a character no seen press
    // gave (our connection is behind) comes through as it is.
    char character_for(char reported);

private:
    struct Press {
        unsigned key_code;
        char character;
    };
    // Presses freeglut reported no character for are never taken; the
    // oldest go beyond this many.
    static constexpr std::size_t most_waiting = 64;

    MainRowKeyCodes key_codes_;
    std::deque<Press> seen_;
};

}  // namespace platform
