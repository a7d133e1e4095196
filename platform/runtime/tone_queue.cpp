// Tone synthesis and the queue of tones waiting to be played.
#include "platform/runtime/tone_queue.h"

#include <algorithm>
#include <cmath>

namespace platform {

bool tone_arguments_valid(double frequency, double ticks) {
    // Infinite and NaN arguments fail at once. Past that, a frequency of exactly 0 is a rest and
    // skips the range test, so 0 passes while 20 Hz does not.
    if (!std::isfinite(frequency) || !std::isfinite(ticks)) return false;
    const bool frequency_ok = frequency == 0.0 || (frequency >= tone_frequency_min && frequency <= tone_frequency_max);
    return frequency_ok && ticks >= 0.0 && ticks <= tone_ticks_max;
}

std::int64_t tone_frames(double frequency, double ticks) {
    // The duration is rounded to the nearest frame, and a rest returns it untouched.
    const auto duration = static_cast<std::int64_t>(std::llround(ticks * sample_rate / ticks_per_second));
    if (frequency == 0.0) return duration;
    // A tone of 1,000 frames at 100 Hz holds floor(2.27) = 2 whole cycles, so it keeps 2 × 441 =
    // 882 frames.
    const double cycles = std::floor(static_cast<double>(duration) * frequency / sample_rate);
    // The last upward zero crossing falls at cycles / frequency seconds; keep the
    // frames before it. The small margin absorbs rounding of an exact crossing.
    return static_cast<std::int64_t>(std::ceil(cycles * sample_rate / frequency - 1e-9));
}

std::int16_t tone_sample(double frequency, std::int64_t n) {
    if (frequency == 0.0) return 0;
    // The phase is the fraction of a cycle at frame n, from 0 up to 1. The pieces rise from 0 to
    // 1, fall to -1 and rise back to 0: at 11,025 Hz, frame 1 has phase 0.25 and level 1.
    const double phase = std::fmod(static_cast<double>(n) * frequency, static_cast<double>(sample_rate)) / sample_rate;
    double level;
    if (phase < 0.25)
        level = 4.0 * phase;
    else if (phase < 0.75)
        level = 2.0 - 4.0 * phase;
    else
        level = 4.0 * phase - 4.0;
    // The level stays within -1 to 1, so the sample stays within ±32,767.
    return static_cast<std::int16_t>(std::lround(level * tone_peak));
}

void ToneQueue::append(double frequency, std::int64_t frames) {
    if (frames <= 0) return;
    tones_.push_back({frequency, frames, 0});
    queued_total_ += frames;
}

std::size_t ToneQueue::take(std::int16_t* out, std::size_t frames) {
    std::size_t written = 0;
    while (written < frames && !tones_.empty()) {
        Tone& tone = tones_.front();
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(tone.frames - tone.position, static_cast<std::int64_t>(frames - written)));
        if (out != nullptr) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::int16_t s = tone_sample(tone.frequency, tone.position + static_cast<std::int64_t>(i));
                out[(written + i) * channel_count] = s;
                out[(written + i) * channel_count + 1] = s;
            }
        }
        tone.position += static_cast<std::int64_t>(n);
        written += n;
        // A tone leaves only once it is fully taken. One cut short by a full `out` stays at the
        // front with its position, and the next take resumes it mid-cycle.
        if (tone.position == tone.frames) tones_.pop_front();
    }
    // This counts frames whether or not `out` was null.
    taken_total_ += static_cast<std::int64_t>(written);
    return written;
}

ToneQueue::State ToneQueue::state() const {
    return {{tones_.begin(), tones_.end()}, queued_total_, taken_total_, played_total_};
}

void ToneQueue::restore(const State& state) {
    tones_.assign(state.tones.begin(), state.tones.end());
    queued_total_ = state.queued_total;
    taken_total_ = state.taken_total;
    played_total_ = state.played_total;
}

void ToneQueue::mark_played(std::int64_t frames) {
    // A negative report counts as 0, and the total is capped at taken_total: with 1,000 taken and
    // 900 played, a report of 200 leaves 1,000.
    played_total_ = std::min(played_total_ + std::max<std::int64_t>(frames, 0), taken_total_);
}

}  // namespace platform
