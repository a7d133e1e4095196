// The core's entry points, which RetroArch calls, around one LibretroProgram
// while a game is loaded; the game is the one the core's entry file hands
// over (libretro_core.h). The core needs no content: loading it starts the
// game, RetroArch's reset starts the program again from its beginning, a
// state is the game since it last started or restarted and its input
// (loading one replays it), and unloading stops the game wherever it is.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/system_clock.h"
#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_core.h"
#include "platform/libretro/libretro_options.h"
#include "platform/libretro/libretro_program.h"
#include "platform/libretro/libretro_state.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/tone_queue.h"

namespace {

using namespace platform;

constexpr const char* core_name = "Racer";
constexpr const char* core_version = "1.0.0";

LibretroCallbacks callbacks;
std::unique_ptr<LibretroProgram> program;
// The keyboard callback may come from another thread than retro_run's; the
// program it reaches is kept alive meanwhile.
std::mutex program_mutex;
CoreOptions options;          // as read at load and at each change since
int declared_rate = default_frames_per_second;  // the frames a second the frontend was told
LocalDateTime loaded_at;      // the system's local time, read once at load
// The picture a frame hands while no program runs (one that could not
// start): the last one shown, or black.
std::vector<std::uint32_t> kept_picture(static_cast<std::size_t>(screen_width) * screen_height, 0);
unsigned kept_width = screen_width;
unsigned kept_height = screen_height;

void log_line(retro_log_level level, const std::string& text) { platform::log_line(callbacks, level, text); }

void on_keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    std::lock_guard guard(program_mutex);
    if (program) program->keyboard(down, keycode, character, modifiers);
}

bool start_program(LocalDateTime start) {
    std::string error;
    const ProgramSetup setup{start, options.frames_per_second, options.shape};
    auto started = LibretroProgram::start(callbacks, libretro_game(), setup, error);
    if (!started) {
        log_line(retro_log_error, error);
        return false;
    }
    std::lock_guard guard(program_mutex);
    program = std::move(started);
    return true;
}

void stop_program() {
    std::unique_ptr<LibretroProgram> stopping;
    {
        std::lock_guard guard(program_mutex);
        stopping = std::move(program);
    }
    if (!stopping) return;
    if (stopping->width() > 0) {
        kept_picture = stopping->pixels();
        kept_width = stopping->width();
        kept_height = stopping->height();
    }
    stopping.reset();  // the game runs to its end, outside the lock
}

// Where the scenery's clock starts for a new program: the fixed moment the
// player chose, or the system's time (read at load, then the game's clock).
LocalDateTime program_start() {
    LocalDateTime start;
    if (fixed_scenery_start(options.scenery, start)) return start;
    return program ? program->local_now() : loaded_at;
}

void fill_av_info(retro_system_av_info& info, int frames_per_second) {
    info.geometry = {screen_width, screen_height, static_cast<unsigned>(start_mode_width),
                     static_cast<unsigned>(start_mode_height), aspect_ratio(options.shape)};
    info.timing = {static_cast<double>(frames_per_second), static_cast<double>(sample_rate)};
}

// The frontend's display rate follows the program's (an option changed, a
// state of another rate loaded).
void declare_rate(int frames_per_second) {
    if (frames_per_second == declared_rate || callbacks.environment == nullptr) return;
    retro_system_av_info info{};
    fill_av_info(info, frames_per_second);
    if (callbacks.environment(retro_env_set_system_av_info, &info)) declared_rate = frames_per_second;
}

// An option changed in the Quick Menu: the rate from this frame on, the shape
// at once, the scenery's clock at RetroArch's next reset (the game's own
// restart keeps its clock). Returns the new rate (0: none).
int take_option_changes() {
    bool updated = false;
    if (callbacks.environment == nullptr || !callbacks.environment(retro_env_get_variable_update, &updated) ||
        !updated)
        return 0;
    const CoreOptions now = read_core_options(callbacks.environment);
    const int new_rate = now.frames_per_second != options.frames_per_second ? now.frames_per_second : 0;
    const bool new_shape = now.shape != options.shape;
    options = now;
    if (new_shape && program) program->set_shape(options.shape);
    return new_rate;
}

}  // namespace

