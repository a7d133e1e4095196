// The real audio output, heard through OpenAL Soft's WAV file writer: the race
// hum and the beep as the device actually wrote them, back to back and at the
// pace the game waits on. These tests run in real time.
//
// OpenAL Soft reads its configuration once per process, at its first call, so
// main() points it at a wave-writer configuration before any test runs; every
// test's device writes the same file, which the test reads after closing it.
// The writer mixes by the wall clock, a period of 1,024 frames at a time, and
// after falling behind it mixes the periods it missed at once: the file runs
// in real time, silence included, as a sound card would play it.
#include "platform/desktop/desktop_audio.h"
#include "platform/runtime/runtime.h"
#include "tests/support/runtime_inspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double hum_frequency = 100.0;
constexpr double hum_ticks = 1.0;
constexpr std::int64_t hum_frames = 2205;  // five whole cycles, 50 ms
constexpr double hum_seconds = static_cast<double>(hum_frames) / sample_rate;
constexpr std::int64_t beep_frames = 8776;  // 156 whole cycles of 783.99 Hz in its 0.2 s
// A stretch of this many zero frames is silence: inside a tone the triangle
// touches zero for a single frame at a time.
constexpr std::size_t silence_frames = 16;
// The device mixes the tones at their own rate with unit gain, no dither and
// no limiter, so they come back as synthesised up to the float mix's rounding.
constexpr int sample_tolerance = 2;
constexpr int peak_tolerance = 100;  // a triangle sampled at whole frames just misses its peak
constexpr double frequency_tolerance = 0.5;  // Hz
constexpr std::int64_t backlog_limit_frames = sample_rate * 3 / 10;  // 0.3 s
// Past this the test calls a wait a hang; the figures themselves (pace, how
// soon the device closes) are the benchmark's (bench/real_program.py).
constexpr double hang_seconds = 5;
constexpr auto hang_limit = std::chrono::seconds(5);
constexpr auto drain_timeout = hang_limit;
constexpr auto poll_interval = std::chrono::milliseconds(1);
// The silence of a menu waiting for its key, longer than the output waits
// before pausing a device.
constexpr auto menu_silence = DesktopAudioOutput::idle_before_pause * 3 / 2;

fs::path wave_file;  // set by main()

// ---- The WAV file as the device wrote it ------------------------------------

struct Wave {
    int format = 0;  // 1: integer PCM (also as the extensible format's sub-format)
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::vector<std::int16_t>> channel;  // each channel's samples, in the file's order
    std::vector<std::int16_t> left;                  // channel 0 and 1, as read by the stereo tests
    std::vector<std::int16_t> right;
};

std::uint32_t read_le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

constexpr std::uint16_t wave_format_pcm = 1;
constexpr std::uint16_t wave_format_extensible = 0xFFFE;
constexpr std::size_t riff_header_bytes = 12;
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t extensible_sub_format_at = 24;  // within the fmt chunk

// Reads a 16-bit WAV file of any channel count; fails the test on anything else.
Wave read_wave(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wave w;
    EXPECT_GE(b.size(), riff_header_bytes);
    if (b.size() < riff_header_bytes || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        ADD_FAILURE() << path << " is not a WAV file";
        return w;
    }
    std::size_t at = riff_header_bytes;
    while (at + chunk_header_bytes <= b.size()) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t body = at + chunk_header_bytes;
        const std::size_t size = std::min<std::size_t>(read_le(b, at + 4, 4), b.size() - body);
        if (id == "fmt ") {
            w.format = static_cast<int>(read_le(b, body, 2));
            w.channels = static_cast<int>(read_le(b, body + 2, 2));
            w.rate = static_cast<int>(read_le(b, body + 4, 4));
            w.bits = static_cast<int>(read_le(b, body + 14, 2));
            if (w.format == wave_format_extensible) w.format = static_cast<int>(read_le(b, body + extensible_sub_format_at, 2));
        } else if (id == "data" && w.channels > 0 && w.bits == 16) {
            const auto channels = static_cast<std::size_t>(w.channels);
            const std::size_t frames = size / (channels * 2);
            w.channel.assign(channels, {});
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < channels; ++c)
                    w.channel[c].push_back(static_cast<std::int16_t>(read_le(b, body + (f * channels + c) * 2, 2)));
            if (channels >= 2) {
                w.left = w.channel[0];
                w.right = w.channel[1];
            }
        }
        at = body + size + (size & 1);
    }
    return w;
}

