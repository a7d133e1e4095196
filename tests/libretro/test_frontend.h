// A small libretro frontend for the core's tests: it loads racer_libretro as
// a frontend does, answers its environment (options, duplicates, the log),
// hands it the pad's buttons, and keeps what each frame handed over: the
// picture, the samples, and whether the frame kept the frontend's rules.
// Portable C++ but for the dynamic loading (Core).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/libretro/libretro_abi.h"

namespace racer_test {

struct Frontend {
    // ---- What the frontend answers.
    bool can_dupe = true;
    bool shows_xrgb8888 = true;
    bool gives_log = true;
    unsigned options_version = 2;                 // 0: only the oldest options
    std::map<std::string, std::string> variables;  // the player's option values
    bool variables_updated = false;               // taken by the core's next look
    std::size_t accepts_frames = SIZE_MAX;        // sample frames the audio batch takes at most
    std::array<bool, 16> pad{};
    // What the frontend wants of each frame: run-ahead's hidden frames want
    // neither picture nor sound.
    int audio_video = retro_av_enable_video | retro_av_enable_audio;

    // ---- What the core told it.
    bool no_game = false;
    int pixel_format = -1;
    int shutdowns = 0;
    retro_keyboard_event_t keyboard = nullptr;
    std::vector<std::string> option_keys;       // declared options, v2 or oldest
    std::map<std::string, std::string> option_defaults;
    bool options_v2 = false;
    std::vector<std::string> controllers;       // port 0's devices
    std::optional<std::uint64_t> quirks;
    std::vector<std::string> log_lines;
    std::vector<std::string> messages;          // SET_MESSAGE's, shown to the player
    std::vector<double> av_rates_set;           // SET_SYSTEM_AV_INFO's frames a second
    float geometry_aspect = 0;                  // the last SET_GEOMETRY's
    int geometry_calls = 0;

    // ---- Each frame.
    std::vector<std::uint32_t> picture;  // the picture in view, 0x00RRGGBB
    unsigned width = 0;
    unsigned height = 0;
    int video_calls = 0;
    int null_frames = 0;
    int polls = 0;
    std::size_t last_batch = 0;
    std::vector<std::int16_t> sound;  // every sample taken, left and right
};

// The one frontend of the process (the core's callbacks are plain functions).
extern Frontend fe;

bool environment(unsigned cmd, void* data);
void video(const void* data, unsigned width, unsigned height, std::size_t pitch);
std::size_t audio_batch(const std::int16_t* data, std::size_t frames);
void input_poll();
std::int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);

// The core, loaded as a frontend loads it.
class Core {
public:
    // The game's core, or another at `path` (a test's core).
    explicit Core(const char* path = RACER_LIBRETRO_CORE);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void (*set_environment)(retro_environment_t) = nullptr;
    void (*set_video)(retro_video_refresh_t) = nullptr;
    void (*set_audio_batch)(retro_audio_sample_batch_t) = nullptr;
    void (*set_input_poll)(retro_input_poll_t) = nullptr;
    void (*set_input_state)(retro_input_state_t) = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    bool (*load_game)(const retro_game_info*) = nullptr;
    void (*unload_game)() = nullptr;
    void (*run)() = nullptr;
    void (*reset)() = nullptr;
    void (*av_info)(retro_system_av_info*) = nullptr;
    void (*system_info)(retro_system_info*) = nullptr;
    std::size_t (*serialize_size)() = nullptr;
    bool (*serialize)(void*, std::size_t) = nullptr;
    bool (*unserialize)(const void*, std::size_t) = nullptr;

private:
    void* find(const char* name);
    void* handle_ = nullptr;
};

// Hands `core` this frontend's callbacks (environment, picture, sound, input)
// and initialises it, as a frontend does before it loads a game.
void connect_frontend(Core& core);

// A hash of the picture in view (its size and pixels), to compare runs.
std::uint64_t picture_hash();

}  // namespace racer_test
