// The saved game's input log and its fixed byte layout, with its checksum.
#include "platform/libretro/libretro_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/libretro/libretro_options.h"
#include "platform/runtime/key_buffer.h"
#include "platform/runtime/tone_queue.h"

namespace platform {
namespace {

// The first four bytes of every state; read_state refuses a buffer that does not start with them
// before it reads anything else.
constexpr std::uint8_t state_mark[4] = {'R', 'C', 'R', 'S'};
// The layout that kept the whole session's input from the program's start.
constexpr std::uint32_t whole_session_version = 1;
// The only layout write_state produces and the only one read_state accepts, and then only in a
// buffer of exactly state_size bytes.
constexpr std::uint32_t state_version = 2;
constexpr std::size_t mark_offset = 0;
constexpr std::size_t version_offset = 4;
constexpr std::size_t checksum_offset = 8;
// The used count sits inside what the checksum covers, so a damaged count also changes the sum;
// the checksum itself, at bytes 8 to 15, lies before it and is not covered.
constexpr std::size_t used_offset = 16;  // the checksum covers this on
// The header ends after the four-byte used count (16 + 4 = 20); read_state refuses a buffer
// shorter than this.
constexpr std::size_t body_offset = 20;
constexpr int bits_per_byte = 8;
// A key is kept in 16 bits: its character in the low byte and its scan code in the high byte.
constexpr std::uint16_t key_scan_shift = 8;
// For example, slot 3 with an action kind of 2 is stored as 3 | (2 << 4) = 0x23; input_at splits
// the byte the same way.
constexpr std::uint8_t slot_bits = 0x0F;  // a key event's detail: the slot, then the action's kind
constexpr unsigned action_shift = 4;
// These bounds check kind bytes as they are read, so they hold only while resume and key_up stay
// the last members of their enums.
constexpr auto last_action_kind = static_cast<std::uint8_t>(InputAction::Kind::resume);
constexpr auto last_event_kind = static_cast<std::uint8_t>(InputEvent::Kind::key_up);
// Times and counts a state may hold: far beyond any session (2^46 samples
// are some fifty years of sound), and far from where the clock's arithmetic
// could overflow.
constexpr std::int64_t latest_time = std::int64_t{1} << 46;
constexpr std::int64_t largest_local_seconds = std::int64_t{1} << 40;
constexpr int seconds_per_day = 86'400;

// A fast checksum of 64-bit words: each round is one-to-one in the word and
// in the sum so far, so any one damaged word, and in particular any flipped
// bit, always changes it.
constexpr std::uint64_t checksum_prime_1 = 0x9E37'79B1'85EB'CA87u;
constexpr std::uint64_t checksum_prime_2 = 0xC2B2'AE3D'27D4'EB4Fu;
constexpr int checksum_rotation = 31;
constexpr int checksum_final_shift = 33;

// `bits` must lie between 1 and 63, or one of the shifts is undefined; the only caller passes 31.
std::uint64_t rotate_left(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// The bytes are read as little-endian 64-bit words, and a short last word is padded with zeros.
// For example, 12 bytes take two rounds, the second using 4 bytes. The count is mixed into the
// seed, so added trailing zeros still change the sum. The closing shifts and multiply spread the
// high bits into the low ones.
std::uint64_t checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = checksum_prime_2 ^ count;
    for (std::size_t at = 0; at < count; at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        const std::size_t n = std::min(sizeof word, count - at);
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{bytes[at + i]} << (bits_per_byte * i);
        sum = rotate_left(sum ^ (word * checksum_prime_2), checksum_rotation) * checksum_prime_1;
    }
    sum ^= sum >> checksum_final_shift;
    sum *= checksum_prime_2;
    sum ^= sum >> checksum_final_shift;
    return sum;
}

// Writes little-endian values into a fixed span. A value that does not fit writes nothing and
// leaves ok_ false for good, so a caller can write everything and test ok() once at the end.
class Writer {
public:
    Writer(std::uint8_t* at, std::size_t room) : at_(at), end_(at + room) {}
    template <typename T>
    void put(T value, std::size_t bytes = sizeof(T)) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) {
            ok_ = false;
            return;
        }
        const auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < bytes; ++i) *at_++ = static_cast<std::uint8_t>(bits >> (bits_per_byte * i));
    }
    // A double is stored as its raw 64-bit pattern, so it reads back bit for bit.
    void put_double(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits);
    }
    bool ok() const { return ok_; }
    const std::uint8_t* at() const { return at_; }

