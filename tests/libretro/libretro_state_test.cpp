// The saved game's layout on its own: what is written is read back the same
// (the start point with its keys, tones, clocks and held keys, and each
// frame's input), and a state that is damaged, cut short, of an earlier
// layout or not consistent is refused rather than replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/libretro/libretro_state.h"

namespace state_test {

using namespace platform;

// Builds a key action from a character and a scan code, with the scan code 0 when none is given;
// key_action(0, 72) is a key with a scan code and no character, the extended key of frame 106.
InputAction key_action(char c, std::uint8_t scan = 0) {
    InputAction a;
    a.kind = InputAction::Kind::key;
    a.key = {static_cast<std::uint8_t>(c), scan};
    return a;
}

// Builds an action of the given kind with its key left default, for Pause and Stop, which carry no
// key.
InputAction action_of(InputAction::Kind kind) {
    InputAction a;
    a.kind = kind;
    return a;
}

// An up keeps only its slot, with an empty action, so same() compares actions for downs alone.
KeyChange down(std::uint8_t slot, InputAction action) { return {true, slot, action}; }
KeyChange up(std::uint8_t slot) { return {false, slot, {}}; }

// The start point's frame. Logged frames and events must come after it, so the sample frames begin
// at 101, and moving an event to this frame or the frame count below it is refused as
// inconsistent.
constexpr std::uint32_t restart_frame = 100;

// Frames of input with every kind of change: held buttons kept from frame to
// frame, keys going down and up in their slots (and one with no slot), an
// extended key, Pause and Break, rate changes.
std::vector<std::pair<std::uint32_t, FrameInput>> sample_frames() {
    // The frames are listed in increasing order, and only the frames with a change appear. A frame
    // left out, such as 103 or 110, replays as the pad held from the last listed frame with no
    // keys and a rate of 0. Frame 109 changes only the rate.
    return {
        {101, {0b0000001, {}, 0}},
        {102, {0b0000001, {down(0, key_action('8')), down(1, key_action('2'))}, 0}},
        {105, {0b1000000, {down(no_keyboard_slot, action_of(InputAction::Kind::pause)), up(0)}, 50}},
        {106, {0, {down(7, key_action(0, 72)), up(1), down(2, action_of(InputAction::Kind::stop))}, 0}},
        {109, {0, {}, 60}},
    };
}

// Compares the pad, the rate and each key change in order; the action's kind, character and scan
// code are checked only for a down.
bool same(const FrameInput& a, const FrameInput& b) {
    if (a.pad != b.pad || a.frames_per_second != b.frames_per_second || a.keys.size() != b.keys.size()) return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const KeyChange& x = a.keys[i];
        const KeyChange& y = b.keys[i];
        if (x.down != y.down || x.slot != y.slot) return false;
        if (x.down && (x.action.kind != y.action.kind || x.action.key.character != y.action.key.character ||
                       x.action.key.scan_code != y.action.key.scan_code))
            return false;
    }
    return true;
}

// A start point in the middle of frame 100 with something in every field.
StartPoint sample_start() {
    // The clock fields are start_local_seconds, frame, frame_start, frame_end, now and woken, as
    // the round-trip test reads them. The clock's now of 73,900 lies between the frame's start of
    // 73,500 and its end of 74,235; the inconsistency cases push now or frame_end out of that
    // range.
    StartPoint start;
    start.clock = {1'234'567'890, restart_frame, 73'500, 74'235, 73'900, true};
    start.frames_per_second = 60;
    start.runtime.keys = {{'4', 0x4B}, {'5', 0x4C}, {0, 72}};
    start.runtime.day_clock = DayClock(43'200, 1'666);
    start.runtime.step_count = 123'456;
    start.runtime.paused = true;
    SoundClock::State& sound = start.runtime.sound;
    // Each tone is a frequency, its length in frames and how much of it has been taken.
    // queued_total must equal taken_total plus what is left: 50,000 + (2205 − 400) + (8820 − 0) +
    // (17 − 0). played_total stays below taken_total.
    sound.queue.tones = {{100, 2205, 400}, {783.99, 8820, 0}, {0, 17, 0}};
    sound.queue.taken_total = 50'000;
    sound.queue.queued_total = 50'000 + (2205 - 400) + 8820 + 17;
    sound.queue.played_total = 49'000;
    sound.last_progress_time = 1'666'000;
    sound.silent_start_time = 7;
    sound.silent_start_played = 9;
    // Bits 0 and 4 of the pad are set, matching the two held entries in pad_held[0] and
    // pad_held[4].
    start.pad = 0b0010001;
    start.pad_held[0] = {true, 2'000'000};
    start.pad_held[4] = {true, 1'700'000};
    start.keys[3] = {key_action('6'), {true, 1'800'000}};
    start.keys[5] = {action_of(InputAction::Kind::pause), {true, 1'900'000}};
    return start;
}

