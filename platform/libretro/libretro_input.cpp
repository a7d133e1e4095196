// The pad's and the keyboard's meanings, and the held buttons' repeats.
#include "platform/libretro/libretro_input.h"

#include "platform/libretro/libretro_abi.h"
#include "platform/runtime/keys.h"

namespace platform {
namespace {

constexpr std::uint32_t first_printable = 0x20;  // space
constexpr std::uint32_t last_printable = 0x7E;   // tilde

InputAction key_action(char character) { return {InputAction::Kind::key, key_for_character(character)}; }

bool repeats(PadButton button) { return button != PadButton::start && button != PadButton::b; }

}  // namespace

unsigned pad_button_id(PadButton button) {
    switch (button) {
        case PadButton::up: return retro_pad_up;
        case PadButton::down: return retro_pad_down;
        case PadButton::left: return retro_pad_left;
        case PadButton::right: return retro_pad_right;
        case PadButton::a: return retro_pad_a;
        case PadButton::b: return retro_pad_b;
        case PadButton::start: return retro_pad_start;
        case PadButton::count: break;
    }
    return retro_pad_select;
}

InputAction pad_action(PadButton button, bool error_box_up) {
    switch (button) {
        case PadButton::up: return key_action('8');
        case PadButton::down: return key_action('2');
        case PadButton::left: return key_action('4');
        case PadButton::right: return key_action('6');
        case PadButton::a: return key_action(error_box_up ? 'y' : '5');
        // B is no key of the game's: it answers No in the box, and otherwise
        // only ends a pause.
        case PadButton::b: return error_box_up ? key_action('n') : InputAction{InputAction::Kind::resume, {}};
        case PadButton::start: return {InputAction::Kind::pause, {}};
        case PadButton::count: break;
    }
    return {InputAction::Kind::resume, {}};
}

bool PadRepeater::press(PadButton button, bool down, std::int64_t now) {
    Held& h = held_[static_cast<std::size_t>(button)];
    if (!down) {
        h.down = false;
        return false;
    }
    if (!h.down) {
        h.down = true;
        h.next_repeat = now + key_repeat_delay_microseconds;
        return true;
    }
    if (!repeats(button) || now < h.next_repeat) return false;
    // One repeat a frame at most; a long frame does not fire a burst.
    h.next_repeat = std::max(h.next_repeat + key_repeat_interval_microseconds, now);
    return true;
}

std::optional<InputAction> keyboard_action(unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    if (keycode == retro_key_break || (keycode == retro_key_pause && (modifiers & retro_mod_ctrl) != 0))
        return InputAction{InputAction::Kind::stop, {}};
    if (keycode == retro_key_pause) return InputAction{InputAction::Kind::pause, {}};
    // The keypad's digits, as the desktop gives them with NumLock on.
    if (keycode >= retro_key_keypad_0 && keycode <= retro_key_keypad_9)
        return key_action(static_cast<char>('0' + (keycode - retro_key_keypad_0)));
    if (character >= first_printable && character <= last_printable) return key_action(static_cast<char>(character));
    return std::nullopt;
}

}  // namespace platform
