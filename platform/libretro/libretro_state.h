// A saved game of the core. The game is deterministic given where it
// started, the display rate and the input on each frame, so a state is the
// moment the program last started or restarted (everything a restart keeps:
// the waiting keys, the tones still to sound, the clocks, the held keys and
// buttons) and the input since; loading one starts the game there and
// replays that input. The game's own restart starts the state afresh, so a
// state holds one race and its menu, however long the player plays. The
// layout is fixed in size and written byte by byte (little-endian), the same
// on every machine, with a checksum of the bytes in use and zeros after
// them, so a damaged byte anywhere refuses the state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/libretro/libretro_input.h"
#include "platform/libretro/libretro_machine.h"
#include "platform/runtime/runtime.h"

namespace platform {

// One frame's input as the program acts on it: the pad's buttons held (bit
// per PadButton), the keyboard's keys going down and up in order, and a new
// display rate (0: unchanged) taking effect from this frame on.
struct FrameInput {
    std::uint16_t pad = 0;
    std::vector<KeyChange> keys;
    int frames_per_second = 0;
};

// What changed at one frame, as kept: eight bytes each.
struct InputEvent {
    enum class Kind : std::uint8_t { pad, rate, key_down, key_up };
    std::uint32_t frame = 0;  // the frame it took effect at
    Kind kind = Kind::pad;
    std::uint8_t detail = 0;  // a key's slot, and going down, its action's kind
    std::uint16_t value = 0;  // the pad's buttons, the rate, a key's character and scan code
};

// Where a program started or last restarted: everything the game since
// needs but its input.
struct StartPoint {
    FrameClock clock;
    int frames_per_second = 0;
    CarriedOver runtime;
    std::uint16_t pad = 0;  // the pad's buttons held
    PadRepeater::Held pad_held{};
    HeldKeys::Slots keys{};
};

struct SavedGame {
    StartPoint start;
    std::uint32_t frames = 0;          // the last frame run
    std::vector<InputEvent> events;    // the input since the start, in frame order
    KeyboardSlots::Codes key_codes{};  // the frontend's codes of the keys held now
};

// The state's size, fixed so that RetroArch's rewind and run-ahead keep
// working however long the game runs. Most of it is room for input events:
// a race and a thousand presses of the menu after it fit several times over.
inline constexpr std::size_t state_size = 64 * 1024;
inline constexpr std::size_t state_event_size = 8;
// Room for everything but the events: the header and the start point, with
// the keys and up to state_tone_capacity tones waiting at a restart.
inline constexpr std::size_t state_fixed_bytes = 2048;
inline constexpr std::size_t state_tone_capacity = 64;
inline constexpr std::size_t state_event_capacity = (state_size - state_fixed_bytes) / state_event_size;

// Keeps the input of each frame as it comes, as events, from a start point
// on; at most state_event_capacity of them, then it is full until cleared.
class InputLog {
public:
    // Starts empty, with the pad's buttons `pad` held.
    void clear(std::uint16_t pad);
    // Notes frame `frame`'s input (frames come in order, each once).
    void add(std::uint32_t frame, const FrameInput& input);
    const std::vector<InputEvent>& events() const { return events_; }
    std::uint16_t pad() const { return pad_; }
    // True once input was left out for want of room.
    bool full() const { return full_; }
    void assign(const std::vector<InputEvent>& events, std::uint16_t pad);

private:
    void push(const InputEvent& event);

    std::vector<InputEvent> events_;
    std::uint16_t pad_ = 0;
    bool full_ = false;
};

// Reads a log back frame by frame.
class InputReplay {
public:
    InputReplay(const std::vector<InputEvent>& events, std::uint16_t pad) : events_(events), pad_(pad) {}
    // Frame `frame`'s input (frames asked in order).
    FrameInput input_at(std::uint32_t frame);
    // The frame of the next event, if any.
    std::optional<std::uint32_t> next_frame() const;
    // The pad's buttons held as of the last frame read.
    std::uint16_t pad() const { return pad_; }

private:
    const std::vector<InputEvent>& events_;
    std::size_t next_ = 0;
    std::uint16_t pad_;
};

// Writes `game` into `data` (state_size bytes; the rest zero). False when the
// size is not state_size or the game does not fit.
bool write_state(const SavedGame& game, void* data, std::size_t size);

// Why a state was refused, in one line for the frontend's log.
struct StateRefusal {
    std::string reason;
};
// Reads a state back, or says why it cannot be loaded: not of this game,
// damaged (the checksum), from an earlier layout, or not consistent.
std::optional<SavedGame> read_state(const void* data, std::size_t size, StateRefusal& refusal);

}  // namespace platform
