// The game as a libretro core: the entry points RetroArch calls, around one
// LibretroProgram while a game is loaded. The core needs no content: loading
// it starts the game, RetroArch's reset starts the program again from its
// beginning, and unloading stops the game's thread wherever it is.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "game/game.h"
#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_program.h"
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

// A game loaded again in the same process starts from the records' start values.
void fresh_records() { racer_game.reset(); }

void on_keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    std::lock_guard guard(program_mutex);
    if (program) program->keyboard(down, keycode, character, modifiers);
}

bool start_program() {
    std::string error;
    auto started = LibretroProgram::start(callbacks, racer_game, fresh_records, error);
    if (!started) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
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
    stopping.reset();  // joins the game thread, outside the lock
}

}  // namespace

extern "C" {

unsigned retro_api_version() { return retro_api_version_number; }

void retro_set_environment(retro_environment_t environment) {
    callbacks.environment = environment;
    bool no_game = true;
    environment(retro_env_set_support_no_game, &no_game);
}

void retro_set_video_refresh(retro_video_refresh_t video) { callbacks.video = video; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch) {
    callbacks.audio_batch = batch;
}
void retro_set_input_poll(retro_input_poll_t poll) { callbacks.input_poll = poll; }
void retro_set_input_state(retro_input_state_t state) { callbacks.input_state = state; }

void retro_init() {}
void retro_deinit() { stop_program(); }

void retro_get_system_info(retro_system_info* info) {
    *info = {core_name, core_version, "", false, false};
}

void retro_get_system_av_info(retro_system_av_info* info) {
    info->geometry = {core_base_width, core_base_height, static_cast<unsigned>(start_mode_width),
                      static_cast<unsigned>(start_mode_height),
                      static_cast<float>(core_base_width) / static_cast<float>(core_base_height)};
    info->timing = {core_frames_per_second, static_cast<double>(sample_rate)};
}

void retro_set_controller_port_device(unsigned, unsigned) {}

void retro_reset() {
    stop_program();
    start_program();
}

void retro_run() {
    if (program) program->run_frame();
}

bool retro_load_game(const retro_game_info*) {
    if (callbacks.environment == nullptr) return false;
    int format = retro_pixel_format_xrgb8888;
    if (!callbacks.environment(retro_env_set_pixel_format, &format)) {
        std::fputs("racer: the frontend cannot show 32-bit pixels\n", stderr);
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
    stop_program();
    return start_program();
}

bool retro_load_game_special(unsigned, const retro_game_info*, std::size_t) {
    return false;
}

void retro_unload_game() { stop_program(); }

unsigned retro_get_region() { return retro_region_ntsc; }

// The game keeps no state a frontend could save, and no memory to show.
std::size_t retro_serialize_size() { return 0; }
bool retro_serialize(void*, std::size_t) { return false; }
bool retro_unserialize(const void*, std::size_t) { return false; }
void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}
void* retro_get_memory_data(unsigned) { return nullptr; }
std::size_t retro_get_memory_size(unsigned) { return 0; }

}  // extern "C"
