// One game in RetroArch, from loading to unloading: what each frame does
// (retro_run: the keyboard's and the pad's input in, one frame's samples
// taken as the game's clock passes them, the game's turn on its fiber, then
// the samples and the picture out), and the game itself, which RetroArch's
// reset and a loaded state replace while the picture handed, the sound not
// yet taken and the keys not yet acted on stay. Each frame's input since
// the game last started or restarted is kept, so the game can be saved and
// a saved one replayed. The frontend calls everything on its thread, except
// the keyboard callback, which may come from any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/libretro/libretro_abi.h"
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
    retro_log_printf_t log = nullptr;  // RetroArch's log; null: standard error
};

// One line in RetroArch's log (standard error without one), after "racer: ".
void log_line(const LibretroCallbacks& callbacks, retro_log_level level, const std::string& text);

// How a game starts: the moment its clock starts at, its display rate and
// the picture's shape.
struct ProgramSetup {
    LocalDateTime start;
    int frames_per_second = default_frames_per_second;
    PictureShape shape = PictureShape::wide;
};

// The keyboard callback's events a frame takes at most; more in one frame
// (a flood) are dropped.
inline constexpr std::size_t most_keyboard_events_a_frame = 64;

class LibretroProgram {
public:
    // Starts `game` and runs it until it first waits. `callbacks` are read
    // at every use and must outlive the program: a frontend may hand them
    // over again after loading (RetroArch does). The game's reset puts its
    // program-wide records back to their start values first (a loaded
    // library keeps them from an earlier game). Null with one line in
    // `error` when it cannot.
    static std::unique_ptr<LibretroProgram> start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                  const ProgramSetup& setup, std::string& error);
    // Stops the game wherever it is.
    ~LibretroProgram();
    LibretroProgram(const LibretroProgram&) = delete;
    LibretroProgram& operator=(const LibretroProgram&) = delete;

    // RetroArch's reset: the game from its start, at `setup`'s moment and rate.
    bool reset(const ProgramSetup& setup, std::string& error);
    // The game where `saved` was, replayed silently; what the frontend was
    // handed is left as it is. False with one line in `error` (no game
    // then) when it cannot.
    bool load(const SavedGame& saved, std::string& error);
    // The game since its last start or restart, as a state holds it; false
    // when its input outgrew a state (the player was told).
    bool save(SavedGame& out) const;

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
    int frames_per_second() const;
    // The local date and time on the game's clock now.
    LocalDateTime local_now() const;

    // The last picture handed, for a frame with no program (0 by 0 before any).
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

private:
    class Session;
    class GeometryShell;
    // A key event as the callback gave it.
    struct KeyboardEvent {
        bool down;
        unsigned keycode;
        std::uint32_t character;
        std::uint16_t modifiers;
    };

    LibretroProgram(const LibretroCallbacks& callbacks, const GameEntry& game, PictureShape shape);
    // Replaces the game: a fresh one at `setup`, or `saved`'s.
    bool start_session(const ProgramSetup& setup, const SavedGame* saved, std::string& error);
    FrameInput read_input();
    void hand_sound(bool audio);
    void hand_picture(bool video);
    void tell_player(const std::string& text) const;

    const LibretroCallbacks& callbacks_;
    GameEntry game_;
    PictureShape shape_;
    std::unique_ptr<GeometryShell> shell_;
    std::unique_ptr<Session> session_;
    bool can_dupe_ = false;
    bool shutdown_asked_ = false;
    bool picture_handed_ = false;
    mutable bool told_log_full_ = false;
    bool told_unseen_frames_ = false;  // the log heard of frames run only to look ahead
    std::mutex keyboard_mutex_;
    std::vector<KeyboardEvent> keyboard_events_;  // guarded by keyboard_mutex_
    std::vector<std::int16_t> sound_;             // this frame's samples, then those the frontend has not taken
    std::vector<std::uint32_t> pixels_;           // the picture handed over, 0x00RRGGBB
    unsigned width_ = 0;
    unsigned height_ = 0;
};

}  // namespace platform
