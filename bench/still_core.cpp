// The yardstick for RetroArch's processor use with the game's core: a core
// that only hands RetroArch a still 320 x 200 picture (as a duplicate after
// the first frame) and a frame of silence each frame, at the game core's
// rates. What RetroArch spends on it is RetroArch's own share. With
// RACER_STILL_NEW_EVERY=N in the environment it hands the same picture as a
// new one every Nth frame (3: the race's 20 pictures a second), which tells
// RetroArch's cost of taking a new picture from the core's.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/libretro/libretro_abi.h"

namespace {

constexpr unsigned width = 320;
constexpr unsigned height = 200;
constexpr double frames_per_second = 60.0;
constexpr double sample_rate = 44100.0;
constexpr std::size_t sound_frames = 735;
constexpr std::uint32_t sky = 0x5555FF;

retro_environment_t environment;
retro_video_refresh_t video;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, sky);
std::vector<std::int16_t> silence(sound_frames * 2, 0);
bool shown = false;
bool can_dupe = false;
long new_every = 0;  // 0: never again after the first
long frame = 0;

}  // namespace

extern "C" {

unsigned retro_api_version() { return retro_api_version_number; }
void retro_set_environment(retro_environment_t e) {
    environment = e;
    bool no_game = true;
    e(retro_env_set_support_no_game, &no_game);
}
void retro_set_video_refresh(retro_video_refresh_t v) { video = v; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t a) { audio_batch = a; }
void retro_set_input_poll(retro_input_poll_t p) { input_poll = p; }
void retro_set_input_state(retro_input_state_t) {}
void retro_init() {}
void retro_deinit() {}
void retro_get_system_info(retro_system_info* info) { *info = {"Still", "1.0.0", "", false, false}; }
void retro_get_system_av_info(retro_system_av_info* info) {
    info->geometry = {width, height, width, height, static_cast<float>(width) / height};
    info->timing = {frames_per_second, sample_rate};
}
void retro_set_controller_port_device(unsigned, unsigned) {}
void retro_reset() {}
void retro_run() {
    input_poll();
    audio_batch(silence.data(), sound_frames);
    const bool anew = !shown || !can_dupe || (new_every > 0 && frame % new_every == 0);
    ++frame;
    video(anew ? picture.data() : nullptr, width, height, width * sizeof(std::uint32_t));
    shown = true;
}
std::size_t retro_serialize_size() { return 0; }
bool retro_serialize(void*, std::size_t) { return false; }
bool retro_unserialize(const void*, std::size_t) { return false; }
void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}
bool retro_load_game(const retro_game_info*) {
    int format = retro_pixel_format_xrgb8888;
    environment(retro_env_get_can_dupe, &can_dupe);
    if (const char* every = std::getenv("RACER_STILL_NEW_EVERY")) new_every = std::strtol(every, nullptr, 10);
    return environment(retro_env_set_pixel_format, &format);
}
bool retro_load_game_special(unsigned, const retro_game_info*, std::size_t) { return false; }
void retro_unload_game() {}
unsigned retro_get_region() { return retro_region_ntsc; }
void* retro_get_memory_data(unsigned) { return nullptr; }
std::size_t retro_get_memory_size(unsigned) { return 0; }

}  // extern "C"
