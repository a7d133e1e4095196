// The libretro core's pace and processor time a frame, without RetroArch:
// a small frontend loads the core, starts the race, stops the blue car (it
// starts in the standing car's lane) and then runs the core's frames flat
// out, as fast as the machine allows, or paced at 60 frames a second of real
// time as RetroArch runs them ("paced"). It prints the race's new pictures a
// second of game time (new pictures in 60 frames), the frames a second the
// machine managed, and the processor time a frame (every thread of the
// process: the core's game thread included). Built for each system the core
// is built for, so that the core built for aarch64 can be measured under
// qemu-aarch64 beside the native one:
//   racer_core_pace CORE [FRAMES [paced]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/libretro/core_library.h"
#include "platform/libretro/libretro_abi.h"

namespace {

constexpr double frames_per_second = 60.0;
// Ten seconds of game time: well inside a race, which lasts far longer.
constexpr long default_frames = 600;
// Frames before the race is taken to be on screen, and the frames a press of
// a pad button lasts.
constexpr int frames_to_first_picture_bound = 600;
constexpr int press_frames = 2;
constexpr double microseconds_per_second = 1e6;

int new_pictures = 0;
bool pressing_right = false;

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case retro_env_get_can_dupe: *static_cast<bool*>(data) = true; return true;
        case retro_env_set_support_no_game:
        case retro_env_set_pixel_format:
        case retro_env_set_geometry:
        case retro_env_set_input_descriptors:
        case retro_env_set_keyboard_callback:
        case retro_env_shutdown: return true;
        default: return false;
    }
}
void video(const void* data, unsigned, unsigned, std::size_t) {
    if (data != nullptr) ++new_pictures;
}
std::size_t audio_batch(const std::int16_t*, std::size_t frames) { return frames; }
void input_poll() {}
std::int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    return port == 0 && device == retro_device_joypad && id == retro_pad_right && pressing_right ? 1 : 0;
}

template <typename F>
F entry(void* core, const char* name) {
    auto* f = reinterpret_cast<F>(racer_test::core_library_symbol(core, name));
    if (f == nullptr) throw std::runtime_error(name);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: racer_core_pace CORE [FRAMES]\n");
        return 2;
    }
    const long frames = argc > 2 ? std::atol(argv[2]) : default_frames;
    const bool paced = argc > 3 && std::string(argv[3]) == "paced";
    const auto frame_time = std::chrono::duration<double>(1.0 / frames_per_second);
    try {
        void* core = racer_test::open_core_library(argv[1]);
        entry<void (*)(retro_environment_t)>(core, "retro_set_environment")(environment);
        entry<void (*)(retro_video_refresh_t)>(core, "retro_set_video_refresh")(video);
        entry<void (*)(retro_audio_sample_batch_t)>(core, "retro_set_audio_sample_batch")(audio_batch);
        entry<void (*)(retro_input_poll_t)>(core, "retro_set_input_poll")(input_poll);
        entry<void (*)(retro_input_state_t)>(core, "retro_set_input_state")(input_state);
        entry<void (*)()>(core, "retro_init")();
        if (!entry<bool (*)(const retro_game_info*)>(core, "retro_load_game")(nullptr))
            throw std::runtime_error("the core did not start");
        const auto run = entry<void (*)()>(core, "retro_run");
        for (int i = 0; i < frames_to_first_picture_bound && new_pictures == 0; ++i) run();
        if (new_pictures == 0) throw std::runtime_error("the core handed no picture");
        pressing_right = true;
        for (int i = 0; i < press_frames; ++i) run();
        pressing_right = false;

        new_pictures = 0;
        const std::clock_t processor_began = std::clock();
        const auto began = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i) {
            run();
            if (paced)
                std::this_thread::sleep_until(
                    began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(frame_time * (i + 1)));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double processor = static_cast<double>(std::clock() - processor_began) / CLOCKS_PER_SEC;

        entry<void (*)()>(core, "retro_unload_game")();
        entry<void (*)()>(core, "retro_deinit")();
        racer_test::close_core_library(core);
        std::printf("%ld frames%s: %.1f new pictures a second of game time, %.0f frames a second "
                    "(%.1f times real time), %.0f us of processor time a frame\n",
                    frames, paced ? " paced" : " flat out", new_pictures * frames_per_second / static_cast<double>(frames),
                    static_cast<double>(frames) / seconds, static_cast<double>(frames) / seconds / frames_per_second,
                    processor / static_cast<double>(frames) * microseconds_per_second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "racer_core_pace: %s\n", e.what());
        return 1;
    }
    return 0;
}