// ---- Measures of the sound --------------------------------------------------

struct Span {
    std::size_t begin = 0;  // first frame
    std::size_t end = 0;    // one past the last
    std::size_t size() const { return end - begin; }
};

// The stretches of sound between silences of at least `silence_frames` zero frames.
std::vector<Span> sounding_spans(const std::vector<std::int16_t>& s) {
    std::vector<Span> spans;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i == s.size()) break;
        Span span{i, i};
        std::size_t zeros = 0;
        for (; i < s.size() && zeros < silence_frames; ++i) {
            zeros = s[i] == 0 ? zeros + 1 : 0;
            if (s[i] != 0) span.end = i + 1;
        }
        spans.push_back(span);
    }
    return spans;
}

// The spans in milliseconds from the start of the file, for failure messages.
std::string describe(const std::vector<Span>& spans) {
    constexpr std::size_t shown = 6;
    std::string text;
    for (std::size_t i = 0; i < std::min(spans.size(), shown); ++i) {
        const Span& span = spans[i];
        text += " [" + std::to_string(1000.0 * static_cast<double>(span.begin) / sample_rate) + " ms, " +
                std::to_string(1000.0 * static_cast<double>(span.end) / sample_rate) + " ms)";
    }
    if (spans.size() > shown) text += " and " + std::to_string(spans.size() - shown) + " stretches more";
    return std::to_string(spans.size()) + " stretches of sound:" + text;
}

