// One game in RetroArch, from retro_load_game to retro_unload_game: the
// runtime on the sound-taken clock, the one front end, the game on a thread
// of its own, and what each frame does (retro_run): the keyboard's and the
// pad's presses in, this frame's samples out and the clock moved on by them,
// the latest finished picture out. The frontend calls everything on its
// thread, except the keyboard callback, which may come from any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_input.h"
#include "platform/libretro/libretro_machine.h"
#include "platform/runtime/game_entry.h"

namespace platform {

// The frontend's callbacks, as retro_set_* handed them over.
struct LibretroCallbacks {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
};

// The core's timing and picture sizes, as it declares them.
inline constexpr double core_frames_per_second = 60.0;
inline constexpr int sound_frames_per_video_frame = 735;  // 44,100 Hz / 60
// The game's picture, and the largest picture (the start-up text screen).
inline constexpr unsigned core_base_width = 320;
inline constexpr unsigned core_base_height = 200;

class LibretroProgram {
public:
    // Starts `game` on its own thread. `callbacks` are read at every use and
    // must outlive the program: a frontend may hand them over again after
    // loading (RetroArch does). `fresh` puts the game's program-wide
    // records back to their start values first (a loaded library keeps them
    // from an earlier game). Null with one line in `error` when it cannot.
    static std::unique_ptr<LibretroProgram> start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                  void (*fresh)(), std::string& error);
    // Stops the game wherever it is and joins its thread.
    ~LibretroProgram();
    LibretroProgram(const LibretroProgram&) = delete;
    LibretroProgram& operator=(const LibretroProgram&) = delete;

    // The frontend's frame. Asks the frontend to shut down once the game has ended.
    void run_frame();
    // A key event from RetroArch's keyboard callback; acted on at the next frame.
    void keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers);

private:
    struct Session;
    explicit LibretroProgram(const LibretroCallbacks& callbacks);
    void act(const InputAction& action);
    void read_pad();
    void hand_picture();

    const LibretroCallbacks& callbacks_;
    std::unique_ptr<Session> session_;
    bool can_dupe_ = false;
    bool shutdown_asked_ = false;
    bool picture_handed_ = false;
    PadRepeater pad_;
    std::mutex keyboard_mutex_;
    std::vector<InputAction> keyboard_actions_;  // guarded by keyboard_mutex_
    std::vector<InputAction> keyboard_now_;      // the frame's copy
    std::vector<std::int16_t> samples_;
    std::vector<std::uint32_t> pixels_;  // the picture handed over, 0x00RRGGBB
    unsigned width_ = 0;
    unsigned height_ = 0;
};

}  // namespace platform
