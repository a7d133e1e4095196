// The part of the libretro interface this core uses, declared from the
// interface's documentation: the entry points a frontend calls, the callbacks
// it hands over, the few structures they pass, and the numbers of the
// environment commands, devices, buttons and keys we ask about. C layout and
// C linkage, as a frontend loading the shared library expects.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr unsigned retro_api_version_number = 1;

// Environment commands (retro_environment_t's first argument).
inline constexpr unsigned retro_env_get_can_dupe = 3;             // bool*: NULL frames allowed
inline constexpr unsigned retro_env_set_message = 6;              // const retro_message*: shown to the player
inline constexpr unsigned retro_env_shutdown = 7;                 // no data: the frontend should quit
inline constexpr unsigned retro_env_set_pixel_format = 10;        // const retro_pixel_format*
inline constexpr unsigned retro_env_set_input_descriptors = 11;   // const retro_input_descriptor*, ended by a null description
inline constexpr unsigned retro_env_set_keyboard_callback = 12;   // const retro_keyboard_callback*
inline constexpr unsigned retro_env_set_support_no_game = 18;     // const bool*
inline constexpr unsigned retro_env_get_variable = 15;            // retro_variable*: the option's value now
inline constexpr unsigned retro_env_set_variables = 16;           // const retro_variable*: options, the oldest way
inline constexpr unsigned retro_env_get_variable_update = 17;     // bool*: an option changed since the last look
inline constexpr unsigned retro_env_get_log_interface = 27;       // retro_log_callback*
inline constexpr unsigned retro_env_set_system_av_info = 32;      // const retro_system_av_info*
inline constexpr unsigned retro_env_set_controller_info = 35;     // const retro_controller_info*, ended by a null list
inline constexpr unsigned retro_env_set_geometry = 37;            // const retro_game_geometry*
inline constexpr unsigned retro_env_set_serialization_quirks = 44;  // std::uint64_t*: the state's limits
inline constexpr unsigned retro_env_get_core_options_version = 52;  // unsigned*
inline constexpr unsigned retro_env_set_core_options_v2 = 67;     // const retro_core_options_v2*
// Commands the frontend may not know yet carry this bit.
inline constexpr unsigned retro_env_experimental = 0x10000;
// int*: what the frontend wants of this frame (run-ahead's hidden frames want neither).
inline constexpr unsigned retro_env_get_audio_video_enable = 47 | retro_env_experimental;
inline constexpr int retro_av_enable_video = 1;
inline constexpr int retro_av_enable_audio = 2;

// Serialization quirks: the state depends on the system the core runs on
// (the game's floating-point arithmetic may round differently elsewhere).
inline constexpr std::uint64_t retro_serialization_quirk_platform_dependent = 1u << 6;

// Log levels of the frontend's log interface.
enum retro_log_level { retro_log_debug = 0, retro_log_info, retro_log_warn, retro_log_error };

// Pixel formats: 32-bit words 0x00RRGGBB in the machine's byte order.
inline constexpr int retro_pixel_format_xrgb8888 = 1;

// Input devices and the RetroPad's buttons.
inline constexpr unsigned retro_device_joypad = 1;
inline constexpr unsigned retro_device_keyboard = 3;
inline constexpr unsigned retro_pad_b = 0;
inline constexpr unsigned retro_pad_y = 1;
inline constexpr unsigned retro_pad_select = 2;
inline constexpr unsigned retro_pad_start = 3;
inline constexpr unsigned retro_pad_up = 4;
inline constexpr unsigned retro_pad_down = 5;
inline constexpr unsigned retro_pad_left = 6;
inline constexpr unsigned retro_pad_right = 7;
inline constexpr unsigned retro_pad_a = 8;
inline constexpr unsigned retro_pad_x = 9;

