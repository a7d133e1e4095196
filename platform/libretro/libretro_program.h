// One game in RetroArch, from loading (or RetroArch's reset) to unloading:
// the runtime on the lockstep machine, the one front end, the game on a
// thread of its own that runs only in a frame's turn, and what each frame
// does (retro_run): the keyboard's and the pad's presses in, one frame's
// samples taken and the clock moved on by them, the game's turn, then the
// samples and the picture out. Each frame's input is kept, so the program
// can be saved and a saved one replayed. The frontend calls everything on
// its thread, except the keyboard callback, which may come from any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_input.h"
#include "platform/libretro/libretro_options.h"
#include "platform/libretro/libretro_state.h"
#include "platform/runtime/game_entry.h"
#include "platform/runtime/local_date.h"

namespace platform {

// The frontend's callbacks, as retro_set_* handed them over.
struct LibretroCallbacks {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
};

// The game's picture, and the largest picture (the start-up text screen).
inline constexpr unsigned core_base_width = 320;
inline constexpr unsigned core_base_height = 200;

// How a program starts: the moment its clock starts at, its display rate
// and the picture's shape.
struct ProgramSetup {
    LocalDateTime start;
    int frames_per_second = default_frames_per_second;
    PictureShape shape = PictureShape::wide;
};

class LibretroProgram {
public:
    // Starts `game` and runs it until it first waits; with `saved`, replays
    // that game's frames first (its start and rate then replace `setup`'s).
    // `callbacks` are read at every use and must outlive the program: a
    // frontend may hand them over again after loading (RetroArch does).
    // The game's reset puts its program-wide records back to their start
    // values first (a loaded library keeps them from an earlier game). Null
    // with one line in `error` when it cannot.
    static std::unique_ptr<LibretroProgram> start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                  const ProgramSetup& setup,
                                                  const SavedGame* saved, std::string& error);
    // Stops the game wherever it is and joins its thread.
    ~LibretroProgram();
    LibretroProgram(const LibretroProgram&) = delete;
    LibretroProgram& operator=(const LibretroProgram&) = delete;

    // The frontend's frame: polls the input, steps the game one frame and
    // hands exactly one picture (or a duplicate) and the frame's samples.
    // `new_rate` (0: none) is a display rate taking effect from this frame.
    // Asks the frontend to shut down once the game has ended.
    void run_frame(int new_rate);
    // A key event from RetroArch's keyboard callback; acted on at the next frame.
    void keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers);
    // The picture's shape from now on (the geometry told to the frontend).
    void set_shape(PictureShape shape);

    bool game_over() const;
    int frames_per_second() const { return frames_per_second_; }
    // The local date and time on the game's clock now.
    LocalDateTime local_now() const;
    // The game so far, as a state holds it; false when its input outgrew a state.
    bool save(SavedGame& out) const;

    // The last picture handed, for a frame with no program (0 by 0 before any).
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

private:
    struct Session;
    LibretroProgram(const LibretroCallbacks& callbacks, const ProgramSetup& setup);
    FrameInput read_input();
    // One frame's input acted on and its samples taken (into `out`, or
    // silently when null), the clock moved on.
    std::size_t step(const FrameInput& input, std::int16_t* out);
    void replay_step();
    void act(const InputAction& action);
    void hand_sound(std::size_t frames);
    void hand_picture();

    const LibretroCallbacks& callbacks_;
    std::int64_t start_local_seconds_;
    int frames_per_second_;
    PictureShape shape_;
    std::unique_ptr<Session> session_;
    bool can_dupe_ = false;
    bool shutdown_asked_ = false;
    bool picture_handed_ = false;
    std::uint32_t frames_ = 0;  // frames stepped since the start
    InputLog log_;
    // A replay's events and where it has got to (the game thread's, during it).
    const std::vector<InputEvent>* replaying_ = nullptr;
    std::size_t replay_next_ = 0;
    std::uint16_t replay_pad_ = 0;
    PadRepeater pad_;
    std::mutex keyboard_mutex_;
    std::vector<InputAction> keyboard_actions_;  // guarded by keyboard_mutex_
    std::vector<std::int16_t> samples_;          // this frame's, then those the frontend has not taken
    std::vector<std::uint32_t> pixels_;  // the picture handed over, 0x00RRGGBB
    unsigned width_ = 0;
    unsigned height_ = 0;
};

}  // namespace platform
