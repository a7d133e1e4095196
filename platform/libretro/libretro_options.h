// The core's options as RetroArch's Quick Menu shows them: the display rate
// the core declares, the clock the scenery follows and the picture's shape.
// Declared once (core options v2 where the frontend takes them, the oldest
// way otherwise) and read at load and whenever the frontend says one changed.
#pragma once

#include <cstdint>

#include "platform/libretro/libretro_abi.h"
#include "platform/runtime/local_date.h"

namespace platform {

// The frames a second the core may declare: each a whole number of samples a
// frame at 44,100 Hz, so a frame's sound is whole and the game's clock, the
// samples handed, moves by the same amount every frame.
inline constexpr int default_frames_per_second = 60;
inline constexpr int offered_frames_per_second[] = {60, 50, 75, 90, 100};
bool offered_rate(int frames_per_second);
// 735 at 60 frames a second, 882 at 50.
int samples_per_frame(int frames_per_second);

// Whose clock sets the scenery (summer day, summer night or winter): the
// system's, or a fixed moment for handhelds whose clock is often unset.
enum class SceneryClock : std::uint8_t { system, summer_day, summer_night, winter };
// The moment a fixed scenery clock starts at, in `start`; false for the
// system's clock, whose moment the caller reads itself.
bool fixed_scenery_start(SceneryClock clock, LocalDateTime& start);

// The desktop window's 16:10, or 4:3 as a CRT showed the picture.
enum class PictureShape : std::uint8_t { wide, crt };
float aspect_ratio(PictureShape shape);

struct CoreOptions {
    int frames_per_second = default_frames_per_second;
    SceneryClock scenery = SceneryClock::system;
    PictureShape shape = PictureShape::wide;
};

// Tells the frontend the options, their values and defaults.
void declare_core_options(retro_environment_t environment);
// The options' values now; the default for any the frontend does not give
// or gives a value we do not know.
CoreOptions read_core_options(retro_environment_t environment);

}  // namespace platform
