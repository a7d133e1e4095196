// The core's entry points as a frontend calls them, without RetroArch: the
// test frontend (test_frontend.h) loads racer_libretro, answers its
// environment, hands it the pad's buttons, and keeps each frame's picture and
// samples. The pictures are checked against the headless runtime's for the
// same date.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "platform/common/system_clock.h"
#include "platform/headless/headless_machine.h"
#include "platform/libretro/libretro_abi.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/palette.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/tone_queue.h"
#include "random/random.h"
#include "tests/libretro/test_frontend.h"

namespace {

using namespace platform;
using namespace racer_test;

constexpr unsigned game_width = 320;
constexpr unsigned game_height = 200;
constexpr std::size_t frames_per_video_frame = 735;
constexpr double hum_frequency = 100.0;
// Rows whose pixels depend on the race's random moves: the road band and the
// standings' row; everything else of a race picture is fixed by the date.
constexpr int road_first_row = 30;
constexpr int road_end_row = 51;
constexpr int status_first_row = 144;
constexpr int status_end_row = 152;
// The menu's two cursor places.
struct Rect { int x0, y0, x1, y1; };
constexpr Rect menu_cursors[] = {{20, 17, 30, 22}, {120, 17, 130, 22}};
// Far more frames than any state takes to come (seconds of game time), so a
// wait only fails when the state never comes.
constexpr int frames_bound = 60 * 20;

// What the frontend hands over before loading; it hands the real callbacks
// over again after loading, as RetroArch does, and the core must use those.
void video_before_load(const void*, unsigned, unsigned, std::size_t) {}
std::int16_t input_before_load(unsigned, unsigned, unsigned, unsigned) { return 0; }

// ---- The headless pictures ---------------------------------------------------------

// The picture of the headless runtime at `when` after `keys` (one character at
// a moment in seconds), one second after the last, as 0x00RRGGBB words.
std::vector<std::uint32_t> headless_picture(LocalDateTime when, std::vector<std::pair<char, double>> keys = {}) {
    HeadlessMachine machine(when);
    Runtime runtime(machine);
    reset_program_state();
    reset_random_state();
    runtime.set_restart_hook(racer_game.reset);
    for (const auto& [key, at] : keys)
        machine.script_key(static_cast<std::int64_t>(at * microseconds_per_second), key_for_character(key));
    machine.set_idle_limit(microseconds_per_second);
    run_game(runtime, start_game);
    Picture picture;
    runtime.copy_picture(picture);
    std::vector<std::uint32_t> out;
    for (const std::uint8_t i : picture.indexes) {
        const Rgb c = default_palette()[i];
        out.push_back((std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue);
    }
    return out;
}

bool same_outside(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected,
                  const std::function<bool(int, int)>& skip) {
    if (shown.size() != expected.size()) return false;
    for (int y = 0; y < static_cast<int>(game_height); ++y)
        for (int x = 0; x < static_cast<int>(game_width); ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * game_width + static_cast<std::size_t>(x);
            if (!skip(x, y) && shown[at] != expected[at]) return false;
        }
    return true;
}

bool race_matches(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected) {
    return same_outside(shown, expected, [](int, int y) {
        return (y >= road_first_row && y < road_end_row) || (y >= status_first_row && y < status_end_row);
    });
}

bool menu_matches(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected) {
    return same_outside(shown, expected, [](int x, int y) {
        for (const Rect& r : menu_cursors)
            if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
        return false;
    });
}

// ---- The tests -------------------------------------------------------------------

class LibretroCoreThreads : public testing::Test {
protected:
    void SetUp() override {
        fe = Frontend{};
        core.set_environment(environment);
        core.set_video(video_before_load);
        core.set_audio_batch(audio_batch);
        core.set_input_poll(input_poll);
        core.set_input_state(input_before_load);
        core.init();
        when = system_local_now();
        ASSERT_TRUE(core.load_game(nullptr));
        core.set_video(video);
        core.set_input_state(input_state);
    }
    void TearDown() override {
        core.unload_game();
        core.deinit();
    }

    // Runs frames until `done` holds; false when it never did within frames_bound.
    bool run_until(const std::function<bool()>& done) {
        for (int i = 0; i < frames_bound; ++i) {
            core.run();
            if (done()) return true;
        }
        return false;
    }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) core.run();
    }
    // One press of a pad button: down for a frame, then up.
    void tap(unsigned id) {
        fe.pad[id] = true;
        core.run();
        fe.pad[id] = false;
        core.run();
    }
    bool in_race() { return fe.width == game_width && race_matches(fe.picture, race); }
    // Starts the race and stops the blue car ("6"), which starts in the lane of
    // the standing car.
    void start_race() {
        race = headless_picture(when);
        ASSERT_TRUE(run_until([this] { return fe.width == game_width; }));
        tap(retro_pad_right);
        ASSERT_TRUE(run_until([this] { return in_race(); })) << "the race never matched the headless picture";
    }

    Core core;
    LocalDateTime when;
    std::vector<std::uint32_t> race;
};

TEST_F(LibretroCoreThreads, StartsWithoutContentAndHandsTheRaceEachFrame) {
    retro_system_info info{};
    core.system_info(&info);
    EXPECT_STREQ(info.library_name, "Racer");
    EXPECT_TRUE(fe.no_game);
    EXPECT_EQ(fe.pixel_format, retro_pixel_format_xrgb8888);
    retro_system_av_info av{};
    core.av_info(&av);
    EXPECT_EQ(av.geometry.base_width, game_width);
    EXPECT_EQ(av.geometry.base_height, game_height);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.6f);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, sample_rate);
    EXPECT_DOUBLE_EQ(av.timing.fps * frames_per_video_frame, sample_rate);

    start_race();
    // The race moves, and frames between its passes are handed as duplicates.
    const auto first = fe.picture;
    const int nulls = fe.null_frames;
    EXPECT_TRUE(run_until([&] { return fe.picture != first && in_race(); })) << "the race does not move";
    EXPECT_GT(fe.null_frames, nulls);
}

