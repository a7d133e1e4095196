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
#include <cstddef>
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

// A key or button held down, and when it next repeats (microseconds of the
// game's clock).
struct HeldRepeat {
    bool down = false;
    std::int64_t next_repeat = 0;
};

// True when a key held (`down`) at `now` presses now: when it goes down, and,
// if it `repeats`, each time its next repeat is due while it stays down.
bool press_held(HeldRepeat& held, bool down, std::int64_t now, bool repeats);

// The moment a held key next repeats, if it is down and repeats.
std::optional<std::int64_t> next_repeat_of(const HeldRepeat& held, bool repeats);

// Turns the buttons held at each frame into presses: a button's press when it
// goes down, and its repeats while it stays down (only for the buttons that
// repeat: the directions and A).
class PadRepeater {
public:
    using Held = std::array<HeldRepeat, pad_button_count>;
    // True when `button`, held (`down`) at `now`, presses now.
    bool press(PadButton button, bool down, std::int64_t now);
    // The earliest moment a held button repeats, if one does.
    std::optional<std::int64_t> next_repeat() const;
    const Held& held() const { return held_; }
    void restore(const Held& held) { held_ = held; }

private:
    Held held_{};
};

// The keyboard's keys held down, each in a slot of its own while down, so
// that a held key costs a saved game its press and its release, and its
// repeats come from the game's clock as a held button's do (the frontend's
// own repeats are left out). Keys beyond the slots press once and hold
// nothing.
inline constexpr std::size_t keyboard_slot_count = 8;
inline constexpr std::uint8_t no_keyboard_slot = keyboard_slot_count;

// A key going down (with what it does) or up, in its slot.
struct KeyChange {
    bool down = true;
    std::uint8_t slot = no_keyboard_slot;
    InputAction action;  // for a key going down
};

// Which of the frontend's key codes holds which slot: the live keyboard's
// alone (a replay knows the slots, not the codes).
class KeyboardSlots {
public:
    using Codes = std::array<unsigned, keyboard_slot_count>;  // no_key_code: free
    static constexpr unsigned no_key_code = 0;
    // The change a key event from the frontend makes: nothing for a key the
    // game does not know, for a key already down (the system's repeat) and
    // for a key going up that is not held.
    std::optional<KeyChange> change(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers);
    const Codes& codes() const { return codes_; }
    void restore(const Codes& codes) { codes_ = codes; }

private:
    Codes codes_{};
};

// What the held keys do: a press when one goes down and its repeats while
// it stays down (only keys of the game's repeat; Pause and Break do not).
class HeldKeys {
public:
    struct Slot {
        InputAction action;
        HeldRepeat held;
    };
    using Slots = std::array<Slot, keyboard_slot_count>;
    // The action a change makes at `now`: a key going down presses.
    std::optional<InputAction> apply(const KeyChange& change, std::int64_t now);
    // Calls `act` for each held key whose repeat is due at `now`.
    template <typename Act>
    void repeat_due(std::int64_t now, Act&& act) {
        for (Slot& slot : slots_)
            if (slot.held.down && press_held(slot.held, true, now, repeats(slot.action))) act(slot.action);
    }
    // The earliest moment a held key repeats, if one does.
    std::optional<std::int64_t> next_repeat() const;
    const Slots& slots() const { return slots_; }
    void restore(const Slots& slots) { slots_ = slots; }

private:
    static bool repeats(const InputAction& action) { return action.kind == InputAction::Kind::key; }
    Slots slots_{};
};

// What a key the keyboard callback reports going down does; nothing for the
// keys the game does not know and for the keys RetroArch's own pad bindings
// take by default (Enter is Start, Escape quits), so one key never does two
// things.
std::optional<InputAction> keyboard_action(unsigned keycode, std::uint32_t character, std::uint16_t modifiers);

}  // namespace platform
