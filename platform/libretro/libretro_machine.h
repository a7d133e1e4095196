// The machine of the libretro side: its clock is the sound the frontend has
// taken. Each frame the frontend takes one frame's samples and the clock moves
// on by their length, so the frontend's pause stops the game's time, its
// fast-forward speeds it up, and the tone queue is always played by a device
// (no stall, no silent clock). Local time, the error box and the presenter
// are the real machine's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/common/real_machine.h"

namespace platform {

class LibretroMachine final : public RealMachine {
public:
    LibretroMachine() { set_plays_tones(true); }

    // Microseconds of sound taken by the frontend so far.
    std::int64_t steady_microseconds() override;
    // Waits until the sound clock reaches `deadline` or wake().
    // A frame that moves the clock past the deadline wakes the wait; in real
    // time it waits no longer than the deadline is away at normal speed.
    bool wait(std::int64_t deadline) override;
    void wake() override;
    bool confirm_continue_after_error(const ErrorReport& report) override;

    // ---- The frontend's thread.
    // The frontend took `frames` more frames of sound: the clock moves on and
    // a game waiting for that moment is woken.
    void advance(std::int64_t frames);
    // Waits up to `limit_microseconds` of real time until the game thread,
    // if the last advance() woke it or found it running, is back in a wait
    // (its pass drawn, its tone queued) or has left. Returns at once when the
    // game was waiting for a later moment, a key or the error box's answer.
    void let_game_catch_up(std::int64_t limit_microseconds);
    // The game thread has left for good (end, stop): nothing waits for it.
    void game_left();

private:
    static constexpr std::int64_t no_deadline = -1;

    std::atomic<std::int64_t> frames_taken_{0};
    // The moment the game thread waits for (no_deadline while it does not
    // wait for a moment), and its latched wake-up.
    std::atomic<std::int64_t> deadline_{no_deadline};
    std::mutex wake_mutex_;
    std::condition_variable wake_changed_;
    bool woken_ = false;  // guarded by wake_mutex_
    // Counts the game thread's entries into a wait (and its leaving), so the
    // frontend can tell that the game went round since it woke it.
    std::mutex rounds_mutex_;
    std::condition_variable rounds_changed_;
    std::uint64_t rounds_ = 0;     // guarded by rounds_mutex_, as are the three below
    bool in_wait_ = false;         // the game thread waits (or asks the error box)
    bool catch_up_ = false;        // the last advance() woke the game or found it running
    std::uint64_t catch_up_round_ = 0;  // rounds_ at that advance()
    bool left_ = false;
    void enter_wait();
    void leave_wait();
};

}  // namespace platform