// The longest run of zero frames inside [begin, end).
std::size_t longest_zero_run(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = begin; i < end; ++i) {
        run = s[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The frequency from the upward zero crossings in [begin, end), each placed
// between its two frames by linear interpolation.
double measured_frequency(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
    std::vector<double> crossings;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const double a = s[i - 1], b = s[i];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 2) return 0.0;
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    return sample_rate / period;
}

int peak(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
    int p = 0;
    for (std::size_t i = begin; i < end; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
}

// The tones as the queue synthesises them, one after another.
std::vector<std::int16_t> synthesised(const std::vector<std::pair<double, std::int64_t>>& tones) {
    std::vector<std::int16_t> out;
    for (const auto& [frequency, frames] : tones)
        for (std::int64_t n = 0; n < frames; ++n) out.push_back(tone_sample(frequency, n));
    return out;
}

// The largest difference between `expected` and the recording from `at` on.
int largest_difference(const std::vector<std::int16_t>& recorded, std::size_t at, const std::vector<std::int16_t>& expected) {
    int largest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int r = at + i < recorded.size() ? recorded[at + i] : 0;
        largest = std::max(largest, std::abs(r - expected[i]));
    }
    return largest;
}

// ---- The runtime on a player's machine, with the device open ---------------

// A busy machine can hold a thread up for longer than the 0.1 s the game may
// run ahead of the sound (seen here under ThreadSanitizer with other builds
// running), and the device then plays silence no code of ours could prevent.
// Such a stall is rare; a fault of the output shows in every attempt. So a
// scenario whose sound came out broken is played again, up to this many
// times, and the last attempt is judged.
constexpr int attempts = 3;

class AudioOutputTest : public ::testing::Test {
protected:
    // Opens the device on a fresh file; false (with a failure) when it cannot.
    bool open() {
        std::error_code ignored;
        fs::remove(wave_file, ignored);
        std::string error;
        output_ = DesktopAudioOutput::open(runtime_, machine_, error);
        EXPECT_NE(output_, nullptr) << error;
        EXPECT_TRUE(output_ == nullptr || machine_.plays_tones());
        return output_ != nullptr;
    }

    // Waits until every queued frame has been reported played, and notes when.
    void wait_until_played() {
        const auto give_up = Clock::now() + drain_timeout;
        while (unplayed_tone_frames_of(runtime_) > 0 && Clock::now() < give_up) std::this_thread::sleep_for(poll_interval);
        played_out_ = Clock::now();
        EXPECT_EQ(unplayed_tone_frames_of(runtime_), 0) << "the queue is not played out";
    }

    // A pass of the race: its hum, then its key, where the game waits for its pace.
    void race_pass() {
        runtime_.play_tone(hum_frequency, hum_ticks);
        (void)runtime_.read_key();
    }

    // Closes the device, which finishes the file.
    void close() {
        output_.reset();
        EXPECT_FALSE(machine_.plays_tones());
    }

    // Opens the device, plays as the game would, waits until all of it was
    // played, closes the device and reads back what it wrote.
    template <typename Play>
    Wave record(Play play) {
        if (!open()) return {};
        play();
        wait_until_played();
        close();
        return read_wave(wave_file);
    }

    PlayerMachine machine_;
    Runtime runtime_{machine_};
    std::unique_ptr<DesktopAudioOutput> output_;
    Clock::time_point played_out_;
};

TEST_F(AudioOutputTest, PlaysTheHumAndTheBeepBackToBackAsSynthesised) {
    constexpr int hum_count = 40;
    constexpr int later_hum_count = 5;
    const std::size_t race_frames = hum_count * hum_frames + beep_frames;
    Wave w;
    std::vector<Span> spans;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        w = record([&] {
            for (int i = 0; i < hum_count; ++i) race_pass();
            runtime_.beep();  // queued behind the hum
            wait_until_played();  // the queue runs dry: silence, as after a crash
            // The menu waits for its key longer than the output waits before
            // it pauses a device: the file writer must not be paused, or the
            // later hum would land over the file's header.
            std::this_thread::sleep_for(menu_silence);
            for (int i = 0; i < later_hum_count; ++i) race_pass();
        });
        spans = sounding_spans(w.left);
        if (spans.size() == 2 && spans[0].size() == race_frames - 1) break;
        std::printf("attempt %d came out broken: %s\n", attempt, describe(spans).c_str());
    }

    ASSERT_EQ(w.format, wave_format_pcm);
    ASSERT_EQ(w.channels, channel_count);
    ASSERT_EQ(w.rate, sample_rate);
    ASSERT_EQ(w.bits, 16);
    EXPECT_TRUE(w.left == w.right) << "the two channels differ";

    // The hum and the beep sound as one stretch; the silence after the beep is
    // kept, then the later hum starts again.
    ASSERT_EQ(spans.size(), 2u) << describe(spans);
    // Each tone starts on a zero frame, so a stretch starts one frame into its first tone.
    EXPECT_EQ(spans[0].size(), race_frames - 1);
    EXPECT_EQ(spans[1].size(), static_cast<std::size_t>(later_hum_count * hum_frames - 1));

    const std::size_t race = spans[0].begin - 1;
    const std::size_t beep = race + hum_count * hum_frames;
    const double hum_heard = measured_frequency(w.left, race, beep);
    const double beep_heard = measured_frequency(w.left, beep, beep + beep_frames);
    const int race_peak = peak(w.left, race, beep + beep_frames);
    // Sample for sample, with no click where one tone meets the next.
    std::vector<std::pair<double, std::int64_t>> race_tones(hum_count, {hum_frequency, hum_frames});
    race_tones.push_back({beep_frequency, beep_frames});
    const int race_difference = largest_difference(w.left, race, synthesised(race_tones));
    const std::vector<std::pair<double, std::int64_t>> later_tones(later_hum_count, {hum_frequency, hum_frames});
    const int later_difference = largest_difference(w.left, spans[1].begin - 1, synthesised(later_tones));
    const double silence_seconds = static_cast<double>(spans[1].begin - spans[0].end) / sample_rate;
    std::printf("heard: hum %.3f Hz, beep %.3f Hz, peak %d, largest difference from the synthesis %d, "
                "silence after the beep %.3f s\n",
                hum_heard, beep_heard, race_peak, std::max(race_difference, later_difference), silence_seconds);

    EXPECT_LE(longest_zero_run(w.left, race, beep + beep_frames), 1u) << "a gap inside the race sound";
    EXPECT_NEAR(hum_heard, hum_frequency, frequency_tolerance);
    EXPECT_NEAR(beep_heard, beep_frequency, frequency_tolerance);
    EXPECT_NEAR(race_peak, tone_peak, peak_tolerance);
    EXPECT_LE(race_difference, sample_tolerance);
    EXPECT_LE(later_difference, sample_tolerance);
    // The writer keeps its own time (see the top of this file): judged
    // against the wait before a pause, which the silence must outlast.
    EXPECT_GT(silence_seconds, std::chrono::duration<double>(DesktopAudioOutput::idle_before_pause).count());
}

