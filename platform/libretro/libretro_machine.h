// The machine of the libretro side, in lockstep with the frontend's frames.
// Its clock is the sound handed to the frontend: each frame is one frame's
// samples, so RetroArch's pause stops the game's time and its fast-forward
// speeds it up. The game runs on a fiber of the frontend's own thread: a
// frame switches into it, and it switches back when it waits past the
// frame's end. Within the frame the game's clock runs from the frame's first
// sample to its last: a wait for a moment inside the frame takes the sound up
// to that sample and goes on there, so the game does what it does at the
// same sample whatever the display rate. A wait spans frames until its
// deadline or a wake-up (a key, a pause, the stop, sound played). Nothing
// waits on the wall clock, so the same start and the same input at the same
// moments give the same pictures and samples.
//
// A replay (a state being loaded) runs the game's frames at full speed
// inside one switch: frames that act on no input are passed over in one
// step, so a replay costs what the game does, not the frames it spans.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "platform/libretro/libretro_fiber.h"
#include "platform/runtime/machine.h"

namespace platform {

class FrontEnd;

// Where the machine's clock stands, as a state keeps it. Times are in
// samples since the program's start.
struct FrameClock {
    std::int64_t start_local_seconds = 0;  // the local date and time at sample 0
    std::uint32_t frame = 0;               // the frame under way (0: before the first)
    std::int64_t frame_start = 0;
    std::int64_t frame_end = 0;
    std::int64_t now = 0;  // the samples taken: the game's clock
    bool woken = false;    // a wake-up waiting for the game's next wait
};

// The first sample at or after `microseconds` of the game's clock: where a
// wait for that moment ends, and where a held key's repeat is due.
std::int64_t first_sample_at(std::int64_t microseconds);

// What a replay steps through: a saved game's frames.
class FrameReplay {
public:
    // The frame at whose end the replay is over.
    virtual std::uint32_t last_frame() const = 0;
    // The first frame after `frame` that acts on anything (input, a held
    // key's repeat), or last_frame() when none does before it.
    virtual std::uint32_t next_busy_frame(std::uint32_t frame) = 0;
    // The samples of each frame until the next busy one.
    virtual std::int64_t frame_samples() const = 0;
    // Begins frame `frame` (LibretroMachine::begin_frame) and acts on its input.
    virtual void step_frame(std::uint32_t frame) = 0;

protected:
    ~FrameReplay() = default;
};

class LibretroMachine final : public Machine {
public:
    explicit LibretroMachine(const FrameClock& clock);
    // The game must have left or never started (see stop).
    ~LibretroMachine() override;
    LibretroMachine(const LibretroMachine&) = delete;
    LibretroMachine& operator=(const LibretroMachine&) = delete;

    // The runtime's port: the frame's samples are taken through it.
    void connect(RuntimePort* port) override { port_ = port; }
    // The start's local time plus the game's time.
    LocalDateTime local_now() override;
    // Microseconds of sound taken so far.
    std::int64_t steady_microseconds() override;
    // Returns when woken since the last wait or once the deadline has come;
    // until then takes the sound up to the deadline, giving the turn back
    // at each frame's end and taking it again at the next frame's.
    void wait(std::int64_t deadline) override;
    void wake() override { clock_.woken = true; }
    bool plays_tones() override { return true; }
    void picture_finished() override { picture_waiting_ = true; }
    void program_restarted() override {
        if (on_restart_) on_restart_();
    }
    // Shows the box on the front end and gives the turn back until a frame's
    // input answers it (or the game stops: No).
    bool confirm_continue_after_error(const ErrorReport& report) override;

    // ---- Set up before start().
    void set_front_end(FrontEnd* front) { front_ = front; }
    // Called on the game's fiber at each restart of the program.
    void on_program_restart(std::function<void()> listener) { on_restart_ = std::move(listener); }
    // The game steps `replay`'s frames itself before it first gives the
    // turn back: a state being loaded, replayed at full speed and silently.
    void replay(FrameReplay* replay) { replay_ = replay; }

    // ---- The frontend's thread, outside the game's turn.
    // Starts the game on its fiber and returns when it first gives the turn
    // back (after the replay, if any) or has left.
    void start(std::function<void()> game);
    // A new frame of `samples` samples, taken into `out` (left and right;
    // null: silently) as the game's clock passes them.
    void begin_frame(std::int64_t samples, std::int16_t* out);
    // Hands the game its turn and returns when it gives it back or has left.
    void run_game_turn();
    // Takes the rest of the frame's samples (the game gave the turn back,
    // or has left).
    void finish_frame() { take_sound_until(clock_.frame_end); }
    // The runtime's stop is requested, and the game runs to its end without
    // giving the turn back; it has left when this returns.
    void stop();
    // True once the game has left (its end, No, the stop).
    bool game_left() const { return fiber_ && fiber_->finished(); }
    // True once for each finished picture noted since the last call.
    bool take_finished_picture() { return std::exchange(picture_waiting_, false); }
    const FrameClock& clock() const { return clock_; }
    // The first sample of frame `frame`, a frame after the one under way,
    // with every frame before it of `frame_samples` samples.
    std::int64_t frame_start_sample(std::uint32_t frame, std::int64_t frame_samples) const;

private:
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

    // Takes the samples from the clock's position up to `position`: tones,
    // then silence; the clock moves on with them.
    void take_sound_until(std::int64_t position);
    // The frame's sound taken to its end, the next frame: from the frontend,
    // or, replaying, the replay's next busy frame, passing over the frames
    // before it (a wait until `target` may end in one of those).
    void next_frame(std::int64_t target);

    RuntimePort* port_ = nullptr;
    FrameClock clock_;
    std::int16_t* frame_out_ = nullptr;
    bool picture_waiting_ = true;  // what the game drew before the first frame
    bool stopping_ = false;
    FrontEnd* front_ = nullptr;
    FrameReplay* replay_ = nullptr;
    std::function<void()> on_restart_;
    std::unique_ptr<Fiber> fiber_;
};

}  // namespace platform
