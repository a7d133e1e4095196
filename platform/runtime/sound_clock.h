// The sound clock: the tone queue and how much of it has been played, which
// is what paces the game. An audio device reports what it played; between
// its reports the count runs on at the tones' rate, never past what the
// device was handed. Without a device, or with one that has played nothing
// for device_stall_microseconds while sound waits, a silent clock plays the
// queue at the real-time rate until the device reports again.
//
// Threads: the runtime calls everything with its own lock held; the only
// calls out of it are Machine::plays_tones and steady_microseconds, which
// read a flag or a clock and take no lock on every machine (see machine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/runtime/machine.h"
#include "platform/runtime/tone_queue.h"

namespace platform {

// A device that has played nothing for this long while sound waits is taken
// as stopped: the silent clock plays the queue until the device reports
// progress again, so the game never stops because of its sound.
inline constexpr std::int64_t device_stall_microseconds = 500'000;

class SoundClock {
public:
    explicit SoundClock(Machine& machine) : machine_(machine) {}

    // Appends a tone (`ticks` in 1/18.2 s, valid arguments only). The
    // runtime tells the machine of it once its lock is let go.
    void queue(double frequency, double ticks);
    // Frames queued and not yet played, as of the last look.
    std::int64_t unplayed();
    // Looks at the clock: nothing when no more than `backlog` frames are
    // unplayed by now; otherwise the steady time at which to look again
    // (when enough will have been played, or the device's next report is
    // due at the latest).
    std::optional<std::int64_t> look_again_at(std::int64_t backlog);
    // While the game thread waits for the sound to come down to `backlog`.
    void set_waiter(std::int64_t backlog) { waiter_backlog_ = backlog; }
    void clear_waiter() { waiter_backlog_ = no_waiter; }

    // The device's side: takes up to `frames` frames to play (null `out`:
    // taken silently) and returns how many; later reports those played.
    // played() returns true when that lets a waiting game thread go on.
    std::size_t take(std::int16_t* out, std::size_t frames) { return tones_.take(out, frames); }
    bool played(std::int64_t frames);

    // The queue and the clock's counts, as a restart carries them over (no
    // waiter: a restart is a step of the game, never inside a wait).
    struct State {
        ToneQueue::State queue;
        std::int64_t silent_start_time = 0;
        std::int64_t silent_start_played = 0;
        bool silent_clock_running = false;
        std::int64_t last_progress_time = 0;
    };
    State state() const;
    void restore(const State& state);

private:
    bool device_plays_now(std::int64_t now);
    std::int64_t device_played_by(std::int64_t now) const;
    void advance_silent_playback();

    static constexpr std::int64_t no_waiter = -1;

    Machine& machine_;
    ToneQueue tones_;
    // Without an audio device, or with one that has stopped, the queue is
    // played silently by the clock, from this moment and played count on.
    std::int64_t silent_start_time_ = 0;
    std::int64_t silent_start_played_ = 0;
    bool silent_clock_running_ = false;    // false until the first look, and while a device plays
    std::int64_t last_progress_time_ = 0;  // when the device last played something, or sound began to wait
    std::int64_t waiter_backlog_ = no_waiter;
};

}  // namespace platform
