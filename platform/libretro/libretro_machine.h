// The machine of the libretro side, in lockstep with the frontend's frames.
// Its clock is the sound handed to the frontend: each frame is one frame's
// samples, so RetroArch's pause stops the game's time and its fast-forward
// speeds it up. The game keeps a thread of its own, but it runs only while
// the frontend's thread hands it the turn and waits. Within its turn the
// game's clock runs from the frame's first sample to its last: a wait for a
// moment inside the frame takes the sound up to that sample and goes on
// there, so the game does what it does at the same sample whatever the
// display rate. The game gives the turn back when it waits for a moment
// after the frame, for a key or for the error box's answer. Nothing waits
// on the wall clock, so the same start and the same input at the same
// moments give the same pictures and samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/runtime/machine.h"

namespace platform {

class FrontEnd;

class LibretroMachine final : public Machine {
public:
    // The local date and time the clock starts at.
    explicit LibretroMachine(LocalDateTime start) : start_local_seconds_(local_seconds_from(start)) {}
    // Lets the game leave (see release) and joins its thread.
    ~LibretroMachine() override;
    LibretroMachine(const LibretroMachine&) = delete;
    LibretroMachine& operator=(const LibretroMachine&) = delete;

    // The runtime's port: the frame's samples are taken through it.
    void connect(RuntimePort* port) override { port_ = port; }
    // The start's local time plus the game's time.
    LocalDateTime local_now() override;
    // Microseconds of sound taken so far.
    std::int64_t steady_microseconds() override;
    // Returns at once when woken since the last wait or when the deadline has
    // come; otherwise takes the sound up to the deadline, within this frame,
    // and returns; at the frame's end, gives the turn back to the frontend
    // and returns when the next frame hands it over again. The caller looks
    // again after each.
    void wait(std::int64_t deadline) override;
    void wake() override;
    bool plays_tones() override { return true; }
    void picture_finished() override { picture_waiting_.store(true); }
    // Shows the box on the front end and gives the turn back until a frame's
    // input answers it (or the game stops: No).
    bool confirm_continue_after_error(const ErrorReport& report) override;

    // ---- Set up before start().
    void set_front_end(FrontEnd* front) { front_ = front; }
    // The game steps this many frames itself, by `step`, before it first
    // gives the turn back: a state being loaded, replayed at full speed.
    void replay(std::uint32_t frames, std::function<void()> step);

    // ---- The frontend's thread.
    // Starts the game on its thread and returns when it first gives the
    // turn back (after the replay, if any) or has left.
    void start(std::function<void()> game);
    // A new frame of `samples` samples, taken into `out` (left and right;
    // null: silently) as the game's clock passes them.
    void begin_frame(std::int64_t samples, std::int16_t* out);
    // Takes the rest of the frame's samples (the game gave the turn back,
    // or has left).
    void finish_frame() { take_sound_until(frame_end_); }
    // Hands the game its turn and returns when it gives it back or has left.
    void run_game_turn();
    // From now on the game never gives the turn back: the stop, so it runs
    // to its end wherever it is.
    void release();
    // Waits for the game's thread to leave; only after release().
    void join();
    // True once the game's thread has left (its end, No, the stop).
    bool game_left();
    // True once for each finished picture noted since the last call.
    bool take_finished_picture() { return picture_waiting_.exchange(false); }

private:
    // Takes the samples from the clock's position up to `position`: tones,
    // then silence; the clock moves on with them.
    void take_sound_until(std::int64_t position);
    // The frame's sound taken to its end, the turn goes back to the frontend
    // (or, replaying, the next frame begins).
    void end_turn();

    RuntimePort* port_ = nullptr;
    std::int64_t start_local_seconds_;
    // The clock in samples, the end of the frame and where its samples go:
    // the frontend's thread sets them outside the game's turn, the game's
    // thread moves the clock within it.
    std::atomic<std::int64_t> samples_{0};
    std::int64_t frame_start_ = 0;
    std::int64_t frame_end_ = 0;
    std::int16_t* frame_out_ = nullptr;
    std::atomic<bool> woken_{false};
    std::atomic<bool> picture_waiting_{true};  // what the game drew before the first frame
    FrontEnd* front_ = nullptr;
    // The replay: the game thread's alone once it started.
    std::uint32_t replay_frames_ = 0;
    std::function<void()> replay_step_;
    // The turn: who runs, the game or the frontend.
    std::mutex turn_mutex_;
    std::condition_variable turn_changed_;
    bool game_turn_ = false;  // guarded by turn_mutex_, as are the two below
    bool released_ = false;
    bool left_ = false;
    std::thread game_;
};

}  // namespace platform
