// The pad's and the keyboard's meanings, and a held button's repeats.
#include <gtest/gtest.h>

#include <optional>

#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_input.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/keys.h"

namespace {

using namespace platform;
using Kind = InputAction::Kind;

struct PadCase {
    PadButton button;
    bool box_up;
    Kind kind;
    char character;  // for Kind::key
};

TEST(LibretroInput, PadPlaysAsTheKeypadAndAnswersTheBox) {
    const PadCase cases[] = {
        {PadButton::up, false, Kind::key, '8'},    {PadButton::down, false, Kind::key, '2'},
        {PadButton::left, false, Kind::key, '4'},  {PadButton::right, false, Kind::key, '6'},
        {PadButton::a, false, Kind::key, '5'},     {PadButton::start, false, Kind::pause, 0},
        {PadButton::b, false, Kind::resume, 0},    {PadButton::a, true, Kind::key, 'y'},
        {PadButton::b, true, Kind::key, 'n'},      {PadButton::left, true, Kind::key, '4'},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        const InputAction action = pad_action(c.button, c.box_up);
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind == Kind::key) {
            const KeyPress expected = key_for_character(c.character);
            EXPECT_EQ(action.key.character, expected.character);
            EXPECT_EQ(action.key.scan_code, expected.scan_code);
        }
    }
    EXPECT_EQ(pad_button_id(PadButton::up), retro_pad_up);
    EXPECT_EQ(pad_button_id(PadButton::a), retro_pad_a);
    EXPECT_EQ(pad_button_id(PadButton::start), retro_pad_start);
}

struct KeyboardCase {
    unsigned keycode;
    std::uint32_t character;
    std::uint16_t modifiers;
    std::optional<Kind> kind;
    char character_stored;
};

TEST(LibretroInput, KeyboardGivesTheDesktopsKeysAndLeavesThePadsToRetroArch) {
    constexpr unsigned key_2 = '2';
    constexpr unsigned key_x = 'x';
    constexpr unsigned key_return = 13;
    constexpr unsigned key_escape = 27;
    constexpr unsigned key_up = 273;
    const KeyboardCase cases[] = {
        {key_2, '2', 0, Kind::key, '2'},
        {retro_key_keypad_0 + 2, 0, 0, Kind::key, '2'},  // the keypad's 2, with or without a character
        {retro_key_keypad_0 + 8, '8', 0, Kind::key, '8'},
        {retro_key_keypad_9, 0, 0, Kind::key, '9'},
        {key_x, 'x', 0, Kind::key, 'x'},
        {'y', 'Y', 0x01, Kind::key, 'Y'},
        {retro_key_pause, 0, 0, Kind::pause, 0},
        {retro_key_pause, 0, retro_mod_ctrl, Kind::stop, 0},
        {retro_key_break, 0, 0, Kind::stop, 0},
        {key_return, '\r', 0, std::nullopt, 0},
        {key_escape, 27, 0, std::nullopt, 0},
        {key_up, 0, 0, std::nullopt, 0},
    };
    for (const KeyboardCase& c : cases) {
        SCOPED_TRACE(c.keycode);
        const auto action = keyboard_action(c.keycode, c.character, c.modifiers);
        ASSERT_EQ(action.has_value(), c.kind.has_value());
        if (!action) continue;
        EXPECT_EQ(action->kind, *c.kind);
        if (action->kind == Kind::key) {
            EXPECT_EQ(action->key.character, key_for_character(c.character_stored).character);
        }
    }
}