extern "C" {

unsigned retro_api_version() { return retro_api_version_number; }

void retro_set_environment(retro_environment_t environment) {
    callbacks.environment = environment;
    bool no_game = true;
    environment(retro_env_set_support_no_game, &no_game);
    retro_log_callback log{};
    callbacks.log = environment(retro_env_get_log_interface, &log) ? log.log : nullptr;
    declare_core_options(environment);
    static const retro_controller_description port_devices[] = {
        {"RetroPad", retro_device_joypad},
        {"Keyboard", retro_device_keyboard},
    };
    static const retro_controller_info ports[] = {
        {port_devices, static_cast<unsigned>(std::size(port_devices))},
        {nullptr, 0},
    };
    environment(retro_env_set_controller_info, const_cast<retro_controller_info*>(ports));
}

void retro_set_video_refresh(retro_video_refresh_t video) { callbacks.video = video; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch) { callbacks.audio_batch = batch; }
void retro_set_input_poll(retro_input_poll_t poll) { callbacks.input_poll = poll; }
void retro_set_input_state(retro_input_state_t state) { callbacks.input_state = state; }

void retro_init() {}

// Nothing the frontend handed over is used after this.
void retro_deinit() {
    stop_program();
    callbacks = {};
}

void retro_get_system_info(retro_system_info* info) { *info = {core_name, core_version, "", false, false}; }

void retro_get_system_av_info(retro_system_av_info* info) {
    fill_av_info(*info, program ? program->frames_per_second() : options.frames_per_second);
    declared_rate = static_cast<int>(info->timing.fps);
}

// Both devices are read whichever the player picks: the pad's buttons and the
// keyboard's keys each mean what they always mean.
void retro_set_controller_port_device(unsigned, unsigned) {}

// A new game from the game's start; with no program (one that could not
// start), a new program.
void retro_reset() {
    if (!program) {
        start_program(program_start());
        return;
    }
    std::string error;
    if (!program->reset({program_start(), options.frames_per_second, options.shape}, error)) {
        log_line(retro_log_error, error);
        stop_program();
    }
}

// Every frame polls the input and hands one picture, whatever happened.
void retro_run() {
    const int new_rate = take_option_changes();
    if (program) {
        // The frame's samples are at the rate it runs at: a new one from the
        // options, or the program's own (a loaded state brings its rate).
        declare_rate(new_rate != 0 ? new_rate : program->frames_per_second());
        program->run_frame(new_rate);
        declare_rate(program->frames_per_second());
        return;
    }
    if (callbacks.input_poll != nullptr) callbacks.input_poll();
    if (callbacks.video != nullptr)
        callbacks.video(kept_picture.data(), kept_width, kept_height, kept_width * sizeof(std::uint32_t));
}

bool retro_load_game(const retro_game_info*) {
    if (callbacks.environment == nullptr) return false;
    int format = retro_pixel_format_xrgb8888;
    if (!callbacks.environment(retro_env_set_pixel_format, &format)) {
        log_line(retro_log_error, "the frontend cannot show 32-bit pixels");
        return false;
    }
    static const retro_input_descriptor descriptors[] = {
        {0, retro_device_joypad, 0, retro_pad_up, "Upper lane (8)"},
        {0, retro_device_joypad, 0, retro_pad_down, "Lower lane (2)"},
        {0, retro_device_joypad, 0, retro_pad_left, "Go / menu left (4)"},
        {0, retro_device_joypad, 0, retro_pad_right, "Stop / menu right (6)"},
        {0, retro_device_joypad, 0, retro_pad_a, "OK (5) / Yes"},
        {0, retro_device_joypad, 0, retro_pad_b, "No"},
        {0, retro_device_joypad, 0, retro_pad_start, "Pause"},
        {0, 0, 0, 0, nullptr},
    };
    callbacks.environment(retro_env_set_input_descriptors, const_cast<retro_input_descriptor*>(descriptors));
    retro_keyboard_callback keyboard{on_keyboard};
    callbacks.environment(retro_env_set_keyboard_callback, &keyboard);
    // A state is the same bytes on every system, and the game the same bit
    // for bit on each (the cross tests load one system's state in the
    // others'): no quirk, so netplay takes a peer on another system too.
    std::uint64_t quirks = 0;
    callbacks.environment(retro_env_set_serialization_quirks, &quirks);
    options = read_core_options(callbacks.environment);
    log_line(retro_log_info, "running at " + std::to_string(options.frames_per_second) + " frames a second");
    loaded_at = system_local_now();
    stop_program();
    LocalDateTime start;
    if (!fixed_scenery_start(options.scenery, start)) start = loaded_at;
    return start_program(start);
}

bool retro_load_game_special(unsigned, const retro_game_info*, std::size_t) { return false; }

void retro_unload_game() { stop_program(); }

unsigned retro_get_region() { return retro_region_ntsc; }

std::size_t retro_serialize_size() { return state_size; }

bool retro_serialize(void* data, std::size_t size) {
    SavedGame game;
    return program && program->save(game) && write_state(game, data, size);
}

// A state that is not whole and consistent leaves the game as it is.
bool retro_unserialize(const void* data, std::size_t size) {
    StateRefusal refusal;
    const std::optional<SavedGame> game = read_state(data, size, refusal);
    if (!game) {
        log_line(retro_log_warn, "the state was not loaded: " + refusal.reason);
        return false;
    }
    // With no program (one that could not start), the state's game starts one.
    if (!program && !start_program(program_start())) return false;
    std::string error;
    if (program->load(*game, error)) return true;
    log_line(retro_log_error, error);
    stop_program();
    return false;
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}
void* retro_get_memory_data(unsigned) { return nullptr; }
std::size_t retro_get_memory_size(unsigned) { return 0; }

}  // extern "C"
