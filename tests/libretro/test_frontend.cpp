// The test frontend's answers to the core and its record of the frames.
#include "tests/libretro/test_frontend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "platform/runtime/tone_queue.h"
#include "tests/libretro/core_library.h"

namespace racer_test {

// The one Frontend every callback below reads and writes. A test sets its answer fields before
// calling into the core and reads its record fields afterwards. The callbacks are plain functions
// with no context pointer, so every core loaded in the process shares this state.
Frontend fe;

namespace {

// The FNV-1a offset basis and prime; picture_hash mixes whole 64-bit values with them rather than
// single bytes.
constexpr std::uint64_t fnv_offset = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;
constexpr std::size_t log_line_size = 512;

// The level is ignored and each call becomes one entry of log_lines; vsnprintf cuts a longer line
// to 511 characters plus the terminator.
void log_printf(retro_log_level, const char* format, ...) {
    char line[log_line_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fe.log_lines.emplace_back(line);
}

}  // namespace

// Answers true for each command it handles. It answers false for unknown commands and for those
// the test makes it refuse (the pixel format, the log interface, v2 options), so the core's
// fallbacks can be checked.
bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case retro_env_set_support_no_game: fe.no_game = *static_cast<const bool*>(data); return true;
        case retro_env_get_can_dupe: *static_cast<bool*>(data) = fe.can_dupe; return true;
        case retro_env_set_pixel_format:
            if (!fe.shows_xrgb8888) return false;
            fe.pixel_format = *static_cast<const int*>(data);
            return true;
        case retro_env_shutdown: ++fe.shutdowns; return true;
        case retro_env_set_message: fe.messages.emplace_back(static_cast<const retro_message*>(data)->msg); return true;
        case retro_env_get_audio_video_enable: *static_cast<int*>(data) = fe.audio_video; return true;
        case retro_env_set_keyboard_callback:
            fe.keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
            return true;
        case retro_env_set_geometry:
            fe.geometry_aspect = static_cast<const retro_game_geometry*>(data)->aspect_ratio;
            ++fe.geometry_calls;
            return true;
        case retro_env_set_input_descriptors: return true;
        case retro_env_get_log_interface:
            if (!fe.gives_log) return false;
            static_cast<retro_log_callback*>(data)->log = log_printf;
            return true;
        case retro_env_get_core_options_version:
            *static_cast<unsigned*>(data) = fe.options_version;
            return true;
        case retro_env_set_core_options_v2: {
            // Below version 2 the call is refused and nothing is recorded. option_keys is cleared
            // on each declaration but option_defaults is not, so defaults from an earlier
            // declaration remain; a repeated key keeps its last default.
            if (fe.options_version < 2) return false;
            fe.options_v2 = true;
            fe.option_keys.clear();
            for (auto* d = static_cast<const retro_core_options_v2*>(data)->definitions; d->key != nullptr; ++d) {
                fe.option_keys.emplace_back(d->key);
                fe.option_defaults[d->key] = d->default_value;
            }
            return true;
        }
        case retro_env_set_variables:
            fe.option_keys.clear();
            for (auto* v = static_cast<const retro_variable*>(data); v->key != nullptr; ++v) {
                fe.option_keys.emplace_back(v->key);
                const std::string text = v->value;
                // The value reads "Description; choice|choice|...", and the default is the first
                // choice. For "Speed; normal|fast", first is 5 + 2 = 7 and '|' is at 13, giving
                // "normal". With one choice and no '|', npos makes substr take the rest.
                const auto first = text.find("; ") + 2;
                fe.option_defaults[v->key] = text.substr(first, text.find('|', first) - first);
            }
            return true;
        case retro_env_get_variable: {
            auto* v = static_cast<retro_variable*>(data);
            const auto found = fe.variables.find(v->key);
            // An option the player has no value for answers false with a null value.
            v->value = found != fe.variables.end() ? found->second.c_str() : nullptr;
            return found != fe.variables.end();
        }
        case retro_env_get_variable_update:
            *static_cast<bool*>(data) = fe.variables_updated;
            fe.variables_updated = false;
            return true;
        case retro_env_set_system_av_info:
            fe.av_rates_set.push_back(static_cast<const retro_system_av_info*>(data)->timing.fps);
            return true;
        case retro_env_set_controller_info: {
            const auto* ports = static_cast<const retro_controller_info*>(data);
            fe.controllers.clear();
            // Only port 0's list is read; num_types counts its entries.
            for (unsigned i = 0; i < ports[0].num_types; ++i) fe.controllers.emplace_back(ports[0].types[i].desc);
            return true;
        }
        case retro_env_set_serialization_quirks: fe.quirks = *static_cast<const std::uint64_t*>(data); return true;
        default: return false;
    }
}