private:
    std::uint8_t* at_;
    std::uint8_t* end_;
    bool ok_ = true;
};

// Mirrors Writer. Reading past the end yields 0 and clears ok_, and failed checks clear it too.
// Parsing can therefore run to its end on bad input, and one ok() test decides.
class Reader {
public:
    Reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
    // For example, the bytes 0x34 0x12 taken as two bytes give 0x1234.
    std::uint64_t take(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{*at_++} << (bits_per_byte * i);
        return value;
    }
    std::int64_t take_i64() { return static_cast<std::int64_t>(take(sizeof(std::int64_t))); }
    std::uint32_t take_u32() { return static_cast<std::uint32_t>(take(sizeof(std::uint32_t))); }
    std::uint16_t take_u16() { return static_cast<std::uint16_t>(take(sizeof(std::uint16_t))); }
    std::uint8_t take_u8() { return static_cast<std::uint8_t>(take(1)); }
    bool take_bool() {
        const std::uint8_t value = take_u8();
        // Only 0 and 1 are accepted, so any other byte marks the state as inconsistent.
        if (value > 1) ok_ = false;
        return value == 1;
    }
    double take_double() {
        const std::uint64_t bits = take(sizeof(std::uint64_t));
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A time or count within what a state may hold.
    std::int64_t take_time() {
        const std::int64_t value = take_i64();
        // A stored value above the largest int64 becomes negative after the cast, so the lower
        // bound also rejects it.
        if (value < 0 || value > latest_time) ok_ = false;
        return value;
    }
    void check(bool condition) {
        if (!condition) ok_ = false;
    }
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == end_; }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// For example, character 0x61 with scan code 0x1E gives 0x1E61.
std::uint16_t key_value(KeyPress key) {
    return static_cast<std::uint16_t>(key.character | (key.scan_code << key_scan_shift));
}

KeyPress key_from(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> key_scan_shift)};
}

void put_held(Writer& out, const HeldRepeat& held) {
    out.put(static_cast<std::uint8_t>(held.down));
    out.put(held.next_repeat);
}

HeldRepeat take_held(Reader& in) {
    HeldRepeat held;
    held.down = in.take_bool();
    held.next_repeat = in.take_time();
    return held;
}

// take_start reads these same fields in the same order and at the same widths, so the two
// functions must change together.
void put_start(Writer& out, const StartPoint& start) {
    const FrameClock& clock = start.clock;
    out.put(clock.start_local_seconds);
    out.put(clock.frame);
    out.put(clock.frame_start);
    out.put(clock.frame_end);
    out.put(clock.now);
    out.put(static_cast<std::uint8_t>(clock.woken));
    out.put(static_cast<std::uint16_t>(start.frames_per_second));

    const CarriedOver& runtime = start.runtime;
    out.put(runtime.step_count);
    out.put(static_cast<std::uint8_t>(runtime.paused));
    out.put(static_cast<std::uint32_t>(runtime.day_clock.start_second_of_day()));
    out.put(runtime.day_clock.start_milliseconds());
    // The key count is stored in one byte; take_start refuses a count above key_buffer_capacity.
    out.put(static_cast<std::uint8_t>(runtime.keys.size()));
    for (const KeyPress key : runtime.keys) out.put(key_value(key));
    const SoundClock::State& sound = runtime.sound;
    out.put(sound.silent_start_time);
    out.put(sound.silent_start_played);
    out.put(static_cast<std::uint8_t>(sound.silent_clock_running));
    out.put(sound.last_progress_time);
    out.put(sound.queue.queued_total);
    out.put(sound.queue.taken_total);
    out.put(sound.queue.played_total);
    // write_state has already refused more than state_tone_capacity tones, so this 16-bit count
    // cannot be truncated.
    out.put(static_cast<std::uint16_t>(sound.queue.tones.size()));
    for (const ToneQueue::Tone& tone : sound.queue.tones) {
        out.put_double(tone.frequency);
        out.put(tone.frames);
        out.put(tone.position);
    }

    // No count is written for pad_held or keys: take_start fills as many entries as a default
    // StartPoint holds.
    out.put(start.pad);
    for (const HeldRepeat& held : start.pad_held) put_held(out, held);
    for (const HeldKeys::Slot& slot : start.keys) {
        out.put(static_cast<std::uint8_t>(slot.action.kind));
        out.put(key_value(slot.action.key));
        put_held(out, slot.held);
    }
}

