// The runtime's tones: play_tone and beep queue on the sound clock and wait
// only past its safety backlog, a wait for the sound to come down to a
// backlog, and the audio output's entries that take the tones and report
// them played.
#include "platform/runtime/runtime.h"

#include "platform/runtime/timing.h"

namespace platform {

void Runtime::wait_while_unplayed_over(std::unique_lock<std::mutex>& lock, std::int64_t backlog) {
    for (;;) {
        const std::optional<std::int64_t> look_again = sound_.look_again_at(backlog);
        if (!look_again) return;
        waited_since_poll_ = true;
        sound_.set_waiter(backlog);
        try {
            wait_locked(lock, *look_again);
        } catch (...) {
            sound_.clear_waiter();
            throw;
        }
        sound_.clear_waiter();
    }
}

void Runtime::play_tone(double frequency, double ticks) {
    RACER_TIMED(record_timing(TimingEvent::tone_called));
    begin_step();
    if (!tone_arguments_valid(frequency, ticks)) {
        raise_error(illegal_function_call);
        return;
    }
    std::unique_lock lock(mutex_);
    queue_tone(lock, frequency, ticks);
    // Sound paces the loop at its next read_key, not here.
    waited_since_poll_ = true;
    wait_while_unplayed_over(lock, tone_safety_backlog_frames);
}

// The machine hears of the tone with the lock let go: its audio output may
// wake a thread of its own, which must not hold up the keys and the sound.
void Runtime::queue_tone(std::unique_lock<std::mutex>& lock, double frequency, double ticks) {
    sound_.queue(frequency, ticks);
    lock.unlock();
    machine_.tone_queued();
    lock.lock();
}

void Runtime::beep() {
    begin_step();
    std::unique_lock lock(mutex_);
    queue_tone(lock, beep_frequency, beep_seconds * ticks_per_second);
    waited_since_poll_ = true;
    wait_while_unplayed_over(lock, tone_safety_backlog_frames);
    const std::int64_t deadline = machine_.steady_microseconds() + beep_pause_microseconds;
    while (machine_.steady_microseconds() < deadline) wait_locked(lock, deadline);
}

std::size_t Runtime::take_tone_frames(std::int16_t* out, std::size_t frames) {
    std::lock_guard guard(mutex_);
    return sound_.take(out, frames);
}

void Runtime::tone_frames_played(std::int64_t frames) {
    {
        std::lock_guard guard(mutex_);
        if (!sound_.played(frames)) return;
        ++wakes_;
    }
    machine_.wake();
}

}  // namespace platform
