// The sound clock's rules: the device's reports, the count between them, the
// stall and the silent clock.
#include "platform/runtime/sound_clock.h"

#include <algorithm>

namespace platform {
namespace {

// With an audio device, how often a wait for the sound looks again even if
// the device has not reported: it may have stopped, which counts only after
// device_stall_microseconds, so a look every 0.1 s is soon enough.
constexpr std::int64_t device_report_poll_microseconds = 100'000;

// Microseconds for `frames` frames at the tones' rate, rounded up.
std::int64_t microseconds_for(std::int64_t frames) {
    return (frames * microseconds_per_second + sample_rate - 1) / sample_rate;
}

}  // namespace

// True while the device plays the queue: it is there, and it has played
// something within device_stall_microseconds or has had nothing to play.
bool SoundClock::device_plays_now(std::int64_t now) {
    if (!machine_.plays_tones()) return false;
    if (tones_.unplayed() == 0) last_progress_time_ = now;
    return now - last_progress_time_ < device_stall_microseconds;
}

void SoundClock::advance_silent_playback() {
    const std::int64_t now = machine_.steady_microseconds();
    if (device_plays_now(now)) {
        silent_clock_running_ = false;
        return;
    }
    if (!silent_clock_running_) {
        // The device has just gone or stopped (or never came): the silent
        // clock plays on from here, with no credit for the time the device
        // had the queue.
        silent_clock_running_ = true;
        silent_start_time_ = now;
        silent_start_played_ = tones_.played_total();
        return;
    }
    const std::int64_t elapsed = now - silent_start_time_;
    const std::int64_t due = silent_start_played_ + elapsed * sample_rate / microseconds_per_second;
    const std::int64_t target = std::min(due, tones_.queued_total());
    // A device that stopped may have taken frames it never reported played:
    // those count as played by the clock, but are not taken twice.
    if (target > tones_.taken_total()) tones_.take(nullptr, static_cast<std::size_t>(target - tones_.taken_total()));
    if (target > tones_.played_total()) tones_.mark_played(target - tones_.played_total());
}

void SoundClock::queue(double frequency, double ticks) {
    advance_silent_playback();
    if (tones_.unplayed() == 0) {
        // The silent clock starts playing a tone the moment it arrives at an
        // idle queue, and a device's silence is counted from then.
        silent_start_time_ = machine_.steady_microseconds();
        silent_start_played_ = tones_.played_total();
        last_progress_time_ = silent_start_time_;
    }
    const std::int64_t frames = tone_frames(frequency, ticks);
    tones_.append(frequency, frames);
}

std::int64_t SoundClock::unplayed() {
    advance_silent_playback();
    return tones_.unplayed();
}

// Frames the device has played by `now`, as best known: what it reported,
// and since then the time passed at the tones' rate, never more than it was
// handed. A device reports in bursts (a mixer may play tens of milliseconds
// at a time); counting on between reports keeps the race's passes evenly
// paced.
std::int64_t SoundClock::device_played_by(std::int64_t now) const {
    const std::int64_t since = std::max<std::int64_t>(now - last_progress_time_, 0) * sample_rate / microseconds_per_second;
    return std::min(tones_.played_total() + since, tones_.taken_total());
}

std::optional<std::int64_t> SoundClock::look_again_at(std::int64_t backlog) {
    advance_silent_playback();
    if (tones_.unplayed() <= backlog) return std::nullopt;
    const std::int64_t now = machine_.steady_microseconds();
    if (silent_clock_running_) {
        // The moment the silent clock will have played enough.
        return silent_start_time_ + microseconds_for(tones_.queued_total() - backlog - silent_start_played_);
    }
    const std::int64_t unplayed_by_now = tones_.queued_total() - device_played_by(now);
    if (unplayed_by_now <= backlog) return std::nullopt;
    // The moment the device will have played enough at its rate, or its next
    // report, whichever comes first; a look at least every
    // device_report_poll_microseconds in case it stopped.
    return std::min(now + microseconds_for(unplayed_by_now - backlog), now + device_report_poll_microseconds);
}

SoundClock::State SoundClock::state() const {
    return {tones_.state(), silent_start_time_, silent_start_played_, silent_clock_running_, last_progress_time_};
}

void SoundClock::restore(const State& state) {
    tones_.restore(state.queue);
    silent_start_time_ = state.silent_start_time;
    silent_start_played_ = state.silent_start_played;
    silent_clock_running_ = state.silent_clock_running;
    last_progress_time_ = state.last_progress_time;
    waiter_backlog_ = no_waiter;
}

bool SoundClock::played(std::int64_t frames) {
    tones_.mark_played(frames);
    if (frames > 0) last_progress_time_ = machine_.steady_microseconds();
    // Only a wait for the sound that has now been played wants waking.
    return waiter_backlog_ != no_waiter && tones_.unplayed() <= waiter_backlog_;
}

}  // namespace platform
