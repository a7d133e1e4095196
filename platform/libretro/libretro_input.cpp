// The pad's and the keyboard's meanings, and the held buttons' repeats.
#include "platform/libretro/libretro_input.h"

#include <algorithm>

#include "platform/libretro/libretro_abi.h"
#include "platform/runtime/keys.h"

namespace platform {
namespace {

// Only characters from space to tilde become the game's keys; any other character is dropped
// unless its key code has a meaning of its own.
constexpr std::uint32_t first_printable = 0x20;  // space
constexpr std::uint32_t last_printable = 0x7E;   // tilde

InputAction key_action(char character) { return {InputAction::Kind::key, key_for_character(character)}; }

// Start and B fire once per press however long they are held; every other pad button repeats.
bool repeats(PadButton button) { return button != PadButton::start && button != PadButton::b; }

}  // namespace

// A value outside the buttons, such as count, falls through to Select.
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

// A gives key 5 normally but answers Yes while the error box is up.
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

// Returns whether this frame fires the button. A first press fires and schedules the first repeat
// after the delay; later frames fire only once `now` reaches next_repeat. With next_repeat 1000
// and an interval of 100, a frame at 1050 fires and sets 1100; a frame arriving late at 1500 fires
// once and sets max(1100, 1500) = 1500.
bool press_held(HeldRepeat& held, bool down, std::int64_t now, bool repeats) {
    if (!down) {
        held.down = false;
        return false;
    }
    if (!held.down) {
        held.down = true;
        held.next_repeat = now + key_repeat_delay_microseconds;
        return true;
    }
    if (!repeats || now < held.next_repeat) return false;
    // One repeat a frame at most; a long frame does not fire a burst.
    held.next_repeat = std::max(held.next_repeat + key_repeat_interval_microseconds, now);
    return true;
}

// When a held button fires next; empty if it is released or never repeats.
std::optional<std::int64_t> next_repeat_of(const HeldRepeat& held, bool repeats) {
    if (!held.down || !repeats) return std::nullopt;
    return held.next_repeat;
}

namespace {

// The sooner of two times, where an empty one counts as no time at all.
std::optional<std::int64_t> earliest(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

bool PadRepeater::press(PadButton button, bool down, std::int64_t now) {
    return press_held(held_[static_cast<std::size_t>(button)], down, now, repeats(button));
}

// The soonest repeat among all pad buttons, empty if none is due.
std::optional<std::int64_t> PadRepeater::next_repeat() const {
    std::optional<std::int64_t> next;
    for (std::size_t i = 0; i < pad_button_count; ++i)
        next = earliest(next, next_repeat_of(held_[i], repeats(static_cast<PadButton>(i))));
    return next;
}

// A release frees the held code's slot and reports it; a release of a code never held is ignored.
// A second press of a held code is ignored, so the frontend's own key repeat adds nothing. A press
// with a meaning but no free slot, or with no key code, keeps no_keyboard_slot: it fires once and
// never repeats.
std::optional<KeyChange> KeyboardSlots::change(bool down, unsigned keycode, std::uint32_t character,
                                               std::uint16_t modifiers) {
    const auto held = std::find(codes_.begin(), codes_.end(), keycode);
    if (!down) {
        if (keycode == no_key_code || held == codes_.end()) return std::nullopt;
        *held = no_key_code;
        return KeyChange{false, static_cast<std::uint8_t>(held - codes_.begin()), {}};
    }
    if (keycode != no_key_code && held != codes_.end()) return std::nullopt;
    const auto action = keyboard_action(keycode, character, modifiers);
    if (!action) return std::nullopt;
    KeyChange change{true, no_keyboard_slot, *action};
    const auto free = std::find(codes_.begin(), codes_.end(), no_key_code);
    if (keycode != no_key_code && free != codes_.end()) {
        *free = keycode;
        change.slot = static_cast<std::uint8_t>(free - codes_.begin());
    }
    return change;
}

// A change with no slot is a one-time press. A press into a slot restarts its timing, so the
// repeat waits the full delay again.
std::optional<InputAction> HeldKeys::apply(const KeyChange& change, std::int64_t now) {
    if (change.slot >= keyboard_slot_count) return change.down ? std::optional(change.action) : std::nullopt;
    Slot& slot = slots_[change.slot];
    if (!change.down) {
        slot.held.down = false;
        return std::nullopt;
    }
    slot.action = change.action;
    slot.held.down = false;
    press_held(slot.held, true, now, repeats(slot.action));
    return change.action;
}

// The soonest repeat among the keyboard's slots.
std::optional<std::int64_t> HeldKeys::next_repeat() const {
    std::optional<std::int64_t> next;
    for (const Slot& slot : slots_) next = earliest(next, next_repeat_of(slot.held, repeats(slot.action)));
    return next;
}

// Ctrl with Pause is tested before plain Pause, so it stops rather than pauses.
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