bool valid_action_kind(std::uint8_t kind) { return kind <= last_action_kind; }

// The checks do not stop the reading; they only clear the reader's flag. The loops stop once it is
// cleared, so a damaged count cannot grow a vector.
StartPoint take_start(Reader& in) {
    StartPoint start;
    FrameClock& clock = start.clock;
    clock.start_local_seconds = in.take_i64();
    in.check(std::abs(clock.start_local_seconds) <= largest_local_seconds);
    clock.frame = in.take_u32();
    clock.frame_start = in.take_time();
    clock.frame_end = in.take_time();
    clock.now = in.take_time();
    clock.woken = in.take_bool();
    // The clock's current time must lie within the span of the current frame.
    in.check(clock.frame_start <= clock.now && clock.now <= clock.frame_end);
    start.frames_per_second = in.take_u16();
    in.check(offered_rate(start.frames_per_second));
    // A frame may span no more than sample_rate units of the clock.
    in.check(clock.frame_end - clock.frame_start <= sample_rate);

    CarriedOver& runtime = start.runtime;
    runtime.step_count = in.take_time();
    runtime.paused = in.take_bool();
    const auto second_of_day = in.take_u32();
    in.check(second_of_day < seconds_per_day);
    const std::int64_t start_milliseconds = in.take_time();
    runtime.day_clock = DayClock(static_cast<int>(second_of_day), start_milliseconds);
    const std::size_t key_count = in.take_u8();
    in.check(key_count <= key_buffer_capacity);
    for (std::size_t i = 0; i < key_count && in.ok(); ++i) runtime.keys.push_back(key_from(in.take_u16()));
    SoundClock::State& sound = runtime.sound;
    sound.silent_start_time = in.take_time();
    sound.silent_start_played = in.take_time();
    sound.silent_clock_running = in.take_bool();
    sound.last_progress_time = in.take_time();
    ToneQueue::State& queue = sound.queue;
    queue.queued_total = in.take_time();
    queue.taken_total = in.take_time();
    queue.played_total = in.take_time();
    // The totals must be ordered: played ≤ taken ≤ queued.
    in.check(queue.played_total <= queue.taken_total && queue.taken_total <= queue.queued_total);
    const std::size_t tone_count = in.take_u16();
    in.check(tone_count <= state_tone_capacity);
    std::int64_t untaken = 0;
    for (std::size_t i = 0; i < tone_count && in.ok(); ++i) {
        ToneQueue::Tone tone{};
        tone.frequency = in.take_double();
        tone.frames = in.take_time();
        tone.position = in.take_time();
        // Only the first tone may be partly played. For example, a tone with 100 frames at
        // position 40 adds 60 to the untaken total.
        in.check(std::isfinite(tone.frequency) && tone_arguments_valid(tone.frequency, 0) && tone.frames > 0 &&
                 tone.position < tone.frames && (i == 0 || tone.position == 0));
        untaken += tone.frames - tone.position;
        queue.tones.push_back(tone);
    }
    // For example, if 500 frames were queued and 340 taken, the tones kept must add up to exactly
    // 160 untaken frames.
    in.check(untaken == queue.queued_total - queue.taken_total);

    start.pad = in.take_u16();
    // The pad is a bit mask with one bit per button, so any higher bit is refused.
    in.check(start.pad < (1u << pad_button_count));
    for (HeldRepeat& held : start.pad_held) held = take_held(in);
    for (HeldKeys::Slot& slot : start.keys) {
        const std::uint8_t kind = in.take_u8();
        in.check(valid_action_kind(kind));
        slot.action.kind = static_cast<InputAction::Kind>(kind);
        slot.action.key = key_from(in.take_u16());
        slot.held = take_held(in);
    }
    return start;
}

}  // namespace

