// The core's options: their declaration in both forms and their reading.
#include "platform/libretro/libretro_options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/runtime/tone_queue.h"

namespace platform {
namespace {

// The same keys serve both forms of declaration and the reading.
constexpr const char* rate_key = "racer_refresh_rate";
constexpr const char* scenery_key = "racer_scenery_clock";
constexpr const char* shape_key = "racer_picture_shape";

constexpr float wide_aspect = 16.0f / 10.0f;
constexpr float crt_aspect = 4.0f / 3.0f;

// The fixed moments: noon in July, ten at night in July, noon in January.
constexpr int fixed_year = 2000;
constexpr int july = 7;
constexpr int january = 1;
constexpr int first_day = 1;
constexpr int noon = 12;
constexpr int night_hour = 22;

// value is what the frontend stores and reports back; label is shown only in the v2 form.
struct Choice {
    const char* value;
    const char* label;
};

// Kept in SceneryClock's order: read_core_options casts the matching index straight to the enum.
constexpr Choice scenery_choices[] = {
    {"system", "System clock"},
    {"summer_day", "Summer day"},
    {"summer_night", "Summer night"},
    {"winter", "Winter"},
};
// Only the entry at index 1 selects the CRT shape when read; any other value leaves the wide
// shape.
constexpr Choice shape_choices[] = {
    {"16:10", "16:10 (as the desktop window)"},
    {"4:3", "4:3 (as a CRT showed it)"},
};

// Null when there is no environment or the call fails; the frontend may also leave value null.
const char* get_variable(retro_environment_t environment, const char* key) {
    retro_variable variable{key, nullptr};
    if (environment == nullptr || !environment(retro_env_get_variable, &variable)) return nullptr;
    return variable.value;
}

}  // namespace

// Checked at compile time: 44,100 / 60 = 735, / 50 = 882, / 75 = 588, / 90 = 490, / 100 = 441,
// each whole.
static_assert([] {
    for (const int rate : offered_frames_per_second)
        if (static_cast<int>(sample_rate) % rate != 0) return false;
    return true;
}(), "every offered rate has a whole number of samples a frame");

bool offered_rate(int frames_per_second) {
    for (const int offered : offered_frames_per_second)
        if (offered == frames_per_second) return true;
    return false;
}

// Exact for the offered rates, as the static_assert above proves.
int samples_per_frame(int frames_per_second) { return static_cast<int>(sample_rate) / frames_per_second; }

bool fixed_scenery_start(SceneryClock clock, LocalDateTime& start) {
    switch (clock) {
        case SceneryClock::system: return false;
        case SceneryClock::summer_day: start = {fixed_year, july, first_day, noon, 0, 0}; return true;
        case SceneryClock::summer_night: start = {fixed_year, july, first_day, night_hour, 0, 0}; return true;
        case SceneryClock::winter: start = {fixed_year, january, first_day, noon, 0, 0}; return true;
    }
    // Reached only for a value outside the enum; it is treated as the system's clock.
    return false;
}

// Anything but crt gives 16:10, that is 1.6.
float aspect_ratio(PictureShape shape) { return shape == PictureShape::crt ? crt_aspect : wide_aspect; }

void declare_core_options(retro_environment_t environment) {
    if (environment == nullptr) return;
    unsigned version = 0;
    // A failed query counts as version 0, so the oldest way is used.
    if (!environment(retro_env_get_core_options_version, &version)) version = 0;
    if (version >= 2) {
        // Made once and kept: the frontend may read them at any later time.
        static retro_core_option_v2_category categories[] = {{nullptr, nullptr, nullptr}};
        // Three options plus a zeroed fourth entry that ends the list; each zeroed values array
        // ends at its first unset entry.
        static retro_core_option_v2_definition definitions[4] = {};
        retro_core_option_v2_definition& rate = definitions[0];
        rate.key = rate_key;
        rate.desc = "Display rate";
        rate.info = "The frames a second the core runs at; the race keeps its speed at every rate. "
                    "Pick your display's rate (50 on a PAL television).";
        // Static, so the pointers handed to the frontend stay valid after this returns.
        static std::string rate_values[std::size(offered_frames_per_second)];
        for (std::size_t i = 0; i < std::size(offered_frames_per_second); ++i) {
            rate_values[i] = std::to_string(offered_frames_per_second[i]);
            rate.values[i] = {rate_values[i].c_str(), nullptr};
        }
        static const std::string default_rate = std::to_string(default_frames_per_second);
        rate.default_value = default_rate.c_str();
        retro_core_option_v2_definition& scenery = definitions[1];
        scenery.key = scenery_key;
        scenery.desc = "Scenery clock";
        scenery.info = "The date and time that choose the scenery: the system's clock, or a fixed "
                       "season and hour. Takes effect at the next restart.";
        for (std::size_t i = 0; i < std::size(scenery_choices); ++i)
            scenery.values[i] = {scenery_choices[i].value, scenery_choices[i].label};
        scenery.default_value = "system";
        retro_core_option_v2_definition& shape = definitions[2];
        shape.key = shape_key;
        shape.desc = "Picture shape";
        shape.info = "The picture's proportions: the desktop window's 16:10, or 4:3 as a CRT showed it.";
        for (std::size_t i = 0; i < std::size(shape_choices); ++i)
            shape.values[i] = {shape_choices[i].value, shape_choices[i].label};
        shape.default_value = "16:10";
        static retro_core_options_v2 options{categories, definitions};
        // If the frontend refuses v2, control falls through to the oldest way.
        if (environment(retro_env_set_core_options_v2, &options)) return;
    }
    // The oldest way: "Description; first|second|...", the first the default.
    static std::string rate_text;
    // Reassigned on each call so the text does not grow; the rate line becomes "Display rate;
    // 60|50|75|90|100", with 60 first as the default.
    rate_text = "Display rate; ";
    static std::string scenery_text;
    scenery_text = "Scenery clock; ";
    static std::string shape_text;
    shape_text = "Picture shape; ";
    for (std::size_t i = 0; i < std::size(offered_frames_per_second); ++i)
        rate_text += (i == 0 ? "" : "|") + std::to_string(offered_frames_per_second[i]);
    for (std::size_t i = 0; i < std::size(scenery_choices); ++i)
        scenery_text += std::string(i == 0 ? "" : "|") + scenery_choices[i].value;
    for (std::size_t i = 0; i < std::size(shape_choices); ++i)
        shape_text += std::string(i == 0 ? "" : "|") + shape_choices[i].value;
    static const retro_variable variables[] = {
        {rate_key, rate_text.c_str()},
        {scenery_key, scenery_text.c_str()},
        {shape_key, shape_text.c_str()},
        {nullptr, nullptr},
    };
    // The frontend's call takes a non-const pointer.
    environment(retro_env_set_variables, const_cast<retro_variable*>(variables));
}

CoreOptions read_core_options(retro_environment_t environment) {
    // Each option keeps its default when its value is missing or unknown.
    CoreOptions options;
    if (const char* rate = get_variable(environment, rate_key)) {
        // atoi gives 0 for text that is not a number, and offered_rate rejects 0 like any rate not
        // offered.
        const int value = std::atoi(rate);
        if (offered_rate(value)) options.frames_per_second = value;
    }
    if (const char* scenery = get_variable(environment, scenery_key)) {
        for (std::size_t i = 0; i < std::size(scenery_choices); ++i)
            if (std::strcmp(scenery, scenery_choices[i].value) == 0) options.scenery = static_cast<SceneryClock>(i);
    }
    if (const char* shape = get_variable(environment, shape_key)) {
        // Only the "4:3" value selects crt.
        if (std::strcmp(shape, shape_choices[1].value) == 0) options.shape = PictureShape::crt;
    }
    return options;
}

}  // namespace platform
