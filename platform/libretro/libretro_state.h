// A saved game of the core: the game is deterministic given the moment it
// started at, the display rate and the input on each frame, so a state is
// those since the program started (loading the game or RetroArch's reset),
// and loading one replays them. The layout is fixed and written byte by
// byte (little-endian), the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/libretro/libretro_input.h"

namespace platform {

// One frame's input as the program acts on it: the pad's buttons held (bit
// per PadButton), the keyboard's actions in order, and a new display rate
// (0: unchanged) taking effect from this frame on.
struct FrameInput {
    std::uint16_t pad = 0;
    std::vector<InputAction> actions;
    int frames_per_second = 0;
};

// What changed at one frame, as kept: eight bytes each.
struct InputEvent {
    enum class Kind : std::uint8_t { pad, action, rate };
    std::uint32_t frame = 0;  // the frame it took effect at, counted from 1
    Kind kind = Kind::pad;
    std::uint8_t detail = 0;  // an action's kind
    std::uint16_t value = 0;  // the pad's buttons, an action's key, the rate
};

struct SavedGame {
    std::int64_t start_local_seconds = 0;  // the local date and time the program started at
    int frames_per_second = 0;             // the display rate it started at
    std::uint32_t frames = 0;              // frames run since
    std::vector<InputEvent> events;        // in frame order
};

// The state's size, fixed so RetroArch's rewind and run-ahead keep working
// however long the game runs, and the events it holds.
inline constexpr std::size_t state_size = 48 * 1024;
inline constexpr std::size_t state_header_size = 32;
inline constexpr std::size_t state_event_size = 8;
inline constexpr std::size_t state_event_capacity = (state_size - state_header_size) / state_event_size;

// Keeps the input of each frame as it comes, as events.
class InputLog {
public:
    // Starts empty: the frame before the first, no button held.
    void clear();
    // Notes frame `frame`'s input (frames come in order, each once).
    void add(std::uint32_t frame, const FrameInput& input);
    const std::vector<InputEvent>& events() const { return events_; }
    void assign(const std::vector<InputEvent>& events, std::uint16_t last_pad);

private:
    std::vector<InputEvent> events_;
    std::uint16_t pad_ = 0;
};

// The input of one frame, read back from `events` from `next` on; moves
// `next` past them. `pad` carries the buttons held from frame to frame.
FrameInput input_at(std::uint32_t frame, const std::vector<InputEvent>& events, std::size_t& next,
                    std::uint16_t& pad);

// Writes `game` into `data` (state_size bytes; the rest zero). False when the
// size is not state_size or the events do not fit.
bool write_state(const SavedGame& game, void* data, std::size_t size);
// Reads a state back; nothing for one that is not whole and consistent (a
// wrong size or mark, an unknown rate, events out of order or past its frames).
std::optional<SavedGame> read_state(const void* data, std::size_t size);

}  // namespace platform