// The pad given here becomes the baseline: add records a pad event only when the pad differs from
// the last one seen. Starting over also clears the full flag.
void InputLog::clear(std::uint16_t pad) {
    events_.clear();
    pad_ = pad;
    full_ = false;
}

void InputLog::assign(const std::vector<InputEvent>& events, std::uint16_t pad) {
    events_ = events;
    pad_ = pad;
    full_ = false;
}

// Past state_event_capacity events, new ones are dropped and full_ is set; the log keeps the
// events it already holds.
void InputLog::push(const InputEvent& event) {
    if (events_.size() < state_event_capacity)
        events_.push_back(event);
    else
        full_ = true;
}

// A rate event is logged only when the frame brought a new rate (0 means none). For example, a
// frame that changes the pad and presses one key adds two events, both tagged with that frame.
void InputLog::add(std::uint32_t frame, const FrameInput& input) {
    if (input.frames_per_second != 0)
        push({frame, InputEvent::Kind::rate, 0, static_cast<std::uint16_t>(input.frames_per_second)});
    if (input.pad != pad_) {
        push({frame, InputEvent::Kind::pad, 0, input.pad});
        pad_ = input.pad;
    }
    for (const KeyChange& change : input.keys) {
        if (change.down) {
            const auto detail = static_cast<std::uint8_t>(change.slot |
                                                          (static_cast<unsigned>(change.action.kind) << action_shift));
            push({frame, InputEvent::Kind::key_down, detail, key_value(change.action.key)});
        } else {
            push({frame, InputEvent::Kind::key_up, change.slot, 0});
        }
    }
}

// next_ only moves forward, so frames must be asked for in rising order. Events tagged with frames
// before the one asked for are passed over. pad_ carries over between calls, because a pad event
// is recorded only when the pad changes.
FrameInput InputReplay::input_at(std::uint32_t frame) {
    FrameInput input;
    for (; next_ < events_.size() && events_[next_].frame <= frame; ++next_) {
        const InputEvent& e = events_[next_];
        if (e.frame < frame) continue;
        switch (e.kind) {
            case InputEvent::Kind::pad: pad_ = e.value; break;
            case InputEvent::Kind::rate: input.frames_per_second = e.value; break;
            case InputEvent::Kind::key_down: {
                KeyChange change;
                change.slot = static_cast<std::uint8_t>(e.detail & slot_bits);
                change.action.kind = static_cast<InputAction::Kind>(e.detail >> action_shift);
                change.action.key = key_from(e.value);
                input.keys.push_back(change);
                break;
            }
            // A key_up event's detail holds only the slot.
            case InputEvent::Kind::key_up: input.keys.push_back({false, e.detail, {}}); break;
        }
    }
    input.pad = pad_;
    return input;
}

// Returns the frame of the next unconsumed event, or nothing once every event has been replayed.
std::optional<std::uint32_t> InputReplay::next_frame() const {
    if (next_ >= events_.size()) return std::nullopt;
    return events_[next_].frame;
}

