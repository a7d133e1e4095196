// The saved game's input log and its fixed byte layout.
#include "platform/libretro/libretro_state.h"

#include <cstring>

#include "platform/libretro/libretro_options.h"

namespace platform {
namespace {

constexpr std::uint8_t state_mark[4] = {'R', 'C', 'R', 'S'};
constexpr std::uint32_t state_version = 1;
constexpr int bits_per_byte = 8;
constexpr std::uint16_t key_scan_shift = 8;
constexpr auto last_action_kind = static_cast<std::uint8_t>(InputAction::Kind::resume);

class Writer {
public:
    explicit Writer(std::uint8_t* at) : at_(at) {}
    template <typename T>
    void put(T value, std::size_t bytes = sizeof(T)) {
        const auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < bytes; ++i) *at_++ = static_cast<std::uint8_t>(bits >> (bits_per_byte * i));
    }

private:
    std::uint8_t* at_;
};

class Reader {
public:
    explicit Reader(const std::uint8_t* at) : at_(at) {}
    std::uint64_t take(std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{*at_++} << (bits_per_byte * i);
        return value;
    }

private:
    const std::uint8_t* at_;
};

}  // namespace

void InputLog::clear() {
    events_.clear();
    pad_ = 0;
}

void InputLog::assign(const std::vector<InputEvent>& events, std::uint16_t last_pad) {
    events_ = events;
    pad_ = last_pad;
}

void InputLog::add(std::uint32_t frame, const FrameInput& input) {
    if (input.frames_per_second != 0)
        events_.push_back({frame, InputEvent::Kind::rate, 0, static_cast<std::uint16_t>(input.frames_per_second)});
    if (input.pad != pad_) {
        events_.push_back({frame, InputEvent::Kind::pad, 0, input.pad});
        pad_ = input.pad;
    }
    for (const InputAction& action : input.actions) {
        const auto key = static_cast<std::uint16_t>(action.key.character | (action.key.scan_code << key_scan_shift));
        events_.push_back({frame, InputEvent::Kind::action, static_cast<std::uint8_t>(action.kind), key});
    }
}

FrameInput input_at(std::uint32_t frame, const std::vector<InputEvent>& events, std::size_t& next,
                    std::uint16_t& pad) {
    FrameInput input;
    for (; next < events.size() && events[next].frame == frame; ++next) {
        const InputEvent& e = events[next];
        switch (e.kind) {
            case InputEvent::Kind::pad: pad = e.value; break;
            case InputEvent::Kind::rate: input.frames_per_second = e.value; break;
            case InputEvent::Kind::action: {
                InputAction action;
                action.kind = static_cast<InputAction::Kind>(e.detail);
                action.key.character = static_cast<std::uint8_t>(e.value);
                action.key.scan_code = static_cast<std::uint8_t>(e.value >> key_scan_shift);
                input.actions.push_back(action);
                break;
            }
        }
    }
    input.pad = pad;
    return input;
}

bool write_state(const SavedGame& game, void* data, std::size_t size) {
    if (size != state_size || game.events.size() > state_event_capacity) return false;
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::memset(bytes, 0, size);
    std::memcpy(bytes, state_mark, sizeof state_mark);
    Writer out(bytes + sizeof state_mark);
    out.put(state_version);
    out.put(game.start_local_seconds);
    out.put(static_cast<std::uint16_t>(game.frames_per_second));
    out.put(std::uint16_t{0});
    out.put(game.frames);
    out.put(static_cast<std::uint32_t>(game.events.size()));
    Writer events(bytes + state_header_size);
    for (const InputEvent& e : game.events) {
        events.put(e.frame);
        events.put(static_cast<std::uint8_t>(e.kind));
        events.put(e.detail);
        events.put(e.value);
    }
    return true;
}

std::optional<SavedGame> read_state(const void* data, std::size_t size) {
    if (data == nullptr || size != state_size) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, state_mark, sizeof state_mark) != 0) return std::nullopt;
    Reader in(bytes + sizeof state_mark);
    if (in.take(sizeof(std::uint32_t)) != state_version) return std::nullopt;
    SavedGame game;
    game.start_local_seconds = static_cast<std::int64_t>(in.take(sizeof(std::int64_t)));
    game.frames_per_second = static_cast<int>(in.take(sizeof(std::uint16_t)));
    in.take(sizeof(std::uint16_t));
    game.frames = static_cast<std::uint32_t>(in.take(sizeof(std::uint32_t)));
    const std::uint64_t count = in.take(sizeof(std::uint32_t));
    if (!offered_rate(game.frames_per_second) || count > state_event_capacity) return std::nullopt;
    Reader events(bytes + state_header_size);
    std::uint32_t previous = 1;
    for (std::uint64_t i = 0; i < count; ++i) {
        InputEvent e;
        e.frame = static_cast<std::uint32_t>(events.take(sizeof(std::uint32_t)));
        const auto kind = static_cast<std::uint8_t>(events.take(1));
        e.detail = static_cast<std::uint8_t>(events.take(1));
        e.value = static_cast<std::uint16_t>(events.take(sizeof(std::uint16_t)));
        if (kind > static_cast<std::uint8_t>(InputEvent::Kind::rate)) return std::nullopt;
        e.kind = static_cast<InputEvent::Kind>(kind);
        if (e.frame < previous || e.frame > game.frames) return std::nullopt;
        if (e.kind == InputEvent::Kind::action && e.detail > last_action_kind) return std::nullopt;
        if (e.kind == InputEvent::Kind::rate && !offered_rate(e.value)) return std::nullopt;
        if (e.kind == InputEvent::Kind::pad && e.value >= (1u << pad_button_count)) return std::nullopt;
        previous = e.frame;
        game.events.push_back(e);
    }
    return game;
}

}  // namespace platform