TEST_F(AudioOutputTest, TheGameKeepsPaceWithTheSound) {
    constexpr int hum_count = 60;  // three seconds of race
    const double sound = hum_count * hum_seconds;
    double wall = 0, drain = 0;
    std::int64_t largest_backlog = 0;
    std::vector<Span> spans;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::atomic<bool> playing{true};
        std::atomic<std::int64_t> backlog{0};
        std::thread watcher([&] {
            while (playing.load()) {
                backlog.store(std::max(backlog.load(), unplayed_tone_frames_of(runtime_)));
                std::this_thread::sleep_for(poll_interval);
            }
        });
        Clock::time_point start, calls_done;
        const Wave w = record([&] {
            start = Clock::now();
            for (int i = 0; i < hum_count; ++i) race_pass();
            calls_done = Clock::now();
        });
        playing.store(false);
        watcher.join();

        wall = std::chrono::duration<double>(calls_done - start).count();
        drain = std::chrono::duration<double>(played_out_ - calls_done).count();
        largest_backlog = backlog.load();
        spans = sounding_spans(w.left);
        std::printf("%d hum tones (%.3f s of sound): calls took %.3f s, the rest played out in %.3f s, "
                    "largest backlog %.1f ms\n",
                    hum_count, sound, wall, drain, 1000.0 * static_cast<double>(largest_backlog) / sample_rate);
        if (spans.size() == 1) break;
        std::printf("attempt %d came out broken: %s\n", attempt, describe(spans).c_str());
    }
    RecordProperty("wall_seconds", std::to_string(wall));
    RecordProperty("largest_backlog_frames", std::to_string(largest_backlog));

    // The calls cannot run ahead of the sound by more than the backlog they
    // may leave; a busy machine may only make them slower.
    EXPECT_GE(wall, sound - static_cast<double>(backlog_limit_frames) / sample_rate);
    EXPECT_LT(wall, sound + hang_seconds);
    EXPECT_LE(largest_backlog, backlog_limit_frames);
    ASSERT_EQ(spans.size(), 1u) << describe(spans);
    EXPECT_EQ(spans[0].size(), static_cast<std::size_t>(hum_count * hum_frames - 1));
}

TEST_F(AudioOutputTest, ClosingMidToneReturnsPromptlyAndTheClockPlaysTheRest) {
    constexpr double long_tone_ticks = 18.2;  // one second
    const std::int64_t long_tone_frames = sample_rate;
    const std::int64_t played_before_close = 4 * hum_frames;
    // The close comes mid-tone only if this much is still to play when it
    // starts: more than the stream keeps taken ahead of what it reported
    // played (0.1 s), and the hum queued behind the tone. A test thread held
    // up longer than that between its look and the close misses the middle of
    // the tone; that attempt proves nothing and is played again.
    const std::int64_t mid_tone_margin = sample_rate * 3 / 10 + hum_frames;
    constexpr auto stop_poll_interval = std::chrono::microseconds(200);
    Wave w;
    std::vector<Span> spans;
    Clock::duration stop_time{}, close_time{};
    std::int64_t unplayed_at_close = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!open()) return;
        std::atomic<bool> returned{false};
        std::thread game([&] {
            runtime_.play_tone(hum_frequency, long_tone_ticks);
            race_pass();  // waits at its key for the long tone
            returned.store(true);
        });
        // Close once the device has played a few hums' worth of the long tone.
        const auto started = Clock::now();
        const auto partly_played = [&] {
            const std::int64_t unplayed = unplayed_tone_frames_of(runtime_);
            return unplayed > 0 && unplayed <= long_tone_frames - played_before_close;
        };
        while (!partly_played() && Clock::now() < started + hang_limit) std::this_thread::sleep_for(poll_interval);
        EXPECT_LT(unplayed_tone_frames_of(runtime_), long_tone_frames) << "nothing of the long tone was played";

        // The output says it no longer plays once its thread has been joined.
        Clock::time_point stopped;
        std::thread stop_watch([&] {
            const auto give_up = Clock::now() + hang_limit;
            while (machine_.plays_tones() && Clock::now() < give_up) std::this_thread::sleep_for(stop_poll_interval);
            stopped = Clock::now();
        });
        unplayed_at_close = unplayed_tone_frames_of(runtime_);
        const auto closing = Clock::now();
        close();
        const auto closed = Clock::now();
        stop_watch.join();
        stop_time = stopped - closing;
        close_time = closed - closing;
        std::printf("the streaming thread stopped in %.1f ms, the device closed in %.1f ms\n",
                    std::chrono::duration<double, std::milli>(stop_time).count(),
                    std::chrono::duration<double, std::milli>(close_time).count());

        // The game does not hang on a device that is gone: the clock plays the
        // rest, in at most the tone's second, however late the close came.
        const auto give_up = Clock::now() + drain_timeout;
        while (!returned.load() && Clock::now() < give_up) std::this_thread::sleep_for(poll_interval);
        EXPECT_TRUE(returned.load());
        game.join();
        wait_until_played();

        w = read_wave(wave_file);
        spans = sounding_spans(w.left);
        if (unplayed_at_close <= mid_tone_margin) {
            std::printf("attempt %d closed with only %.1f ms left to play: the test thread was held up\n", attempt,
                        1000.0 * static_cast<double>(unplayed_at_close) / sample_rate);
            continue;
        }
        if (spans.size() == 1) break;
        std::printf("attempt %d came out broken: %s\n", attempt, describe(spans).c_str());
    }
    // The streaming thread stops and the device closes; a hang is a failure.
    EXPECT_FALSE(machine_.plays_tones());
    EXPECT_LT(stop_time, hang_limit);
    EXPECT_LT(close_time, hang_limit);

    // What was written before the close is the start of the long tone.
    ASSERT_GT(unplayed_at_close, mid_tone_margin) << "no attempt closed the device mid-tone";
    ASSERT_EQ(spans.size(), 1u) << describe(spans);
    EXPECT_GT(spans[0].size(), static_cast<std::size_t>(hum_frames));
    EXPECT_LT(spans[0].size(), static_cast<std::size_t>(sample_rate));
    EXPECT_NEAR(measured_frequency(w.left, spans[0].begin, spans[0].end), hum_frequency, frequency_tolerance);
}