SavedGame sample_game() {
    SavedGame game;
    game.start = sample_start();
    InputLog log;
    // The log starts from the start point's pad, so frame 101's pad of 0b0000001 is logged as the
    // release of bit 4. The frame count of 110 runs past the last listed frame, 109.
    log.clear(game.start.pad);
    for (const auto& [frame, input] : sample_frames()) log.add(frame, input);
    game.frames = 110;
    game.events = log.events();
    game.key_codes = {0, 0, 27, 0, 54, 0, 0, 0};
    return game;
}

std::vector<std::uint8_t> written(const SavedGame& game) {
    // The buffer is exactly state_size, which write_state requires; a larger buffer is refused.
    std::vector<std::uint8_t> state(state_size);
    EXPECT_TRUE(write_state(game, state.data(), state.size()));
    return state;
}

// The refusal's reason is dropped; only whether the state loads matters here.
bool loads(const std::vector<std::uint8_t>& state) {
    StateRefusal refusal;
    return read_state(state.data(), state.size(), refusal).has_value();
}

TEST(LibretroState, TheStartPointAndEachFramesInputComeBackThroughTheState) {
    const SavedGame game = sample_game();
    const std::vector<std::uint8_t> state = written(game);
    StateRefusal refusal;
    const auto read = read_state(state.data(), state.size(), refusal);
    ASSERT_TRUE(read.has_value()) << refusal.reason;
    const StartPoint& a = read->start;
    const StartPoint& b = game.start;
    EXPECT_EQ(a.clock.start_local_seconds, b.clock.start_local_seconds);
    EXPECT_EQ(a.clock.frame, b.clock.frame);
    EXPECT_EQ(a.clock.frame_start, b.clock.frame_start);
    EXPECT_EQ(a.clock.frame_end, b.clock.frame_end);
    EXPECT_EQ(a.clock.now, b.clock.now);
    EXPECT_EQ(a.clock.woken, b.clock.woken);
    EXPECT_EQ(a.frames_per_second, b.frames_per_second);
    ASSERT_EQ(a.runtime.keys.size(), b.runtime.keys.size());
    for (std::size_t i = 0; i < a.runtime.keys.size(); ++i) {
        EXPECT_EQ(a.runtime.keys[i].character, b.runtime.keys[i].character);
        EXPECT_EQ(a.runtime.keys[i].scan_code, b.runtime.keys[i].scan_code);
    }
    // DayClock is compared through the value it gives for the same argument on both sides.
    EXPECT_EQ(a.runtime.day_clock.milliseconds_since_midnight(5'000), b.runtime.day_clock.milliseconds_since_midnight(5'000));
    EXPECT_EQ(a.runtime.step_count, b.runtime.step_count);
    EXPECT_EQ(a.runtime.paused, b.runtime.paused);
    const SoundClock::State& sa = a.runtime.sound;
    const SoundClock::State& sb = b.runtime.sound;
    ASSERT_EQ(sa.queue.tones.size(), sb.queue.tones.size());
    for (std::size_t i = 0; i < sa.queue.tones.size(); ++i) {
        EXPECT_EQ(sa.queue.tones[i].frequency, sb.queue.tones[i].frequency);
        EXPECT_EQ(sa.queue.tones[i].frames, sb.queue.tones[i].frames);
        EXPECT_EQ(sa.queue.tones[i].position, sb.queue.tones[i].position);
    }
    EXPECT_EQ(sa.queue.queued_total, sb.queue.queued_total);
    EXPECT_EQ(sa.queue.taken_total, sb.queue.taken_total);
    EXPECT_EQ(sa.queue.played_total, sb.queue.played_total);
    EXPECT_EQ(sa.last_progress_time, sb.last_progress_time);
    EXPECT_EQ(sa.silent_start_time, sb.silent_start_time);
    EXPECT_EQ(sa.silent_start_played, sb.silent_start_played);
    EXPECT_EQ(a.pad, b.pad);
    for (std::size_t i = 0; i < pad_button_count; ++i) {
        EXPECT_EQ(a.pad_held[i].down, b.pad_held[i].down);
        EXPECT_EQ(a.pad_held[i].next_repeat, b.pad_held[i].next_repeat);
    }
    for (std::size_t i = 0; i < keyboard_slot_count; ++i) {
        // Keyboard slots are compared by kind and character only, and the scan code is not
        // checked.
        EXPECT_EQ(a.keys[i].action.kind, b.keys[i].action.kind);
        EXPECT_EQ(a.keys[i].action.key.character, b.keys[i].action.key.character);
        EXPECT_EQ(a.keys[i].held.down, b.keys[i].held.down);
        EXPECT_EQ(a.keys[i].held.next_repeat, b.keys[i].held.next_repeat);
    }
    EXPECT_EQ(read->frames, game.frames);
    EXPECT_EQ(read->key_codes, game.key_codes);

    // Replays every frame after the restart up to the saved count. `held` carries the pad forward,
    // so an unlisted frame expects the last listed pad; for example, frame 103 expects the
    // 0b0000001 of frame 102.
    const auto frames = sample_frames();
    InputReplay replay(read->events, read->start.pad);
    std::size_t listed = 0;
    std::uint16_t held = game.start.pad;
    for (std::uint32_t frame = restart_frame + 1; frame <= read->frames; ++frame) {
        const FrameInput input = replay.input_at(frame);
        FrameInput expected{held, {}, 0};
        if (listed < frames.size() && frames[listed].first == frame) expected = frames[listed++].second;
        held = expected.pad;
        EXPECT_TRUE(same(input, expected)) << "frame " << frame;
    }
    // After the last frame, the replay has no frame left to give.
    EXPECT_FALSE(replay.next_frame().has_value());
}

