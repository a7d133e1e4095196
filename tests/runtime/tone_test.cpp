// Tone synthesis and the tone queue: lengths cut to whole cycles, the triangle
// wave's samples, rests, the accepted range, and taking frames across tones.
#include "platform/runtime/tone_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace platform {
namespace {

TEST(ToneSynthesis, HundredHertzForOneTickIsFiveWholeCycles) {
    const std::int64_t frames = tone_frames(100, 1);
    ASSERT_EQ(frames, 2205) << "5 cycles of 441 frames, 50 ms";

    ToneQueue queue;
    queue.append(100, frames);
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * channel_count, 12345);
    ASSERT_EQ(queue.take(out.data(), static_cast<std::size_t>(frames)), static_cast<std::size_t>(frames));
    auto left = [&](std::size_t n) { return out[n * channel_count]; };
    for (std::size_t n = 0; n < static_cast<std::size_t>(frames); ++n)
        ASSERT_EQ(out[n * channel_count + 1], left(n)) << "both channels equal at frame " << n;

    // Starts at 0 rising; the peak falls between frames 110 and 111 (at 110.25).
    const struct {
        std::size_t frame;
        int value;
    } samples[] = {{0, 0},       {1, 297},     {110, 32693}, {111, 32544}, {220, 149},  {221, -149},
                   {330, -32544}, {331, -32693}, {441, 0},     {442, 297},   {2204, -297}};
    for (const auto& s : samples) EXPECT_EQ(left(s.frame), s.value) << "frame " << s.frame;

    int upward_zeros = 0;
    std::int16_t highest = 0, lowest = 0;
    for (std::size_t n = 0; n < static_cast<std::size_t>(frames); ++n) {
        highest = std::max(highest, left(n));
        lowest = std::min(lowest, left(n));
        if (n + 1 < static_cast<std::size_t>(frames)) upward_zeros += left(n) == 0 && left(n + 1) > 0;
    }
    EXPECT_EQ(upward_zeros, 5) << "five whole cycles, the next would start at frame 2205";
    EXPECT_EQ(highest, 32693);
    EXPECT_EQ(lowest, -32693);
}

TEST(ToneSynthesis, PeakIsFullScaleWhenItFallsOnAFrame) {
    // 11,025 Hz has four frames a cycle: 0, peak, 0, trough.
    EXPECT_EQ(tone_sample(11025, 0), 0);
    EXPECT_EQ(tone_sample(11025, 1), 32767);
    EXPECT_EQ(tone_sample(11025, 2), 0);
    EXPECT_EQ(tone_sample(11025, 3), -32767);
    EXPECT_EQ(tone_sample(0, 17), 0) << "a rest is silent";
}

TEST(ToneSynthesis, FramesAreCutAtTheLastUpwardZeroCrossing) {
    const struct {
        double frequency;
        double ticks;
        std::int64_t frames;
    } cases[] = {
        {100, 1, 2205},          // 2,423 frames long, five whole cycles kept
        {37, 1, 2384},           // two cycles of 1,191.9 frames
        {32767, 1, 2423},        // 1,800 cycles end just before the tick does
        {440, 2, 4811},
        {1000, 18.2, 44100},     // one second of a frequency that divides the rate
        {783.99, 3.64, 8776},    // the beep: 0.2 s, 156 cycles
        {100, 0.5, 882},
        {100, 65535, 158796162}, // the longest tone
        {0, 1, 2423},            // a rest keeps its whole duration
        {0, 7, 16962},           // ... rounded to the nearest frame: 16,961.54
        {0, 0.5, 1212},          // 1,211.54
        {0, 0, 0},
        {100, 0, 0},
        {37, 0.4, 0},            // shorter than one cycle: nothing to play
    };
    for (const auto& c : cases)
        EXPECT_EQ(tone_frames(c.frequency, c.ticks), c.frames) << c.frequency << " Hz, " << c.ticks << " ticks";
}

TEST(ToneSynthesis, AcceptedRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double frequency;
        double ticks;
        bool accepted;
    } cases[] = {
        {0, 1, true},      {37, 1, true},     {32767, 1, true},   {100, 0, true},      {100, 65535, true},
        {36, 1, false},    {36.99, 1, false}, {32768, 1, false},  {-100, 1, false},    {100, -1, false},
        {100, 65536, false}, {nan, 1, false}, {100, nan, false},  {inf, 1, false},     {100, inf, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tone_arguments_valid(c.frequency, c.ticks), c.accepted) << c.frequency << " Hz, " << c.ticks;
}

TEST(ToneQueue, TakesAcrossToneBoundariesInCallOrder) {
    ToneQueue queue;
    queue.append(100, 2205);
    queue.append(0, 100);  // a rest
    queue.append(200, 300);
    queue.append(440, 0);  // nothing: skipped
    EXPECT_EQ(queue.queued_total(), 2605);

    // Taken in uneven pieces that straddle both boundaries.
    std::vector<std::int16_t> out(2605 * channel_count);
    std::size_t at = 0;
    for (const std::size_t piece : {1000u, 1250u, 7u, 1000u}) {
        at += queue.take(out.data() + at * channel_count, piece);
    }
    EXPECT_EQ(at, 2605u) << "the last piece is cut short when the queue runs out";
    EXPECT_EQ(queue.taken_total(), 2605);
    for (std::size_t n = 0; n < 2605; ++n) {
        std::int16_t want = 0;
        if (n < 2205)
            want = tone_sample(100, static_cast<std::int64_t>(n));
        else if (n >= 2305)
            want = tone_sample(200, static_cast<std::int64_t>(n - 2305));
        ASSERT_EQ(out[n * channel_count], want) << "frame " << n;
        ASSERT_EQ(out[n * channel_count + 1], want) << "frame " << n;
    }
    EXPECT_EQ(out[2306 * channel_count], tone_sample(200, 1));
    EXPECT_GT(out[2306 * channel_count], 0) << "each tone starts at 0 rising";
    EXPECT_EQ(queue.take(out.data(), 10), 0u);
}

TEST(ToneQueue, PlayedNeverRunsAheadOfTaken) {
    ToneQueue queue;
    queue.append(100, 2205);
    EXPECT_EQ(queue.unplayed(), 2205);
    queue.take(nullptr, 1000);
    queue.mark_played(600);
    EXPECT_EQ(queue.played_total(), 600);
    EXPECT_EQ(queue.unplayed(), 1605);
    queue.mark_played(5000);
    EXPECT_EQ(queue.played_total(), 1000);
    queue.mark_played(-50);
    EXPECT_EQ(queue.played_total(), 1000);
    EXPECT_EQ(queue.taken_total(), 1000);
    EXPECT_EQ(queue.take(nullptr, 5000), 1205u) << "the rest of the tone is still to take";
}

}  // namespace
}  // namespace platform