TEST_F(LibretroCoreThreads, SoundIsAFramesSamplesAndPacesTheRaceAtTwentyPasses) {
    start_race();
    // From the first hum on, every frame hands exactly a frame's samples, and
    // the race's hum plays without a gap: one 0.05 s tone a pass, so the race
    // keeps 20 passes a second of the sound's time. RetroArch's pause between
    // frames (no frames for a while) neither gaps nor skips it.
    const std::size_t start = fe.sound.size() / channel_count;  // in frames
    constexpr int race_frames = 60 * 10;
    for (int i = 0; i < race_frames; ++i) {
        core.run();
        ASSERT_EQ(fe.last_batch, frames_per_video_frame);
        if (i == race_frames / 2) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    // The hum is a 100 Hz triangle of whole cycles a pass; find its phase at
    // the window's start and follow it.
    std::size_t offset = 0;
    const auto at = [&](std::size_t frame) { return fe.sound[(start + frame) * channel_count]; };
    while (offset < sample_rate / hum_frequency && !(at(offset) == 0 && at(offset + 1) > 0)) ++offset;
    ASSERT_LT(offset, sample_rate / hum_frequency) << "no hum";
    const std::size_t frames = fe.sound.size() / channel_count - start;
    std::size_t first_wrong = frames;
    for (std::size_t f = offset; f < frames; ++f) {
        const std::int16_t expected = tone_sample(hum_frequency, static_cast<std::int64_t>(f - offset));
        if (at(f) != expected || fe.sound[(start + f) * channel_count + 1] != expected) {
            first_wrong = f;
            break;
        }
    }
    EXPECT_EQ(first_wrong, frames) << "the hum broke at frame " << first_wrong << " of " << frames;

}

TEST_F(LibretroCoreThreads, PadCrashesAnswersTheMenuAndEndsTheGame) {
    start_race();
    const auto menu = headless_picture(when, {{'2', 0.5}});
    tap(retro_pad_down);
    ASSERT_TRUE(run_until([&] { return menu_matches(fe.picture, menu); })) << "Down did not crash into the trees";
    const auto end_prompt = headless_picture(when, {{'2', 0.5}, {'6', 1.0}, {'5', 1.1}});
    tap(retro_pad_right);
    tap(retro_pad_a);
    ASSERT_TRUE(run_until([&] { return menu_matches(fe.picture, end_prompt); })) << "Right, A did not end the menu";
    run_frames(30);
    EXPECT_EQ(fe.shutdowns, 0) << "the core asked to shut down before the end prompt's key";
    tap(retro_pad_a);
    EXPECT_TRUE(run_until([] { return fe.shutdowns > 0; })) << "the end prompt's key did not end the game";
    run_frames(10);
    EXPECT_EQ(fe.shutdowns, 1);
}

TEST_F(LibretroCoreThreads, KeyboardSteersAndBreakEnds) {
    start_race();
    ASSERT_NE(fe.keyboard, nullptr);
    const auto menu = headless_picture(when, {{'2', 0.5}});
    fe.keyboard(true, retro_key_keypad_0 + 2, 0, 0);  // the keypad's 2
    fe.keyboard(false, retro_key_keypad_0 + 2, 0, 0);
    ASSERT_TRUE(run_until([&] { return menu_matches(fe.picture, menu); })) << "the keypad's 2 did not crash";
    fe.keyboard(true, retro_key_pause, 0, retro_mod_ctrl);
    EXPECT_TRUE(run_until([] { return fe.shutdowns > 0; })) << "Ctrl+Break did not end the game";
}

TEST_F(LibretroCoreThreads, PauseHoldsTheRaceUntilAButton) {
    start_race();
    tap(retro_pad_start);
    run_frames(30);  // the pass under way, if any, finishes
    const auto held = fe.picture;
    const std::size_t sound_before = fe.sound.size();
    run_frames(120);
    EXPECT_EQ(fe.picture, held) << "the race went on while paused";
    // The queued hum runs out and the rest is silence.
    bool silent = true;
    for (std::size_t i = fe.sound.size() - frames_per_video_frame * channel_count; i < fe.sound.size(); ++i)
        silent = silent && fe.sound[i] == 0;
    EXPECT_TRUE(silent);
    EXPECT_GT(fe.sound.size(), sound_before);
    tap(retro_pad_b);  // no key of the game's: it only ends the pause
    EXPECT_TRUE(run_until([&] { return fe.picture != held && in_race(); })) << "B did not end the pause";
}

TEST_F(LibretroCoreThreads, ResetRestartsTheProgramAndUnloadStopsItMidRace) {
    start_race();
    const auto menu = headless_picture(when, {{'2', 0.5}});
    tap(retro_pad_down);
    ASSERT_TRUE(run_until([&] { return menu_matches(fe.picture, menu); }));
    core.reset();
    run_frames(1);
    tap(retro_pad_right);
    EXPECT_TRUE(run_until([this] { return in_race(); })) << "reset did not start the program again";

    // Unloaded mid-race and loaded again: a new game from its start.
    run_frames(20);
    core.unload_game();
    ASSERT_TRUE(core.load_game(nullptr));
    fe.width = 0;
    ASSERT_TRUE(run_until([] { return fe.width == game_width; }));
    tap(retro_pad_right);
    EXPECT_TRUE(run_until([this] { return in_race(); })) << "a second load did not start a new game";
    EXPECT_EQ(fe.shutdowns, 0);
}

}  // namespace
