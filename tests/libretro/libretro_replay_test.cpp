// What a load replays: the game since its last start or restart, at the
// cost of the passes the game makes, not of the frames it spans. Two small
// games count their own passes: a loop that only polls for a key (as the
// "Race again" menu does) and one paced by its sound (as the race is); "5"
// restarts either. The program runs in this process on the test frontend's
// callbacks, a frame at a time as RetroArch runs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/libretro/libretro_program.h"
#include "platform/runtime/operations.h"
#include "platform/runtime/tone_queue.h"
#include "tests/libretro/test_frontend.h"

namespace replay_test {

using namespace platform;
using racer_test::fe;

constexpr int frames_a_second = 60;
constexpr int passes_a_second_paced = 20;  // one 1/18.2 s hum a pass, paced to 0.1 s of backlog
constexpr double hum_frequency = 100;
constexpr double hum_ticks = 1;
// Slack for the passes around the start, the save and a restart.
constexpr long slack_passes = 5;

long passes = 0;

void restart_on_five(const std::string& key) {
    if (key != "5") return;
    restart_program();
    start_again();
}

void polling_game() {
    for (;;) {
        locate_text(1, 1);
        print_text("Waiting for a key");
        ++passes;
        restart_on_five(read_key());
    }
}

void paced_game() {
    for (;;) {
        play_tone(hum_frequency, hum_ticks);
        ++passes;
        restart_on_five(read_key());
    }
}

class ReplayThreads : public testing::Test {
protected:
    void start(void (*game)()) {
        fe = racer_test::Frontend{};
        callbacks = {racer_test::environment, racer_test::video, racer_test::audio_batch, racer_test::input_poll,
                     racer_test::input_state};
        std::string error;
        program.reset();  // one game, and its front end, at a time
        program = LibretroProgram::start(callbacks, {game, nullptr}, {}, error);
        ASSERT_TRUE(program) << error;
    }
    // Runs `seconds` of frames with `button` held throughout (none: -1).
    void run(double seconds, int button = -1) {
        fe.pad = {};
        if (button >= 0) fe.pad[static_cast<std::size_t>(button)] = true;
        for (int i = 0; i < static_cast<int>(seconds * frames_a_second); ++i) program->run_frame(0);
        fe.pad = {};
    }
    // Saves, loads the save back and returns the passes the load replayed.
    long passes_replayed() {
        SavedGame saved;
        EXPECT_TRUE(program->save(saved));
        const long before = passes;
        std::string error;
        EXPECT_TRUE(program->load(saved, error)) << error;
        return passes - before;
    }

    LibretroCallbacks callbacks;
    std::unique_ptr<LibretroProgram> program;
};

// Ten idle minutes of a loop that only polls: it rests a second at a time,
// so a load replays a pass a second, not one a frame.
TEST_F(ReplayThreads, AnIdleLoopCostsAPassASecond) {
    start(polling_game);
    constexpr double idle_seconds = 600;
    run(idle_seconds);
    EXPECT_LE(passes, static_cast<long>(idle_seconds) + slack_passes) << "the live loop made more passes than rests";
    EXPECT_LE(passes_replayed(), static_cast<long>(idle_seconds) + slack_passes);
}

// A button held for a minute: the load replays the passes its repeats make
// and the rests between them, and nothing for the frames in between.
TEST_F(ReplayThreads, AHeldButtonCostsThePassesItsRepeatsMake) {
    start(polling_game);
    constexpr double held_seconds = 60;
    run(held_seconds, retro_pad_up);
    const double repeat_seconds = held_seconds - static_cast<double>(key_repeat_delay_microseconds) / microseconds_per_second;
    const long presses = 1 + static_cast<long>(repeat_seconds * microseconds_per_second /
                                               static_cast<double>(key_repeat_interval_microseconds));
    const long most = 2 * presses + static_cast<long>(held_seconds) + slack_passes;
    const long replayed = passes_replayed();
    EXPECT_GE(replayed, presses) << "each press of the held button is a pass";
    EXPECT_LE(replayed, most);
    EXPECT_LT(replayed, static_cast<long>(held_seconds) * frames_a_second);
}

// A loop paced by its sound replays its own passes, twenty a second.
TEST_F(ReplayThreads, APacedLoopReplaysItsPasses) {
    start(paced_game);
    constexpr double seconds = 60;
    run(seconds);
    const long replayed = passes_replayed();
    EXPECT_GE(replayed, static_cast<long>(seconds) * passes_a_second_paced - slack_passes);
    EXPECT_LE(replayed, static_cast<long>(seconds) * passes_a_second_paced + slack_passes);
}

// After the game's restart a load replays only the game since: the long
// stretch before the restart costs nothing, however many restarts came.
TEST_F(ReplayThreads, ALoadReplaysOnlyTheGameSinceItsRestart) {
    for (void (*game)() : {polling_game, paced_game}) {
        start(game);
        for (int restart = 0; restart < 3; ++restart) {
            run(120);
            run(1.0 / frames_a_second, retro_pad_a);  // "5": the restart
        }
        constexpr double since = 10;
        run(since);
        EXPECT_LE(passes_replayed(), static_cast<long>(since) * passes_a_second_paced + slack_passes);
    }
}

}  // namespace replay_test