TEST(LibretroInput, HeldButtonRepeatsAsAHeldKey) {
    PadRepeater pad;
    constexpr std::int64_t frame = 16'667;
    int presses = 0;
    std::int64_t t = 0;
    // Held for one second of game time: the press, then repeats from 0.5 s on
    // at the repeat interval, never more than one a frame.
    for (; t < microseconds_per_second; t += frame) presses += pad.press(PadButton::down, true, t) ? 1 : 0;
    const int repeats_due = static_cast<int>((microseconds_per_second - key_repeat_delay_microseconds) /
                                             key_repeat_interval_microseconds);
    EXPECT_GE(presses, 1 + repeats_due - 1);
    EXPECT_LE(presses, 1 + repeats_due + 1);
    // Released and pressed again: at once a press, and no repeat before the delay.
    EXPECT_FALSE(pad.press(PadButton::down, false, t));
    EXPECT_TRUE(pad.press(PadButton::down, true, t + frame));
    EXPECT_FALSE(pad.press(PadButton::down, true, t + 2 * frame));
    // Start pauses once however long it is held.
    EXPECT_TRUE(pad.press(PadButton::start, true, 0));
    for (std::int64_t s = frame; s < 2 * microseconds_per_second; s += frame) EXPECT_FALSE(pad.press(PadButton::start, true, s));
}

// A key held on the keyboard: the frontend's own repeats change nothing, so
// a held key costs a saved game its press and its release; the repeats come
// from the game's clock as a held button's do. A key the game does not know
// takes no slot, and with every slot held a further key presses once.
TEST(LibretroInput, HeldKeyTakesASlotUntilItsRelease) {
    KeyboardSlots slots;
    HeldKeys held;
    const auto eight = slots.change(true, '8', '8', 0);
    ASSERT_TRUE(eight.has_value());
    EXPECT_TRUE(eight->down);
    EXPECT_LT(eight->slot, keyboard_slot_count);
    EXPECT_EQ(eight->action.key.character, '8');
    EXPECT_FALSE(slots.change(true, '8', '8', 0).has_value()) << "the system's repeat of a held key";
    EXPECT_FALSE(slots.change(false, '2', '2', 0).has_value()) << "a key going up that was never down";
    EXPECT_FALSE(slots.change(true, 'q' + 1000, 0, 0).has_value()) << "a key the game does not know";

    constexpr std::int64_t frame = 16'667;
    ASSERT_TRUE(held.apply(*eight, 0).has_value());
    int repeats = 0;
    for (std::int64_t t = frame; t < microseconds_per_second; t += frame)
        held.repeat_due(t, [&](const InputAction& action) {
            EXPECT_EQ(action.key.character, '8');
            ++repeats;
        });
    const int repeats_due = static_cast<int>((microseconds_per_second - key_repeat_delay_microseconds) /
                                             key_repeat_interval_microseconds);
    EXPECT_GE(repeats, repeats_due - 1);
    EXPECT_LE(repeats, repeats_due + 1);
    ASSERT_TRUE(held.next_repeat().has_value());

    const auto released = slots.change(false, '8', '8', 0);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->slot, eight->slot);
    EXPECT_FALSE(held.apply(*released, microseconds_per_second).has_value());
    EXPECT_FALSE(held.next_repeat().has_value());
    held.repeat_due(2 * microseconds_per_second, [&](const InputAction&) { ADD_FAILURE() << "a released key repeated"; });

    // Pause held: pressed once, never repeated.
    const auto pause = slots.change(true, retro_key_pause, 0, 0);
    ASSERT_TRUE(pause.has_value());
    ASSERT_TRUE(held.apply(*pause, 0).has_value());
    EXPECT_FALSE(held.next_repeat().has_value());

    // Every slot held: the next key presses once and holds no slot.
    for (unsigned code = 'a'; code < 'a' + keyboard_slot_count - 1; ++code)
        ASSERT_TRUE(slots.change(true, code, code, 0).has_value());
    const auto extra = slots.change(true, '5', '5', 0);
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->slot, no_keyboard_slot);
    EXPECT_TRUE(held.apply(*extra, 0).has_value());
    EXPECT_TRUE(slots.change(true, '5', '5', 0).has_value()) << "a key without a slot presses at each event";
}

}  // namespace