// Only a buffer of exactly state_size bytes is accepted. When the body does not fit, the result is
// false and the buffer is left partly written.
bool write_state(const SavedGame& game, void* data, std::size_t size) {
    if (size != state_size || game.events.size() > state_event_capacity ||
        game.start.runtime.sound.queue.tones.size() > state_tone_capacity)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::memcpy(bytes + mark_offset, state_mark, sizeof state_mark);
    Writer version(bytes + version_offset, sizeof(std::uint32_t));
    version.put(state_version);
    Writer out(bytes + body_offset, size - body_offset);
    put_start(out, game.start);
    out.put(game.frames);
    for (const unsigned code : game.key_codes) out.put(static_cast<std::uint16_t>(code));
    out.put(static_cast<std::uint32_t>(game.events.size()));
    for (const InputEvent& e : game.events) {
        out.put(e.frame);
        out.put(static_cast<std::uint8_t>(e.kind));
        out.put(e.detail);
        out.put(e.value);
    }
    if (!out.ok()) return false;
    // The used count is measured from the start of the buffer, so it includes the 20-byte header.
    const auto used = static_cast<std::size_t>(out.at() - bytes);
    // The unused tail is zeroed because read_state refuses any nonzero byte past the used count.
    std::memset(bytes + used, 0, size - used);
    Writer used_field(bytes + used_offset, sizeof(std::uint32_t));
    used_field.put(static_cast<std::uint32_t>(used));
    Writer sum(bytes + checksum_offset, sizeof(std::uint64_t));
    // The checksum is written last because it covers the used count written just before it. For
    // example, used = 120 sums bytes 16 to 119, which is 104 bytes.
    sum.put(checksum(bytes + used_offset, used - used_offset));
    return true;
}

std::optional<SavedGame> read_state(const void* data, std::size_t size, StateRefusal& refusal) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || size < body_offset || std::memcmp(bytes + mark_offset, state_mark, sizeof state_mark) != 0) {
        refusal.reason = "not a state of this game";
        return std::nullopt;
    }
    // Reads the 16 header bytes after the mark: the version, the checksum and the used count.
    Reader header(bytes + version_offset, bytes + body_offset);
    const std::uint32_t version = header.take_u32();
    const std::uint64_t sum = header.take(sizeof(std::uint64_t));
    const std::uint32_t used = header.take_u32();
    // States of the earlier layout get their own message, different from that for an unknown
    // version.
    if (version == whole_session_version) {
        refusal.reason = "a state of an earlier version of the core, which this one cannot load";
        return std::nullopt;
    }
    if (version != state_version || size != state_size) {
        refusal.reason = "not a state of this version of the game";
        return std::nullopt;
    }
    // The bytes after those in use are zeros, checked as the checksum is:
    // a damaged byte anywhere refuses the state.
    if (used < body_offset || used > size || checksum(bytes + used_offset, used - used_offset) != sum ||
        std::any_of(bytes + used, bytes + size, [](std::uint8_t b) { return b != 0; })) {
        refusal.reason = "a damaged state (its checksum does not match)";
        return std::nullopt;
    }
    Reader in(bytes + body_offset, bytes + used);
    SavedGame game;
    game.start = take_start(in);
    game.frames = in.take_u32();
    // The game's total frame count cannot be lower than the frame its start point was at.
    in.check(game.frames >= game.start.clock.frame);
    for (unsigned& code : game.key_codes) code = in.take_u16();
    const std::uint32_t count = in.take_u32();
    in.check(count <= state_event_capacity);
    // Events must come in non-decreasing frame order, strictly after the start's frame, and no
    // later than game.frames. For example, with a start frame of 10 the first event must be at
    // frame 11 or later.
    std::uint32_t previous = game.start.clock.frame + 1;
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        InputEvent e;
        e.frame = in.take_u32();
        const std::uint8_t kind = in.take_u8();
        e.detail = in.take_u8();
        e.value = in.take_u16();
        in.check(kind <= last_event_kind && e.frame >= previous && e.frame <= game.frames);
        e.kind = static_cast<InputEvent::Kind>(kind);
        switch (e.kind) {
            case InputEvent::Kind::pad: in.check(e.value < (1u << pad_button_count)); break;
            case InputEvent::Kind::rate: in.check(offered_rate(e.value)); break;
            case InputEvent::Kind::key_down:
                // A key_down slot may equal no_keyboard_slot, while a key_up slot must be below
                // keyboard_slot_count.
                in.check((e.detail & slot_bits) <= no_keyboard_slot && valid_action_kind(e.detail >> action_shift));
                break;
            case InputEvent::Kind::key_up: in.check(e.detail < keyboard_slot_count); break;
        }
        previous = e.frame;
        game.events.push_back(e);
    }
    // Every byte in use was read: nothing stands after the events.
    if (!in.ok() || !in.at_end()) {
        refusal.reason = "a state that is not consistent";
        return std::nullopt;
    }
    return game;
}

}  // namespace platform
