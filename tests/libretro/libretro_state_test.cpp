// The saved game's layout on its own: what is written is read back the same,
// a frame's input comes back as it went in, and a state that is not whole
// and consistent is refused rather than replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/libretro/libretro_state.h"

namespace state_test {

using namespace platform;

InputAction key_action(char c, std::uint8_t scan = 0) {
    InputAction a;
    a.kind = InputAction::Kind::key;
    a.key = {static_cast<std::uint8_t>(c), scan};
    return a;
}

InputAction action_of(InputAction::Kind kind) {
    InputAction a;
    a.kind = kind;
    return a;
}

// Frames of input with every kind of change: held buttons kept from frame to
// frame, several actions in one frame, an extended key, a rate change.
std::vector<std::pair<std::uint32_t, FrameInput>> sample_frames() {
    return {
        {1, {0b0000001, {}, 0}},
        {2, {0b0000001, {key_action('8'), key_action('2')}, 0}},
        {5, {0b1000000, {action_of(InputAction::Kind::pause)}, 50}},
        {6, {0, {key_action(0, 72), action_of(InputAction::Kind::resume), action_of(InputAction::Kind::stop)}, 0}},
        {9, {0, {}, 60}},
    };
}

bool same(const FrameInput& a, const FrameInput& b) {
    if (a.pad != b.pad || a.frames_per_second != b.frames_per_second || a.actions.size() != b.actions.size())
        return false;
    for (std::size_t i = 0; i < a.actions.size(); ++i)
        if (a.actions[i].kind != b.actions[i].kind || a.actions[i].key.character != b.actions[i].key.character ||
            a.actions[i].key.scan_code != b.actions[i].key.scan_code)
            return false;
    return true;
}

SavedGame sample_game() {
    InputLog log;
    for (const auto& [frame, input] : sample_frames()) log.add(frame, input);
    return {1'234'567'890, 60, 10, log.events()};
}

TEST(LibretroState, EachFramesInputComesBackThroughTheState) {
    const SavedGame game = sample_game();
    std::vector<std::uint8_t> state(state_size);
    ASSERT_TRUE(write_state(game, state.data(), state.size()));
    const auto read = read_state(state.data(), state.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->start_local_seconds, game.start_local_seconds);
    EXPECT_EQ(read->frames_per_second, 60);
    EXPECT_EQ(read->frames, 10u);

    const auto frames = sample_frames();
    std::size_t next = 0;
    std::uint16_t pad = 0;
    std::size_t listed = 0;
    for (std::uint32_t frame = 1; frame <= read->frames; ++frame) {
        const FrameInput input = input_at(frame, read->events, next, pad);
        FrameInput expected{pad, {}, 0};
        if (listed < frames.size() && frames[listed].first == frame) expected = frames[listed++].second;
        if (frame == 3 || frame == 4) expected.pad = 0b0000001;  // still held
        if (frame == 7 || frame == 8 || frame == 10) expected.pad = 0;
        EXPECT_TRUE(same(input, expected)) << "frame " << frame;
    }
    EXPECT_EQ(next, read->events.size());
}

struct Damage {
    const char* name;
    std::size_t at;
    std::uint8_t value;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class LibretroStateRefuses : public testing::TestWithParam<Damage> {};

TEST_P(LibretroStateRefuses, AStateThatIsNotWholeAndConsistent) {
    std::vector<std::uint8_t> state(state_size);
    ASSERT_TRUE(write_state(sample_game(), state.data(), state.size()));
    ASSERT_TRUE(read_state(state.data(), state.size()).has_value());
    state[GetParam().at] = GetParam().value;
    EXPECT_FALSE(read_state(state.data(), state.size()).has_value());
}

// Offsets in the layout: the mark at 0, the version at 4, the start's rate
// at 16, the frames at 20, the count at 24; the events from 32, eight bytes
// each (frame, kind, detail, value).
INSTANTIATE_TEST_SUITE_P(
    Damages, LibretroStateRefuses,
    testing::Values(Damage{"mark", 0, 'X'}, Damage{"version", 4, 2}, Damage{"rate_not_offered", 16, 61},
                    Damage{"fewer_frames_than_its_events", 20, 8}, Damage{"more_events_than_fit", 27, 0xFF},
                    Damage{"event_before_the_first_frame", 32, 0},
                    Damage{"events_out_of_order", 32 + state_event_size, 9},
                    Damage{"unknown_event_kind", 32 + 4, 3}, Damage{"unknown_action", 32 + 2 * state_event_size + 5, 4},
                    Damage{"pad_button_unknown", 32 + 7, 0xFF}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(LibretroState, SizesOtherThanTheStatesAreRefused) {
    std::vector<std::uint8_t> state(state_size + 1);
    EXPECT_FALSE(write_state(sample_game(), state.data(), state.size()));
    ASSERT_TRUE(write_state(sample_game(), state.data(), state_size));
    EXPECT_FALSE(read_state(state.data(), state.size()).has_value());
    EXPECT_FALSE(read_state(state.data(), state_size - 1).has_value());
    EXPECT_FALSE(read_state(nullptr, state_size).has_value());
    SavedGame too_long = sample_game();
    too_long.events.resize(state_event_capacity + 1, too_long.events.back());
    EXPECT_FALSE(write_state(too_long, state.data(), state_size));
}

}  // namespace state_test