void video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    ++fe.video_calls;
    // A failed frontend rule throws and fails the test. Rows must have no padding: a width of 320
    // needs a pitch of 1280.
    if (pitch != width * sizeof(std::uint32_t)) throw std::runtime_error("a picture's pitch is not its width");
    // A null picture is a duplicate frame: only counted, keeping the last picture. Before any
    // picture the size is 0 × 0, so an early duplicate of any real size throws.
    if (data == nullptr) {
        if (width != fe.width || height != fe.height) throw std::runtime_error("a duplicate of another size");
        ++fe.null_frames;
        return;
    }
    fe.width = width;
    fe.height = height;
    const auto* p = static_cast<const std::uint32_t*>(data);
    fe.picture.assign(p, p + static_cast<std::size_t>(width) * height);
}

std::size_t audio_batch(const std::int16_t* data, std::size_t frames) {
    // Takes at most accepts_frames frames and returns the count taken, letting a test refuse part
    // of a batch; last_batch keeps the count offered. Each frame is platform::channel_count
    // samples.
    const std::size_t taken = std::min(frames, fe.accepts_frames);
    fe.last_batch = frames;
    fe.sound.insert(fe.sound.end(), data, data + taken * platform::channel_count);
    return taken;
}

void input_poll() { ++fe.polls; }

std::int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    // Reads only port 0's joypad; ids past the 16 buttons and other ports or devices read as not
    // pressed.
    return port == 0 && device == retro_device_joypad && id < fe.pad.size() && fe.pad[id] ? 1 : 0;
}

void connect_frontend(Core& core) {
    // The callbacks are handed over before init, as the header's comment describes a frontend
    // doing before it loads a game.
    core.set_environment(environment);
    core.set_video(video);
    core.set_audio_batch(audio_batch);
    core.set_input_poll(input_poll);
    core.set_input_state(input_state);
    core.init();
}

std::uint64_t picture_hash() {
    std::uint64_t h = fnv_offset;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * fnv_prime; };
    // The size goes into the hash first, so the same pixels in another shape hash differently.
    mix(fe.width);
    mix(fe.height);
    for (const std::uint32_t p : fe.picture) mix(p);
    return h;
}

Core::Core(const char* path) {
    handle_ = open_core_library(path);
    // Each entry point is resolved by its libretro name; find throws at the first missing one.
    set_environment = reinterpret_cast<decltype(set_environment)>(find("retro_set_environment"));
    set_video = reinterpret_cast<decltype(set_video)>(find("retro_set_video_refresh"));
    set_audio_batch = reinterpret_cast<decltype(set_audio_batch)>(find("retro_set_audio_sample_batch"));
    set_input_poll = reinterpret_cast<decltype(set_input_poll)>(find("retro_set_input_poll"));
    set_input_state = reinterpret_cast<decltype(set_input_state)>(find("retro_set_input_state"));
    init = reinterpret_cast<decltype(init)>(find("retro_init"));
    deinit = reinterpret_cast<decltype(deinit)>(find("retro_deinit"));
    load_game = reinterpret_cast<decltype(load_game)>(find("retro_load_game"));
    unload_game = reinterpret_cast<decltype(unload_game)>(find("retro_unload_game"));
    run = reinterpret_cast<decltype(run)>(find("retro_run"));
    reset = reinterpret_cast<decltype(reset)>(find("retro_reset"));
    av_info = reinterpret_cast<decltype(av_info)>(find("retro_get_system_av_info"));
    system_info = reinterpret_cast<decltype(system_info)>(find("retro_get_system_info"));
    serialize_size = reinterpret_cast<decltype(serialize_size)>(find("retro_serialize_size"));
    serialize = reinterpret_cast<decltype(serialize)>(find("retro_serialize"));
    unserialize = reinterpret_cast<decltype(unserialize)>(find("retro_unserialize"));
}

// Copying is deleted, so each library handle is closed exactly once.
Core::~Core() { close_core_library(handle_); }

void* Core::find(const char* name) {
    void* f = core_library_symbol(handle_, name);
    // The exception's message is the missing symbol's name.
    if (f == nullptr) throw std::runtime_error(name);
    return f;
}

}  // namespace racer_test
