// Scan codes and the key presses of the keys the game and the runtime know.
#pragma once

#include <cstdint>

#include "platform/runtime/key_press.h"

namespace platform {

inline constexpr std::uint8_t scan_up = 72;     // arrow keys, and the keypad's 8, 4, 6, 2 with NumLock off
inline constexpr std::uint8_t scan_left = 75;
inline constexpr std::uint8_t scan_right = 77;
inline constexpr std::uint8_t scan_down = 80;
// The other extended keys (character 0) the windows report.
inline constexpr std::uint8_t scan_home = 71;
inline constexpr std::uint8_t scan_page_up = 73;
inline constexpr std::uint8_t scan_end = 79;
inline constexpr std::uint8_t scan_page_down = 81;
inline constexpr std::uint8_t scan_insert = 82;
inline constexpr std::uint8_t scan_delete = 83;
inline constexpr std::uint8_t scan_f1 = 59;    // F1 to F10 are 59 to 68
inline constexpr std::uint8_t scan_f11 = 133;
inline constexpr std::uint8_t scan_f12 = 134;

// Enter's character code, as every keyboard gives it.
inline constexpr char enter_character = '\r';

// The press of a main-row digit "0" to "9" (scan codes 11 and 2 to 10); any
// other character gets scan code 0.
constexpr KeyPress key_for_character(char character) {
    const auto c = static_cast<std::uint8_t>(character);
    if (character == '0') return {c, 11};
    if (character >= '1' && character <= '9') return {c, static_cast<std::uint8_t>(character - '1' + 2)};
    return {c, 0};
}

// An extended key: character 0, its text a zero and the scan code.
constexpr KeyPress extended_key(std::uint8_t scan_code) { return {0, scan_code}; }

}  // namespace platform
