// The tone queue: tones kept in call order as (frequency, length) and
// synthesised only as they are taken for playing, so a long tone costs no
// memory. It counts the frames queued, taken for the output and reported
// played; the played count is what paces the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/runtime/day_clock.h"  // ticks_per_second: a tone's duration counts these ticks

namespace platform {

inline constexpr int sample_rate = 44100;        // frames a second, both channels equal
inline constexpr int channel_count = 2;
inline constexpr int tone_peak = 32767;          // triangle wave amplitude
inline constexpr double tone_frequency_min = 37.0;
inline constexpr double tone_frequency_max = 32767.0;
inline constexpr double tone_ticks_max = 65535.0;

// True for the arguments play_tone accepts: a frequency of 0 (a rest) or 37 to
// 32,767 Hz and a duration of 0 to 65,535 ticks.
bool tone_arguments_valid(double frequency, double ticks);

// Frames of a tone as synthesised: the duration in frames, cut at the last
// upward zero crossing so that only whole cycles remain (a rest keeps its
// whole duration). 100 Hz for one tick gives 2,205 frames.
std::int64_t tone_frames(double frequency, double ticks);

// Sample `n` of a triangle wave of `frequency` that starts at 0 rising; 0 for a rest.
std::int16_t tone_sample(double frequency, std::int64_t n);

// Not thread-safe by itself: the runtime guards it with its mutex.
class ToneQueue {
public:
    struct Tone {
        double frequency;
        std::int64_t frames;
        std::int64_t position;  // frames of this tone already taken
    };
    // Everything the queue holds: what a restart carries over and a saved
    // game keeps.
    struct State {
        std::vector<Tone> tones;  // in call order; the first may be partly taken
        std::int64_t queued_total = 0;
        std::int64_t taken_total = 0;
        std::int64_t played_total = 0;
    };
    State state() const;
    // The queue becomes `state` (whose counts must agree with its tones).
    void restore(const State& state);

    // Appends a tone of `frames` frames (see tone_frames); an empty tone is skipped.
    void append(double frequency, std::int64_t frames);

    // Writes up to `frames` stereo frames of the tones in order into `out`
    // (2 x frames samples) and returns how many it wrote; fewer when the queue
    // runs out. A null `out` takes the frames without writing them.
    std::size_t take(std::int16_t* out, std::size_t frames);

    // The output reports frames it has finished playing (never more than taken).
    void mark_played(std::int64_t frames);

    std::int64_t queued_total() const { return queued_total_; }
    std::int64_t taken_total() const { return taken_total_; }
    std::int64_t played_total() const { return played_total_; }
    std::int64_t unplayed() const { return queued_total_ - played_total_; }

private:
    std::deque<Tone> tones_;
    std::int64_t queued_total_ = 0;
    std::int64_t taken_total_ = 0;
    std::int64_t played_total_ = 0;
};

}  // namespace platform