// Keyboard key codes the keyboard callback reports (a subset), and its
// modifier bits. Printable keys carry their character besides.
inline constexpr unsigned retro_key_pause = 19;
inline constexpr unsigned retro_key_keypad_0 = 256;  // the keypad's 0 to 9 are 256 to 265
inline constexpr unsigned retro_key_keypad_9 = 265;
inline constexpr unsigned retro_key_break = 318;
inline constexpr std::uint16_t retro_mod_ctrl = 0x02;

// Region of the content.
inline constexpr unsigned retro_region_ntsc = 0;

struct retro_system_info {
    const char* library_name;
    const char* library_version;
    const char* valid_extensions;
    bool need_fullpath;
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

struct retro_system_av_info {
    retro_game_geometry geometry;
    retro_system_timing timing;
};

struct retro_game_info {
    const char* path;
    const void* data;
    std::size_t size;
    const char* meta;
};

struct retro_message {
    const char* msg;
    unsigned frames;  // how long it is shown
};

struct retro_input_descriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char* description;
};

typedef void (*retro_keyboard_event_t)(bool down, unsigned keycode, std::uint32_t character,
                                       std::uint16_t key_modifiers);
struct retro_keyboard_callback {
    retro_keyboard_event_t callback;
};

typedef void (*retro_log_printf_t)(retro_log_level level, const char* format, ...);
struct retro_log_callback {
    retro_log_printf_t log;
};

struct retro_controller_description {
    const char* desc;
    unsigned id;
};
struct retro_controller_info {
    const retro_controller_description* types;
    unsigned num_types;
};

struct retro_variable {
    const char* key;
    const char* value;
};

inline constexpr std::size_t retro_core_option_values_max = 128;
struct retro_core_option_value {
    const char* value;
    const char* label;
};
struct retro_core_option_v2_category {
    const char* key;
    const char* desc;
    const char* info;
};
struct retro_core_option_v2_definition {
    const char* key;
    const char* desc;
    const char* desc_categorized;
    const char* info;
    const char* info_categorized;
    const char* category_key;
    retro_core_option_value values[retro_core_option_values_max];
    const char* default_value;
};
struct retro_core_options_v2 {
    retro_core_option_v2_category* categories;
    retro_core_option_v2_definition* definitions;
};

typedef bool (*retro_environment_t)(unsigned cmd, void* data);
typedef void (*retro_video_refresh_t)(const void* data, unsigned width, unsigned height, std::size_t pitch);
typedef void (*retro_audio_sample_t)(std::int16_t left, std::int16_t right);
typedef std::size_t (*retro_audio_sample_batch_t)(const std::int16_t* data, std::size_t frames);
typedef void (*retro_input_poll_t)();
typedef std::int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

// The entry points, as the frontend finds them in the shared library.
unsigned retro_api_version();
void retro_set_environment(retro_environment_t);
void retro_set_video_refresh(retro_video_refresh_t);
void retro_set_audio_sample(retro_audio_sample_t);
void retro_set_audio_sample_batch(retro_audio_sample_batch_t);
void retro_set_input_poll(retro_input_poll_t);
void retro_set_input_state(retro_input_state_t);
void retro_init();
void retro_deinit();
void retro_get_system_info(retro_system_info* info);
void retro_get_system_av_info(retro_system_av_info* info);
void retro_set_controller_port_device(unsigned port, unsigned device);
void retro_reset();
void retro_run();
std::size_t retro_serialize_size();
bool retro_serialize(void* data, std::size_t size);
bool retro_unserialize(const void* data, std::size_t size);
void retro_cheat_reset();
void retro_cheat_set(unsigned index, bool enabled, const char* code);
bool retro_load_game(const retro_game_info* game);
bool retro_load_game_special(unsigned game_type, const retro_game_info* info, std::size_t num_info);
void retro_unload_game();
unsigned retro_get_region();
void* retro_get_memory_data(unsigned id);
std::size_t retro_get_memory_size(unsigned id);

}  // extern "C"
