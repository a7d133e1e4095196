// The runtime over the headless machine: error 5 and its box, the keyboard
// buffer and key texts, tone pacing on the driven clock, restart and end, the
// date and time texts, and the presenter's copy of the picture.
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/font.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/operations.h"
#include "tests/support/runtime_inspector.h"
#include "tests/support/screen_cells.h"

namespace platform {
namespace {

constexpr std::int64_t millisecond = 1'000;
constexpr std::int64_t second = 1'000'000;

// A runtime over a headless machine whose clock starts at `start`.
struct Headless {
    explicit Headless(LocalDateTime start = {2026, 1, 15, 12, 0, 0}) : machine(start), runtime(machine) {}
    HeadlessMachine machine;
    Runtime runtime;
};

using racer_test::cell_shows;

std::string expected_error_text(std::int64_t line) {
    return "Line: " + std::to_string(line) + " (in main module)\nIllegal function call\nContinue?";
}

// ---- Error 5 ----------------------------------------------------------------------

TEST(RuntimeErrors, RefusedArgumentsLeaveErrorFiveAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(Runtime&, const SpriteStore&)> call;
    } cases[] = {
        {"sprite partly off the right edge", [](Runtime& r, const SpriteStore& s) { r.put_sprite(311, 31, s); }},
        {"sprite above the top", [](Runtime& r, const SpriteStore& s) { r.put_sprite(5, -1, s); }},
        {"empty sprite store", [](Runtime& r, const SpriteStore&) { r.put_sprite(5, 5, SpriteStore{}); }},
        {"capture off the screen", [](Runtime& r, const SpriteStore&) { SpriteStore t{}; r.capture_sprite(315, 0, 324, 4, t); }},
        {"row 26", [](Runtime& r, const SpriteStore&) { r.locate_text(26, 1); }},
        {"row 0", [](Runtime& r, const SpriteStore&) { r.locate_text(0, 1); }},
        {"column 41", [](Runtime& r, const SpriteStore&) { r.locate_text(3, 41); }},
        {"line colour 256", [](Runtime& r, const SpriteStore&) { r.draw_line(0, 0, 319, 199, 256, LineStyle::filled_box); }},
        {"pixel colour -1", [](Runtime& r, const SpriteStore&) { r.set_pixel(4, 4, -1); }},
        {"mode 7", [](Runtime& r, const SpriteStore&) { r.set_graphics_mode(7); }},
        {"tone of 36 Hz", [](Runtime& r, const SpriteStore&) { r.play_tone(36, 1); }},
        {"tone of 32768 Hz", [](Runtime& r, const SpriteStore&) { r.play_tone(32768, 1); }},
        {"tone of -1 ticks", [](Runtime& r, const SpriteStore&) { r.play_tone(100, -1); }},
        {"tone of 65536 ticks", [](Runtime& r, const SpriteStore&) { r.play_tone(100, 65536); }},
        {"tone of NaN Hz", [=](Runtime& r, const SpriteStore&) { r.play_tone(nan, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Headless h;
        Runtime& r = h.runtime;
        r.set_graphics_mode(graphics_mode_number);
        r.draw_line(0, 0, 319, 199, 8, LineStyle::filled_box);
        SpriteStore store{};
        r.capture_sprite(0, 0, 9, 4, store);
        r.locate_text(12, 30);
        ASSERT_EQ(pending_error_of(r), 0);
        const std::vector<std::uint8_t> before = screen_of(r).pixels();

        c.call(r, store);
        const std::int64_t failing_step = step_count_of(r);
        EXPECT_EQ(pending_error_of(r), illegal_function_call);
        EXPECT_EQ(screen_of(r).pixels(), before);
        EXPECT_EQ(screen_of(r).cursor_row(), 12);
        EXPECT_EQ(screen_of(r).cursor_column(), 30);
        EXPECT_TRUE(h.machine.tones().empty());
        EXPECT_EQ(unplayed_tone_frames_of(r), 0);
        EXPECT_TRUE(h.machine.error_reports().empty()) << "the box comes at the next step";

        // The next step shows the box; Yes goes on with that step.
        r.set_pixel(1, 1, 14);
        ASSERT_EQ(h.machine.error_reports().size(), 1u);
        EXPECT_EQ(h.machine.error_reports()[0].code, 5);
        EXPECT_EQ(h.machine.error_reports()[0].title, "Unhandled Error #5");
        EXPECT_EQ(h.machine.error_reports()[0].text, expected_error_text(failing_step));
        EXPECT_EQ(pending_error_of(r), 0);
        EXPECT_EQ(screen_of(r).pixel(1, 1), 14);
    }
}

TEST(RuntimeErrors, AnsweringNoEndsTheProgram) {
    Headless h;
    h.machine.answer_error_boxes(false);
    bool after_the_box = false;
    SpriteStore car{};
    run_game(h.runtime, [&] {
        set_graphics_mode();                                // step 1
        capture_sprite(1, 1, 10, 5, car);                   // step 2
        put_sprite(311, 40, car);                           // step 3: off the right edge
        set_pixel(0, 0, 15);                                // the box, answered No
        after_the_box = true;
    });
    EXPECT_FALSE(after_the_box);
    EXPECT_EQ(screen_of(h.runtime).pixel(0, 0), 0);
    ASSERT_EQ(h.machine.error_reports().size(), 1u);
    EXPECT_EQ(h.machine.error_reports()[0].title, "Unhandled Error #5");
    EXPECT_EQ(h.machine.error_reports()[0].text, expected_error_text(3));
}

// ---- Keys ---------------------------------------------------------------------------

TEST(RuntimeKeys, BufferHoldsFifteenPressesAndDropsTheSixteenth) {
    Headless h;
    const std::string pressed = "abcdefghijklmnop";  // 16 presses
    for (const char c : pressed) h.runtime.key_pressed(key_for_character(c));
    EXPECT_EQ(waiting_keys_of(h.runtime), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(h.runtime.read_key(), std::string(1, pressed[i])) << i;
    EXPECT_EQ(h.runtime.read_key(), "") << "the 16th press was dropped";
    // Room again once read.
    h.runtime.key_pressed(key_for_character('q'));
    EXPECT_EQ(h.runtime.read_key(), "q");
}

TEST(RuntimeKeys, KeyTextsForDigitsAndExtendedKeys) {
    Headless h;
    h.runtime.key_pressed(key_for_character('2'));
    h.runtime.key_pressed(extended_key(scan_down));
    h.runtime.key_pressed(extended_key(scan_left));
    h.runtime.key_pressed(extended_key(scan_right));
    h.runtime.key_pressed(extended_key(scan_up));
    h.runtime.key_pressed(key_for_character('8'));
    EXPECT_EQ(h.runtime.read_key(), "2");
    EXPECT_EQ(h.runtime.read_key(), std::string("\0P", 2)) << "zero then scan code 80";
    EXPECT_EQ(h.runtime.read_key(), std::string("\0K", 2)) << "75";
    EXPECT_EQ(h.runtime.read_key(), std::string("\0M", 2)) << "77";
    EXPECT_EQ(h.runtime.read_key(), std::string("\0H", 2)) << "72";
    EXPECT_EQ(h.runtime.read_key(), "8");
    EXPECT_EQ(h.runtime.read_key(), "");
}

TEST(RuntimeKeys, ReadKeyReturnsAWaitingKeyAtOnceAndOtherwiseRestsUntilOneComes) {
    Headless h;
    h.runtime.set_graphics_mode(13);
    h.runtime.key_pressed(key_for_character('4'));
    EXPECT_EQ(h.runtime.read_key(), "4");
    EXPECT_EQ(h.machine.now(), 0) << "a waiting key costs no time";

    // A loop that only polls and draws something new each time rests briefly,
    // so it goes on animating.
    h.runtime.set_pixel(1, 1, 4);
    EXPECT_EQ(h.runtime.read_key(), "");
    EXPECT_GT(h.machine.now(), 0);
    EXPECT_LE(h.machine.now(), 5'000);

    // One whose picture stands still sleeps until a key comes, up to a second;
    // a key that arrives meanwhile is returned by the same call at once.
    std::int64_t start = h.machine.now();
    EXPECT_EQ(h.runtime.read_key(), "");
    EXPECT_EQ(h.machine.now() - start, 1'000'000);
    start = h.machine.now();
    h.machine.script_key(start + 400, key_for_character('6'));
    EXPECT_EQ(h.runtime.read_key(), "6");
    EXPECT_EQ(h.machine.now(), start + 400);
}

TEST(RuntimeThreads, KeyPressesFromTheWindowThreadArriveInOrder) {
    Headless h;
    // Each empty read moves the driven clock on; however late the window
    // thread is scheduled, the machine must not give up on it meanwhile.
    h.machine.set_idle_limit(std::numeric_limits<std::int64_t>::max());
    const std::string sent = "0123456789";
    std::thread window([&] {
        for (const char c : sent) h.runtime.key_pressed(key_for_character(c));
    });
    std::string got;
    while (got.size() < sent.size()) got += h.runtime.read_key();
    window.join();
    EXPECT_EQ(got, sent);
}

// ---- Tone pacing -----------------------------------------------------------------------

// A pass of the race: its hum, then its key.
void race_pass(Headless& h) {
    h.runtime.play_tone(100, 1);
    (void)h.runtime.read_key();
}

TEST(TonePacing, ThousandPassesTakeFiftySecondsWithASmallBacklog) {
    Headless h;
    for (int i = 0; i < 1000; ++i) {
        race_pass(h);
        ASSERT_LE(unplayed_tone_frames_of(h.runtime), 4'410) << "after pass " << i << ": at most 0.1 s ahead";
    }
    const auto& tones = h.machine.tones();
    ASSERT_EQ(tones.size(), 1000u);
    for (const auto& t : tones) {
        ASSERT_EQ(t.frames, 2205);
        ASSERT_TRUE(t.sounds_like(100));
    }
    // The first three passes run while the sound is less than 0.1 s ahead;
    // from then on each pass waits at its key for one hum to play, so it is
    // queued 50 ms after the one before.
    EXPECT_EQ(tones[0].queued_at, 0);
    EXPECT_EQ(tones[1].queued_at, 0);
    EXPECT_EQ(tones[2].queued_at, 0);
    for (std::size_t i = 3; i < tones.size(); ++i)
        ASSERT_NEAR(static_cast<double>(tones[i].queued_at), (static_cast<double>(i) - 2) * 50'000, millisecond) << i;
    EXPECT_NEAR(static_cast<double>(h.machine.now()), 50.0 * second, 0.2 * second);
    EXPECT_GT(unplayed_tone_frames_of(h.runtime), 0) << "the hum goes on after the last pass";
}

TEST(TonePacing, PlayToneReturnsAtOnceUpToTwoSecondsOfSound) {
    Headless h;
    // Forty hums are 88,200 frames, exactly 2 s: all queued at once.
    for (int i = 0; i < 40; ++i) h.runtime.play_tone(100, 1);
    EXPECT_EQ(h.machine.now(), 0);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 88'200);
    // A loop that never reads a key is held there from then on.
    h.runtime.play_tone(100, 1);
    EXPECT_EQ(h.machine.now(), 50'000);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 88'200);
}

TEST(TonePacing, IdlenessEarnsNoCredit) {
    Headless h;
    for (int i = 0; i < 10; ++i) race_pass(h);
    h.runtime.hold_picture(10.0);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 0);
    const std::int64_t start = h.machine.now();
    for (int i = 0; i < 100; ++i) {
        race_pass(h);
        ASSERT_LE(unplayed_tone_frames_of(h.runtime), 4'410);
    }
    // 5 s of sound less the 0.1 s allowed to stay queued: paced at real time again.
    EXPECT_NEAR(static_cast<double>(h.machine.now() - start), 4.9 * second, 2 * millisecond);
}

TEST(TonePacing, BeepQueuesItsToneThenPausesAQuarterSecond) {
    Headless h;
    h.runtime.beep();
    ASSERT_EQ(h.machine.tones().size(), 1u);
    EXPECT_TRUE(h.machine.tones()[0].sounds_like(783.99));
    EXPECT_FALSE(h.machine.tones()[0].sounds_like(784));
    // 0.2 s is 8,820 frames; its 156 whole cycles end at 8,775.1 frames.
    EXPECT_EQ(h.machine.tones()[0].frames, 8'776);
    EXPECT_GE(h.machine.now(), beep_pause_microseconds);
    EXPECT_LE(h.machine.now(), beep_pause_microseconds + second / 5);
    EXPECT_LE(unplayed_tone_frames_of(h.runtime), tone_backlog_frames);

    // Behind a backlog of hum the beep joins the end of the queue and still pauses.
    for (int i = 0; i < 20; ++i) h.runtime.play_tone(100, 1);
    const std::int64_t before = h.machine.now();
    h.runtime.beep();
    h.runtime.play_tone(100, 1);
    const auto& tones = h.machine.tones();
    ASSERT_EQ(tones.size(), 23u);
    EXPECT_TRUE(tones[21].sounds_like(783.99));
    EXPECT_TRUE(tones[20].sounds_like(100));
    EXPECT_EQ(tones[21].queued_at, before);
    EXPECT_GE(tones[22].queued_at - before, beep_pause_microseconds);
}

// A machine with an audio device that the test plays by hand, and can unplug.
class DeviceMachine : public HeadlessMachine {
public:
    bool device = true;
    bool plays_tones() override { return device; }
};

TEST(TonePacing, AStoppedDeviceLeavesTheRestToTheSilentClockWithoutCredit) {
    DeviceMachine machine;
    Runtime runtime(machine);
    runtime.play_tone(100, 1);
    runtime.play_tone(100, 1);  // 4,410 frames: no wait
    std::vector<std::int16_t> out(4410 * channel_count);
    ASSERT_EQ(runtime.take_tone_frames(out.data(), 4410), 4410u);
    runtime.tone_frames_played(2000);
    runtime.hold_picture(10.0);
    EXPECT_EQ(unplayed_tone_frames_of(runtime), 2410) << "only the device's report counts while it plays";

    machine.device = false;
    EXPECT_EQ(unplayed_tone_frames_of(runtime), 2410) << "the device's time earns the silent clock nothing";
    runtime.hold_picture(0.02);
    EXPECT_EQ(unplayed_tone_frames_of(runtime), 2410 - 882);
    runtime.hold_picture(1.0);
    EXPECT_EQ(unplayed_tone_frames_of(runtime), 0);
}

// Between the device's reports the sound counts on at its rate, but never past
// what the device was handed: the race may not run ahead of the device.

// A headless machine whose audio device takes frames while the game waits,
// as a real device's thread does with the runtime's lock let go.
class TakingMachine : public HeadlessMachine {
public:
    std::function<void()> while_waiting;
    void wait(std::int64_t deadline) override {
        if (while_waiting) while_waiting();
        HeadlessMachine::wait(deadline);
    }
};

struct ReportingDevice {
    TakingMachine machine;
    Runtime runtime{machine};
    // Four hums, 8,820 frames, queued at once; the device takes `taken` of
    // them and reports 1,000 played at 0 s.
    explicit ReportingDevice(std::size_t taken) {
        machine.set_plays_tones(true);
        machine.set_idle_limit(wait_forever);
        for (int i = 0; i < 4; ++i) runtime.play_tone(100, 1);
        take(taken);
        runtime.tone_frames_played(1000);
    }
    void take(std::size_t frames) {
        std::vector<std::int16_t> buffer(frames * channel_count);
        EXPECT_EQ(runtime.take_tone_frames(buffer.data(), frames), frames);
    }
};

TEST(TonePacing, BetweenReportsTheSoundCountsOnAtItsRate) {
    // All 8,820 frames handed, 1,000 reported: the key is taken once 0.1 s
    // (4,410 frames) is left, 3,410 frames on: 77,324.3 us.
    ReportingDevice d(8820);
    ASSERT_EQ(d.machine.now(), 0);
    (void)d.runtime.read_key();
    EXPECT_EQ(d.machine.now(), 77'325);
}

TEST(TonePacing, BetweenReportsTheSoundNeverCountsPastWhatTheDeviceTook) {
    // Only 4,000 frames handed: at its rate the device cannot have played
    // more, so 4,820 stay unplayed and the key must wait. At 0.2 s the device
    // takes 1,000 more (5,000 of 8,820: 3,820 left, under 0.1 s), still
    // without a report; only then may the key be taken, and well before the
    // device's silence of 0.5 s would count as stopped.
    ReportingDevice d(4000);
    constexpr std::int64_t hand_more_at = 200'000;
    constexpr std::int64_t silence_as_stopped = 500'000;
    std::int64_t handed_at = -1;
    d.machine.while_waiting = [&] {
        if (handed_at >= 0 || d.machine.now() < hand_more_at) return;
        handed_at = d.machine.now();
        d.take(1000);
    };
    (void)d.runtime.read_key();
    d.machine.while_waiting = {};
    ASSERT_GE(handed_at, 0) << "read_key returned at " << d.machine.now() << " us, before the device took enough";
    EXPECT_GE(d.machine.now(), handed_at);
    EXPECT_LT(d.machine.now(), silence_as_stopped);
}

TEST(TonePacing, ADeviceThatTakesNoMoreHoldsTheKeyUntilItCountsAsStopped) {
    // 4,000 handed and nothing more: the key waits for the device's silence
    // of 0.5 s, when the clock takes over the rest.
    ReportingDevice d(4000);
    (void)d.runtime.read_key();
    EXPECT_GE(d.machine.now(), 500'000);
    EXPECT_LT(d.machine.now(), 2 * second);
}

// ---- Hold, clock texts, restart, end --------------------------------------------------------

TEST(RuntimeHold, HoldsForItsTimeAndRefusesNothingOdd) {
    Headless h;
    h.runtime.hold_picture(1.5);
    EXPECT_EQ(h.machine.now(), 1'500'000);
    h.runtime.hold_picture(std::numeric_limits<double>::quiet_NaN());
    h.runtime.hold_picture(-3);
    h.runtime.hold_picture(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(h.machine.now(), 1'500'000);
    h.runtime.hold_picture(std::numeric_limits<double>::infinity());
    EXPECT_EQ(h.machine.now(), 1'500'000 + 86'400 * second) << "at most a day";
}

TEST(RuntimeClock, DateAndTimeTexts) {
    Headless h;  // 15 January 2026, 12:00:00
    EXPECT_EQ(h.runtime.current_date_text(), "01-15-2026");
    EXPECT_EQ(h.runtime.current_time_text(), "12:00:00");

    Headless late({2025, 12, 31, 23, 59, 59});
    EXPECT_EQ(late.runtime.current_date_text(), "12-31-2025");
    EXPECT_EQ(late.runtime.current_time_text(), "23:59:59");
    late.runtime.hold_picture(1.0);
    EXPECT_EQ(late.runtime.current_date_text(), "01-01-2026");
    EXPECT_EQ(late.runtime.current_time_text(), "00:00:00");

    Headless morning({2026, 6, 1, 8, 5, 3});
    EXPECT_EQ(morning.runtime.current_date_text(), "06-01-2026");
    EXPECT_EQ(morning.runtime.current_time_text(), "08:05:03");
}

// The game's reset as the runtime sees it: a hook it calls at every restart.
int game_resets = 0;
void count_game_reset() { ++game_resets; }

TEST(RuntimeRestart, BackToTextModeAndStartStateKeepingKeysAndTones) {
    Headless h;
    game_resets = 0;
    h.runtime.set_restart_hook(count_game_reset);  // as every program hands over the game's reset
    int runs = 0;
    run_game(h.runtime, [&] {
        ++runs;
        if (runs > 1) return;  // the second start goes straight to the end
        set_graphics_mode();
        set_pixel(5, 5, 12);
        locate_text(10, 20);
        h.runtime.key_pressed(key_for_character('4'));
        play_tone(100, 1);
        const std::int64_t unplayed = unplayed_tone_frames_of(h.runtime);

        restart_program();
        const Screen& s = screen_of(h.runtime);
        EXPECT_EQ(s.mode(), text_mode_number);
        EXPECT_EQ(s.width(), start_mode_width);
        EXPECT_EQ(s.height(), start_mode_height);
        EXPECT_EQ(s.cursor_row(), 1);
        EXPECT_EQ(s.cursor_column(), 1);
        for (const auto p : s.pixels()) ASSERT_EQ(p, 0);
        EXPECT_EQ(game_resets, 1) << "the game's reset was made once";
        EXPECT_EQ(waiting_keys_of(h.runtime), 1u);
        EXPECT_EQ(unplayed_tone_frames_of(h.runtime), unplayed);
        start_again();
    });
    EXPECT_EQ(runs, 2) << "the entry ran again from its top";
    EXPECT_EQ(h.machine.tones().size(), 1u);
}

TEST(RuntimeEnd, PromptOnRow25DiscardsWaitingKeysAndWaitsForANewOne) {
    Headless h;
    h.runtime.key_pressed(key_for_character('5'));  // the menu's confirming key, still waiting
    h.machine.script_text(5 * second, "x");
    bool returned_from_end = false;
    run_game(h.runtime, [&] {
        set_graphics_mode();
        locate_text(25, 1);
        print_text(std::string(40, '#'));
        end_program();
        returned_from_end = true;
    });
    EXPECT_FALSE(returned_from_end);
    EXPECT_EQ(h.machine.now(), 5 * second) << "the waiting key did not answer the prompt";
    EXPECT_EQ(waiting_keys_of(h.runtime), 0u);
    const std::string prompt = "Press any key to continue";
    const Screen& s = screen_of(h.runtime);
    for (int c = 1; c <= 40; ++c) {
        const char want = c <= static_cast<int>(prompt.size()) ? prompt[c - 1] : ' ';
        EXPECT_TRUE(cell_shows(s, 25, c, want)) << "column " << c;
    }
}

// ---- The presenter's copy ---------------------------------------------------------------------

TEST(RuntimePicture, PresenterCopyShowsWhatTheGameDrew) {
    Headless h;
    Picture p;
    h.runtime.copy_picture(p);
    // The blank text screen of start-up.
    EXPECT_EQ(p.width, start_mode_width);
    EXPECT_EQ(p.height, start_mode_height);
    EXPECT_EQ(p.indexes, std::vector<std::uint8_t>(static_cast<std::size_t>(start_mode_width * start_mode_height), 0));

    h.runtime.set_graphics_mode(graphics_mode_number);
    h.runtime.draw_line(0, 30, 319, 50, 8, LineStyle::filled_box);
    h.runtime.locate_text(15, 1);
    const std::string text = "Red car: 1 / 3";
    h.runtime.print_text(text);
    h.runtime.set_pixel(319, 199, 15);
    h.runtime.copy_picture(p);
    // The same drawing made by hand: the grey box, the text's cells in white
    // on black from row 15 (pixel row 112), one white pixel in the corner.
    constexpr int width = 320, height = 200;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height), 0);
    const auto at = [&expected](int x, int y) -> std::uint8_t& { return expected[static_cast<std::size_t>(y * width + x)]; };
    for (int y = 30; y <= 50; ++y)
        for (int x = 0; x < width; ++x) at(x, y) = 8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& g = glyph(static_cast<std::uint8_t>(text[i]));
        for (int y = 0; y < glyph_size; ++y)
            for (int x = 0; x < glyph_size; ++x)
                at(static_cast<int>(i) * glyph_size + x, 14 * glyph_size + y) = (g[y] & (0x80 >> x)) ? 15 : 0;
    }
    at(319, 199) = 15;
    EXPECT_EQ(p.width, width);
    EXPECT_EQ(p.height, height);
    EXPECT_EQ(p.indexes, expected);
}

TEST(RuntimeThreads, PictureCopiesTakenWhileTheGameDrawsAreWholeSteps) {
    Headless h;
    h.runtime.set_graphics_mode(graphics_mode_number);
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    int torn = 0;
    std::thread presenter([&] {
        Picture p;
        while (!done.load()) {
            h.runtime.copy_picture(p);
            ++copies;
            if (p.width != 320 || p.height != 200) {
                ++torn;
                continue;
            }
            for (const auto c : p.indexes)
                if (c != p.indexes[0]) {
                    ++torn;
                    break;
                }
        }
    });
    // Draw until the presenter has had its share of copies, however the
    // threads are scheduled.
    constexpr int least_copies = 100;
    for (int i = 0; i < 2000 || copies.load() < least_copies; ++i)
        h.runtime.draw_line(0, 0, 319, 199, i % 2 ? 1 : 2, LineStyle::filled_box);
    done.store(true);
    presenter.join();
    EXPECT_GE(copies.load(), least_copies);
    EXPECT_EQ(torn, 0) << "each box is drawn whole between two copies";
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A menu-like loop: each pass wipes its cursor by printing over it, polls,
// then puts the cursor back. Whenever the presenter looks while the loop
// rests, it must see the cursor, as the player would expect.
TEST(RuntimePresentation, APollingLoopShowsItsWholePictureWhileItRests) {
    HeadlessMachine machine;
    Runtime runtime(machine);
    runtime.set_graphics_mode(graphics_mode_number);
    const SpriteStore cursor = [] {
        SpriteStore s{};
        s[0] = 8;  // one pixel wide
        s[1] = 1;
        s[2] = 1;  // colour 1
        return s;
    }();
    int looks = 0;
    int cursors_seen = 0;
    machine.on_wait([&](HeadlessMachine&) {
        Picture picture;
        runtime.copy_picture(picture);
        ++looks;
        cursors_seen += picture.indexes[17 * screen_width + 20] == 1;
    });
    for (int pass = 0; pass < 20; ++pass) {
        runtime.locate_text(3, 1);
        runtime.print_text("     Yes           No");  // wipes the cursor
        EXPECT_EQ(runtime.read_key(), "");
        runtime.put_sprite(20, 17, cursor);
        EXPECT_EQ(screen_of(runtime).pixel(20, 17), 1);
    }
    EXPECT_EQ(looks, 20);
    EXPECT_EQ(cursors_seen, 19) << "every rest but the first, before any cursor was put, shows it";

    // Outside the rest the presenter sees the screen as it is.
    Picture now;
    runtime.copy_picture(now);
    EXPECT_EQ(now.indexes, screen_of(runtime).pixels());
}

// ---- A device that stops -------------------------------------------------------------

// A device that stays connected but plays nothing: after half a second of no
// progress the runtime's clock plays the queue, so the game goes on at its
// pace; once the device reports progress, it paces the game again.
TEST(StalledDevice, TheClockTakesOverAndTheDeviceBackWhenItPlays) {
    Headless h;
    h.machine.set_plays_tones(true);
    for (int i = 0; i < 100; ++i) race_pass(h);
    ASSERT_EQ(h.machine.tones().size(), 100u);
    // Half a second of waiting on the silent device, then 5 s of hum less the
    // 0.1 s left queued, played by the clock.
    EXPECT_NEAR(static_cast<double>(h.machine.now()), 5.4 * second, 25 * millisecond);
    EXPECT_LE(unplayed_tone_frames_of(h.runtime), 4'410);

    // The device plays again: its reports pace the game, not the clock.
    h.runtime.tone_frames_played(1);
    const std::int64_t unplayed = unplayed_tone_frames_of(h.runtime);
    h.runtime.hold_picture(0.2);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), unplayed) << "the clock must not play for a device that reports";
    // And when it falls silent again, the clock takes over again, from the
    // moment it is found silent: no credit for the time before.
    h.runtime.hold_picture(0.4);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), unplayed);
    h.runtime.hold_picture(0.05);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), unplayed - 2'205);
}

// A device with nothing to play reports nothing for as long as the queue is
// empty (the desktop even pauses it then, as in the menu): that is no stall.
// Its silence counts from the first tone queued after it, so the silent clock
// leaves that tone to the device for the stall's half second, then takes
// over from the moment it finds the device silent.
TEST(StalledDevice, AnIdleDeviceCountsAsStalledOnlyFromTheNextTone) {
    Headless h;
    h.machine.set_plays_tones(true);
    h.runtime.hold_picture(10.0);  // the menu: nothing queued, nothing reported
    for (int i = 0; i < 4; ++i) h.runtime.play_tone(100, 1);  // 8,820 frames
    h.runtime.hold_picture(0.3);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 8'820) << "the idle time made the device count as stalled";
    h.runtime.hold_picture(0.25);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 8'820) << "the clock played for the device's idle time";
    h.runtime.hold_picture(0.05);
    EXPECT_EQ(unplayed_tone_frames_of(h.runtime), 8'820 - 2'205);
}

// The beep and a long tone on a device that never reports: neither freezes.
TEST(StalledDevice, BeepAndLongToneGoOn) {
    Headless h;
    h.machine.set_idle_limit(wait_forever);  // no keys come; the sound alone moves the clock
    h.machine.set_plays_tones(true);
    h.runtime.play_tone(440, 65'535);  // an hour of sound
    h.runtime.beep();
    (void)h.runtime.read_key();
    // About an hour: the clock played the queue down to the pace's 0.1 s.
    EXPECT_LE(unplayed_tone_frames_of(h.runtime), 4'410);
    EXPECT_GT(h.machine.now(), 3'600 * second);
}

// ---- The presenter's picture -----------------------------------------------------------

// Every race pass tells the presenter once, when it waits for its pace, and
// what it leaves then is the whole pass: the marker of that pass is drawn.
// The presenter is told of a finished picture without the runtime's lock, so
// a key can arrive meanwhile; the wait that follows must see it at once
// rather than sleep through the rest, or through the end prompt for ever.
TEST(FinishedPicture, AKeyThatArrivesWhileThePresenterIsToldIsNotMissed) {
    Headless h;
    h.runtime.set_graphics_mode(13);
    h.machine.on_picture_finished([&h] { h.runtime.key_pressed(key_for_character('5')); });
    h.runtime.set_pixel(1, 1, 4);
    EXPECT_EQ(h.runtime.read_key(), "5");
    EXPECT_EQ(h.machine.now(), 0) << "the loop rested although the key had come";

    h.machine.on_picture_finished([&h] { h.runtime.key_pressed(key_for_character('q')); });
    h.machine.set_idle_limit(0);  // a wait that sleeps ends the program instead
    bool ended_by_the_key = false;
    try {
        h.runtime.end_program();
    } catch (const ProgramEnded&) {
        ended_by_the_key = h.machine.now() == 0;
    }
    EXPECT_TRUE(ended_by_the_key);
}

TEST(FinishedPicture, EachPassToldOnceWithItsDrawingDone) {
    Headless h;
    h.runtime.set_graphics_mode(13);
    int drawn = 0;
    std::vector<int> marker_at_tell;
    std::int64_t told = h.machine.finished_pictures();
    h.machine.on_wait([&](HeadlessMachine& m) {
        if (m.finished_pictures() == told) return;
        told = m.finished_pictures();
        Picture p;
        h.runtime.copy_picture(p);
        marker_at_tell.push_back(p.indexes[static_cast<std::size_t>(drawn)]);
    });
    for (int pass = 0; pass < 100; ++pass) {
        h.runtime.play_tone(100, 1);
        h.runtime.set_pixel(pass, 0, 4);
        drawn = pass;
        (void)h.runtime.read_key();
    }
    EXPECT_EQ(h.machine.finished_pictures(), 100);
    ASSERT_EQ(marker_at_tell.size(), 100u);
    for (const int colour : marker_at_tell) EXPECT_EQ(colour, 4);
}

// Two loops that only poll, with their calls in different orders; each wipes
// part of its picture in every pass. While either rests for a key the
// presenter shows its car, whatever the order.
struct PollingLoop {
    const char* name;
    void (*pass)(const SpriteStore& car);  // one pass, including its read_key
};

constexpr int car_x = 40, car_y = 17;

const PollingLoop polling_loops[] = {
    {"rows, key, car (the menu)",
     [](const SpriteStore& car) {
         locate_text(2, 1);
         print_text("Race again");
         locate_text(3, 1);
         print_text("     Yes           No");  // wipes the car
         (void)read_key();
         put_sprite(car_x, car_y, car);
     }},
    {"key, car, status, car again",
     [](const SpriteStore& car) {
         (void)read_key();
         locate_text(10);
         put_sprite(car_x, car_y, car);  // the car is shown...
         locate_text(20, 1);
         print_text("waiting");
         (void)current_time_text();
         locate_text(21, 1);
         put_sprite(car_x, car_y, car);  // ...and taken away again by the same put
     }},
};

class PollingPicture : public testing::TestWithParam<PollingLoop> {};

TEST_P(PollingPicture, TheCarStaysInViewWhileTheLoopRests) {
    Headless h;
    int rests = 0, car_missing = 0;
    bool drawing = false;
    int passes = 0;
    h.machine.on_wait([&](HeadlessMachine&) {
        // From the second pass on: the first poll has no answer drawn yet.
        if (!drawing || passes < 1) return;
        ++rests;
        // The screen itself has no car at the rest; the picture shown must.
        Picture p;
        h.runtime.copy_picture(p);
        const Screen& s = screen_of(h.runtime);
        bool shown = p.width == s.width();
        for (int y = car_y; shown && y < car_y + 5; ++y)
            for (int x = car_x; x < car_x + 10; ++x)
                if (p.indexes[static_cast<std::size_t>(y * s.width() + x)] != (s.pixel(x, y) ^ 9)) shown = false;
        if (!shown) ++car_missing;
    });
    h.machine.script_text(30 * second, "x");
    run_game(h.runtime, [&] {
        set_graphics_mode();
        SpriteStore car{};
        draw_line(0, 100, 9, 104, 9, LineStyle::filled_box);
        capture_sprite(0, 100, 9, 104, car);
        clear_screen();
        drawing = true;
        for (passes = 0; passes < 40; ++passes) GetParam().pass(car);
        drawing = false;
    });
    EXPECT_EQ(passes, 40);
    EXPECT_GT(rests, 20);
    EXPECT_EQ(car_missing, 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Loops, PollingPicture, testing::ValuesIn(polling_loops),
                         [](const testing::TestParamInfo<PollingLoop>& info) {
                             return info.index == 0 ? std::string("menu_order") : std::string("other_order");
                         });

// A loop that polls, then beats for a while (each pass paced by a hold or by
// its sound), then polls again with a still picture, showing on row 3 how
// many keys it has read. The window copies the picture only when told of a
// finished one; whatever it copies, and what it keeps at the end, must be
// the picture standing then, never one drawn before the beat.
struct Pacing {
    const char* name;
    void (*step)();
};

const Pacing pacings[] = {
    {"hold", [] { hold_picture(0.02); }},
    {"tone", [] { play_tone(440, 0.5); }},
};

void PrintTo(const Pacing& pacing, std::ostream* out) { *out << pacing.name; }

class PacedThenPolling : public testing::TestWithParam<Pacing> {};

TEST_P(PacedThenPolling, TheWindowShowsTheLatestPictureOnceTheLoopPollsAgain) {
    Headless h;
    h.machine.set_idle_limit(5 * second);
    Picture told;
    int tells = 0, older = 0;
    h.machine.on_picture_finished([&] {
        h.runtime.copy_picture(told);
        ++tells;
        // This loop never paints over its own answer: each finished picture is the screen.
        if (told.indexes != screen_of(h.runtime).pixels()) ++older;
    });
    // "x" while polling, "b" starts the beat, "b" stops it.
    h.machine.script_text(100 * millisecond, "x");
    h.machine.script_text(500 * millisecond, "b");
    h.machine.script_text(1'000 * millisecond, "b");
    int keys = 0;
    run_game(h.runtime, [&] {
        set_graphics_mode();
        bool beating = false;
        int beats = 0;
        for (;;) {
            const std::string key = read_key();
            if (key.empty()) {
                if (beating) {
                    GetParam().step();
                    locate_text(5, 1);
                    print_text("beat " + std::to_string(++beats));
                }
                continue;
            }
            ++keys;
            if (key == "b") beating = !beating;
            locate_text(3, 1);
            print_text("keys " + std::to_string(keys));
        }
    });
    ASSERT_EQ(keys, 3);
    ASSERT_TRUE(cell_shows(screen_of(h.runtime), 3, 6, '3'));
    EXPECT_GT(tells, 3);
    EXPECT_EQ(older, 0) << GetParam().name << ": the window was given a picture older than the screen";
    EXPECT_TRUE(told.indexes == screen_of(h.runtime).pixels()) << GetParam().name << ": the window kept an older picture";
}

INSTANTIATE_TEST_SUITE_P(Beats, PacedThenPolling, testing::ValuesIn(pacings),
                         [](const testing::TestParamInfo<Pacing>& info) { return std::string(info.param.name); });

// Keys already waiting at a restart: the picture the presenter keeps is one
// drawn after the new start, never the start-up text screen of the moment
// between.
TEST(FinishedPicture, ARestartForgetsThePictureKeptBeforeIt) {
    Headless h;
    bool restarted = false;
    int wrong = 0, looks = 0;
    h.machine.on_wait([&](HeadlessMachine&) {
        Picture p;
        h.runtime.copy_picture(p);
        ++looks;
        if (p.width != 320 || p.height != 200) ++wrong;
    });
    int starts = 0;
    run_game(h.runtime, [&] {
        ++starts;
        set_graphics_mode();
        if (starts == 1) {
            // The menu waits a while, then "5", "2", "2" come together.
            h.machine.script_text(50 * millisecond, "522");
        }
        if (starts > 1) restarted = true;
        for (int pass = 0; pass < 20; ++pass) {
            locate_text(3, 1);
            print_text("     Yes           No");
            if (read_key() == "5") {
                restart_program();
                start_again();
            }
            set_pixel(pass, 30, 2);
        }
    });
    EXPECT_TRUE(restarted);
    EXPECT_GT(looks, 10);
    EXPECT_EQ(wrong, 0) << "a picture of the start-up screen was kept for the presenter";
}

}  // namespace
}  // namespace platform