// Every bit of the bytes a state uses flipped in turn, truncations and
// random bytes: each refused.
TEST(LibretroState, ADamagedStateIsRefused) {
    // Damaging the state must only fail after the intact state has been shown to load.
    const std::vector<std::uint8_t> state = written(sample_game());
    ASSERT_TRUE(loads(state));
    // The bytes in use end where the zeros after the events begin.
    std::size_t used = state.size();
    while (used > 0 && state[used - 1] == 0) --used;
    // Every single-bit flip anywhere in the used bytes, the mark and version included, must be
    // caught.
    for (std::size_t at = 0; at < used; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> damaged = state;
            damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
            EXPECT_FALSE(loads(damaged)) << "byte " << at << " bit " << bit;
        }
    }
    // Cuts at 0, 4, 20, the used length and one byte short of state_size are each refused, even
    // the cut that keeps every used byte.
    for (const std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{20}, used, state_size - 1}) {
        const std::vector<std::uint8_t> short_state(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(loads(short_state)) << size << " bytes";
    }
    // The fixed seed gives the same noise on each run. On even rounds the first 8 bytes are copied
    // in, so the refusal must come from the checks after the mark and version.
    std::mt19937 random(20261218);
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> noise(state_size);
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        if (i % 2 == 0) std::copy(state.begin(), state.begin() + 8, noise.begin());  // a good mark and version
        EXPECT_FALSE(loads(noise));
    }
    StateRefusal refusal;
    EXPECT_FALSE(read_state(nullptr, state_size, refusal).has_value());
}

// A state whose checksum is right but whose content cannot be replayed.
struct Inconsistency {
    // The name is both printed for the case and used as the suffix of the test's name.
    const char* name;
    void (*spoil)(SavedGame&);
};

// Lets gtest show a failing case by its name rather than by its raw bytes.
void PrintTo(const Inconsistency& c, std::ostream* out) { *out << c.name; }

class LibretroStateRefuses : public testing::TestWithParam<Inconsistency> {};

// write_state accepts each spoiled game, so the checksum is right and the refusal must come from
// the consistency checks, with that reason.
TEST_P(LibretroStateRefuses, AStateThatIsNotConsistent) {
    SavedGame game = sample_game();
    GetParam().spoil(game);
    std::vector<std::uint8_t> state(state_size);
    ASSERT_TRUE(write_state(game, state.data(), state.size()));
    StateRefusal refusal;
    EXPECT_FALSE(read_state(state.data(), state.size(), refusal).has_value());
    EXPECT_EQ(refusal.reason, "a state that is not consistent");
}