// The output layout this process's device was set to (see main): "stereo"
// unless the suite runs this test again for another layout.
std::string output_layout = "stereo";

// Every speaker layout hears the hum and the beep at full level: a mono output
// on its one channel, every other layout on its front left and right alike.
TEST_F(AudioOutputTest, HumAndBeepAtFullLevelOnThisLayout) {
    constexpr int hum_count = 10;
    Wave w;
    std::vector<Span> spans;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        w = record([&] {
            for (int i = 0; i < hum_count; ++i) race_pass();
            runtime_.beep();
        });
        if (!w.channel.empty()) spans = sounding_spans(w.channel[0]);
        if (spans.size() == 1) break;
        std::printf("attempt %d came out broken: %s\n", attempt, describe(spans).c_str());
    }
    const std::map<std::string, int> channels_of_layout = {{"mono", 1},       {"stereo", 2},     {"quad", 4},
                                                           {"surround51", 6}, {"surround61", 7}, {"surround71", 8}};
    ASSERT_EQ(w.channels, channels_of_layout.at(output_layout)) << output_layout;
    ASSERT_EQ(spans.size(), 1u) << describe(spans);
    const std::size_t race = spans[0].begin - 1;
    const std::size_t beep = race + hum_count * hum_frames;
    const std::vector<std::int16_t>& front = w.channel[0];
    EXPECT_NEAR(peak(front, race, beep), tone_peak, peak_tolerance) << "the hum, " << output_layout;
    EXPECT_NEAR(peak(front, beep, beep + beep_frames), tone_peak, peak_tolerance) << "the beep, " << output_layout;
    EXPECT_NEAR(measured_frequency(front, race, beep), hum_frequency, frequency_tolerance);
    EXPECT_NEAR(measured_frequency(front, beep, beep + beep_frames), beep_frequency, frequency_tolerance);
    if (w.channels >= 2) {
        EXPECT_TRUE(w.channel[0] == w.channel[1]) << "front left and right differ";
    }
}

}  // namespace
}  // namespace platform

// Points OpenAL Soft at its WAV file writer, in a directory of this process's
// own, before any test opens a device.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    std::string dir_template = (fs::temp_directory_path() / "racer-audio-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = dir_template;
    platform::wave_file = dir / "out.wav";
    const fs::path config = dir / "alsoft.conf";
    // The suite runs the layout test once more for each other layout, naming
    // it in RACER_TEST_AUDIO_LAYOUT.
    if (const char* layout = std::getenv("RACER_TEST_AUDIO_LAYOUT"); layout != nullptr && *layout != '\0')
        platform::output_layout = layout;
    std::ofstream(config) << "[general]\n"
                             "drivers = wave\n"
                             "frequency = 44100\n"
                             "channels = "
                          << platform::output_layout
                          << "\n"
                             "sample-type = int16\n"
                             "dither = false\n"
                             "output-limiter = false\n"
                             "hrtf = false\n"
                             "[wave]\n"
                             "file = "
                          << platform::wave_file.string() << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}