// For example, 61 is not an offered rate, while 50 and 60 are. Setting event 1 past the last event
// breaks the order. A day clock at 86,400 is refused where 43,200 was kept.
INSTANTIATE_TEST_SUITE_P(
    Inconsistencies, LibretroStateRefuses,
    testing::Values(
        Inconsistency{"rate_not_offered", [](SavedGame& g) { g.start.frames_per_second = 61; }},
        Inconsistency{"clock_outside_its_frame", [](SavedGame& g) { g.start.clock.now = g.start.clock.frame_end + 1; }},
        Inconsistency{"clock_overflowing", [](SavedGame& g) { g.start.clock.frame_end = INT64_MAX; }},
        Inconsistency{"fewer_frames_than_the_start", [](SavedGame& g) { g.frames = restart_frame - 1; }},
        Inconsistency{"event_at_or_before_the_start", [](SavedGame& g) { g.events.front().frame = restart_frame; }},
        Inconsistency{"event_after_the_last_frame", [](SavedGame& g) { g.events.back().frame = g.frames + 1; }},
        Inconsistency{"events_out_of_order", [](SavedGame& g) { g.events[1].frame = g.events.back().frame + 1; }},
        Inconsistency{"unknown_event_kind", [](SavedGame& g) { g.events[0].kind = static_cast<InputEvent::Kind>(9); }},
        Inconsistency{"pad_button_unknown", [](SavedGame& g) { g.events[0].value = 0xFFFF; }},
        Inconsistency{"key_up_of_no_slot", [](SavedGame& g) { g.events.push_back({110, InputEvent::Kind::key_up, 8, 0}); }},
        Inconsistency{"too_many_keys_waiting", [](SavedGame& g) { g.start.runtime.keys.resize(16); }},
        Inconsistency{"tone_out_of_range", [](SavedGame& g) { g.start.runtime.sound.queue.tones[1].frequency = 20; }},
        Inconsistency{"tone_taken_past_its_end",
                      [](SavedGame& g) { g.start.runtime.sound.queue.tones[0].position = 2205; }},
        Inconsistency{"tones_and_counts_disagree", [](SavedGame& g) { g.start.runtime.sound.queue.queued_total += 1; }},
        Inconsistency{"more_played_than_taken",
                      [](SavedGame& g) { g.start.runtime.sound.queue.played_total = g.start.runtime.sound.queue.taken_total + 1; }},
        Inconsistency{"time_of_day_past_midnight", [](SavedGame& g) { g.start.runtime.day_clock = DayClock(86'400, 0); }},
        Inconsistency{"negative_repeat", [](SavedGame& g) { g.start.pad_held[0].next_repeat = -1; }}),
    [](const testing::TestParamInfo<Inconsistency>& info) { return std::string(info.param.name); });

// One refusal is reused across these calls; each read sets its own reason.
TEST(LibretroState, StatesOfAnotherLayoutOrSizeAreRefusedWithTheirReason) {
    std::vector<std::uint8_t> state = written(sample_game());
    StateRefusal refusal;
    // The earlier layout: the same mark, version 1, 48 KiB.
    std::vector<std::uint8_t> earlier(48 * 1024, 0);
    // Bytes 0 to 3 are the mark and byte 4 is the version, so this buffer keeps the mark but
    // states version 1 at the earlier layout's size.
    std::copy(state.begin(), state.begin() + 4, earlier.begin());
    earlier[4] = 1;
    EXPECT_FALSE(read_state(earlier.data(), earlier.size(), refusal).has_value());
    EXPECT_EQ(refusal.reason, "a state of an earlier version of the core, which this one cannot load");
    // Changing the mark's first byte is reported as a state of another game, not as damage.
    state[0] = 'X';
    EXPECT_FALSE(read_state(state.data(), state.size(), refusal).has_value());
    EXPECT_EQ(refusal.reason, "not a state of this game");

    // Writing is refused for a buffer of the wrong size, and for events or tones beyond the
    // state's capacity.
    std::vector<std::uint8_t> larger(state_size + 1);
    EXPECT_FALSE(write_state(sample_game(), larger.data(), larger.size()));
    SavedGame too_long = sample_game();
    too_long.events.resize(state_event_capacity + 1, too_long.events.back());
    EXPECT_FALSE(write_state(too_long, state.data(), state_size));
    SavedGame too_many_tones = sample_game();
    too_many_tones.start.runtime.sound.queue.tones.resize(state_tone_capacity + 1, {100, 1, 0});
    EXPECT_FALSE(write_state(too_many_tones, state.data(), state_size));
}

// The log keeps what fits a state, then says it is full until a restart
// clears it.
TEST(LibretroState, TheLogFillsAndARestartEmptiesIt) {
    // From a clear pad, each press or release of bit 0 is one event, so the loop stops at exactly
    // state_event_capacity events.
    InputLog log;
    log.clear(0);
    FrameInput press{0b1, {}, 0};
    FrameInput release{0, {}, 0};
    std::uint32_t frame = 0;
    while (log.events().size() < state_event_capacity) {
        log.add(++frame, press);
        log.add(++frame, release);
    }
    // At exactly capacity the log is not yet full; only the next change, which is dropped, marks
    // it full.
    EXPECT_FALSE(log.full());
    log.add(++frame, press);
    EXPECT_TRUE(log.full());
    EXPECT_EQ(log.events().size(), state_event_capacity);
    // Clearing with bit 0 held empties the log and makes that button the starting pad, so a press
    // of it afterwards is no change.
    log.clear(0b1);
    EXPECT_FALSE(log.full());
    EXPECT_TRUE(log.events().empty());
    log.add(++frame, press);
    EXPECT_TRUE(log.events().empty()) << "a button held since the restart is no change";
}

}  // namespace state_test
