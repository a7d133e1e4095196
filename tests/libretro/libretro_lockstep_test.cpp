// The core in lockstep, through the test frontend: the same input on the same
// frames gives the same pictures and samples; a state saved at any place the
// game can wait continues exactly as the original did; the display rate
// changes the frame, not the race; and every frame keeps the frontend's
// rules (one input poll at least, exactly one picture or duplicate).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/libretro/libretro_abi.h"
#include "platform/libretro/libretro_state.h"
#include "platform/runtime/tone_queue.h"
#include "tests/libretro/test_frontend.h"

namespace lockstep_test {

using namespace racer_test;

constexpr int rate_60 = 60;
constexpr int rate_50 = 50;
constexpr std::size_t largest_state = 64 * 1024;

// A press of a pad button: held for that one frame.
struct Press {
    int frame;
    unsigned button;
};
using Script = std::vector<Press>;

// What a stretch of frames handed: the picture in view after each, the samples.
struct Handed {
    std::vector<std::uint64_t> pictures;
    std::vector<std::int16_t> sound;
};

bool operator==(const Handed& a, const Handed& b) { return a.pictures == b.pictures && a.sound == b.sound; }

// The frame of the first difference, for the failure's message.
std::size_t first_difference(const Handed& a, const Handed& b) {
    for (std::size_t i = 0; i < std::min(a.pictures.size(), b.pictures.size()); ++i)
        if (a.pictures[i] != b.pictures[i]) return i;
    return std::min(a.pictures.size(), b.pictures.size());
}

// The whole game at 60 frames a second: the blue car stopped ("6") at once,
// Down into the trees (the crash, its beep and pause, then the menu), Right
// and A for the menu's end, the end prompt, A to end.
const Script whole_game = {{30, retro_pad_right},  {150, retro_pad_down}, {400, retro_pad_right},
                           {430, retro_pad_a},     {520, retro_pad_a}};
constexpr int whole_game_frames = 600;
// The crash's Down one and two frames later: a race pass is three frames
// long, so one of the three falls on a pass's edge, where a frame early or
// late is another pass.
const Script crash_a_frame_later = {{30, retro_pad_right}, {151, retro_pad_down}};
const Script crash_two_frames_later = {{30, retro_pad_right}, {152, retro_pad_down}};
// Into the trees, Yes in the menu (its cursor starts on Yes) and a new race:
// the game's own restart, at frame 330's first sample, then the second
// race's crash.
const Script race_again = {{30, retro_pad_right}, {150, retro_pad_down}, {330, retro_pad_a},
                           {370, retro_pad_right}, {480, retro_pad_down}};
constexpr int race_again_restart_frame = 330;
constexpr int race_again_frames = 700;
// The race paused with Start, and B (no key of the game's) ending the pause.
const Script paused_race = {{30, retro_pad_right}, {90, retro_pad_start}, {200, retro_pad_b}, {260, retro_pad_down}};
constexpr int paused_race_frames = 420;

class LockstepThreads : public testing::Test {
protected:
    explicit LockstepThreads(const char* core_path = RACER_LIBRETRO_CORE) : core(core_path) {}
    void TearDown() override { stop(); }

    // Starts the frontend and loads the game, with the player's options (a
    // fixed scenery clock by default, so every load starts alike).
    void load(std::map<std::string, std::string> variables = {{"racer_scenery_clock", "summer_day"}},
              bool can_dupe = true) {
        stop();
        fe = Frontend{};
        fe.variables = std::move(variables);
        fe.can_dupe = can_dupe;
        connect_frontend(core);
        ASSERT_TRUE(core.load_game(nullptr));
        loaded = true;
        frame = 0;
    }
    void stop() {
        if (!loaded) return;
        core.unload_game();
        core.deinit();
        loaded = false;
    }

    // Runs frames up to `until` with `script`'s presses, checking each
    // frame's rules; returns what they handed.
    Handed play(const Script& script, int until) {
        Handed handed;
        const std::size_t sound_from = fe.sound.size();
        while (frame < until) {
            ++frame;
            fe.pad = {};
            for (const Press& p : script)
                if (p.frame == frame) fe.pad[p.button] = true;
            const int videos = fe.video_calls;
            const int polls = fe.polls;
            core.run();
            EXPECT_EQ(fe.video_calls, videos + 1) << "frame " << frame << " did not hand exactly one picture";
            EXPECT_GT(fe.polls, polls) << "frame " << frame << " did not poll the input";
            handed.pictures.push_back(picture_hash());
        }
        handed.sound.assign(fe.sound.begin() + static_cast<std::ptrdiff_t>(sound_from), fe.sound.end());
        return handed;
    }

    // As play, without keeping what the frames handed.
    void play_quietly(const Script& script, int until) {
        auto next = std::lower_bound(script.begin(), script.end(), frame + 1,
                                     [](const Press& p, int f) { return p.frame < f; });
        while (frame < until) {
            ++frame;
            fe.pad = {};
            for (auto p = next; p != script.end() && p->frame == frame; ++p) fe.pad[p->button] = true;
            while (next != script.end() && next->frame <= frame) ++next;
            core.run();
        }
        fe.sound.clear();
    }

    std::vector<std::uint8_t> save() {
        std::vector<std::uint8_t> state(core.serialize_size());
        EXPECT_TRUE(core.serialize(state.data(), state.size()));
        return state;
    }

    Core core;
    bool loaded = false;
    int frame = 0;
};

TEST_F(LockstepThreads, TwoRunsHandTheSamePicturesAndSamples) {
    load();
    const Handed first = play(whole_game, whole_game_frames);
    EXPECT_GT(fe.shutdowns, 0) << "the script did not reach the game's end";
    load();
    const Handed second = play(whole_game, whole_game_frames);
    std::set<std::uint64_t> distinct(first.pictures.begin(), first.pictures.end());
    EXPECT_GT(distinct.size(), 20u) << "the race did not run";
    EXPECT_TRUE(first == second) << "first different picture at frame " << first_difference(first, second) + 1;
}

// A state saved at each place the game can wait, and loaded after other
// play, continues picture for picture and sample for sample.
struct StateCase {
    const char* name;
    const Script* script;
    int saved_at;
    int until;
    // RetroArch's pause: no frames for a while in real time after the save.
    bool frontend_pause = false;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class StatesThreads : public LockstepThreads, public testing::WithParamInterface<StateCase> {};

TEST_P(StatesThreads, ContinueExactlyAsTheOriginal) {
    const StateCase& c = GetParam();
    load();
    play(*c.script, c.saved_at);
    const std::vector<std::uint8_t> state = save();
    ASSERT_LE(state.size(), largest_state);
    if (c.frontend_pause) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Handed original = play(*c.script, c.until);

    // Elsewhere in another game, then back to the state.
    core.reset();
    frame = 0;
    play({{20, retro_pad_right}, {60, retro_pad_up}}, 90);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = c.saved_at;
    const Handed loaded_again = play(*c.script, c.until);
    EXPECT_TRUE(original == loaded_again)
        << "first different picture " << first_difference(original, loaded_again) + 1 << " frames after the load";
}

INSTANTIATE_TEST_SUITE_P(
    EachWaitingPlace, StatesThreads,
    testing::Values(StateCase{"start", &whole_game, 5, 200}, StateCase{"race", &whole_game, 100, 260},
                    StateCase{"beep_pause", &whole_game, 158, 300},
                    StateCase{"after_a_crash_a_frame_later", &crash_a_frame_later, 170, 330},
                    StateCase{"after_a_crash_two_frames_later", &crash_two_frames_later, 170, 330},
                    StateCase{"menu", &whole_game, 330, 460},
                    StateCase{"end_prompt", &whole_game, 480, whole_game_frames},
                    StateCase{"game_paused", &paused_race, 150, paused_race_frames},
                    StateCase{"at_the_games_restart", &race_again, race_again_restart_frame, 500},
                    StateCase{"after_the_games_restart", &race_again, 400, race_again_frames},
                    StateCase{"frontend_paused", &whole_game, 100, 260, true}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(LockstepThreads, AStateThatIsNotWholeLeavesTheGameAsItIs) {
    load();
    play(whole_game, 100);
    const std::vector<std::uint8_t> state = save();
    std::vector<std::uint8_t> wrong_mark = state;
    wrong_mark[0] ^= 0xFF;
    std::vector<std::uint8_t> short_state(state.begin(), state.end() - 1);
    std::vector<std::uint8_t> damaged = state;
    damaged[40] ^= 0x10;  // a byte of the start point: its checksum no longer matches
    for (const auto* bad : {&wrong_mark, &short_state, &damaged})
        EXPECT_FALSE(core.unserialize(bad->data(), bad->size()));
    const Handed going_on = play(whole_game, 260);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = 100;
    EXPECT_TRUE(going_on == play(whole_game, 260)) << "a refused state changed the game";
}

// The same moments in seconds at two display rates give the same pictures
// after the same game time: the race keeps 20 passes a second at both.
TEST_F(LockstepThreads, FiftyAndSixtyHertzShowTheSameRaceAtTheSameTime) {
    const std::vector<double> press_seconds = {0.5, 2.5};
    const std::vector<unsigned> buttons = {retro_pad_right, retro_pad_down};
    const std::vector<double> look_seconds = {1.0, 1.5, 2.0, 2.4, 4.0, 5.0};
    std::map<int, std::vector<std::uint64_t>> seen;
    for (const int rate : {rate_60, rate_50}) {
        load({{"racer_scenery_clock", "summer_day"}, {"racer_refresh_rate", std::to_string(rate)}});
        retro_system_av_info av{};
        core.av_info(&av);
        EXPECT_DOUBLE_EQ(av.timing.fps, rate);
        Script script;
        // A frame's input comes at its first sample: the frame after the moment.
        for (std::size_t i = 0; i < press_seconds.size(); ++i)
            script.push_back({static_cast<int>(press_seconds[i] * rate) + 1, buttons[i]});
        for (const double t : look_seconds) {
            play(script, static_cast<int>(t * rate));
            EXPECT_EQ(fe.last_batch, static_cast<std::size_t>(platform::sample_rate / rate));
            seen[rate].push_back(picture_hash());
        }
    }
    for (std::size_t i = 0; i < look_seconds.size(); ++i)
        EXPECT_EQ(seen[rate_60][i], seen[rate_50][i]) << "different pictures at " << look_seconds[i] << " s";
}

// The rate changed in the Quick Menu mid-race: declared at once, a frame's
// samples from that frame on, and the race at the same game time as ever.
TEST_F(LockstepThreads, TheRateOptionChangesDuringPlay) {
    load();
    const Script script = {{30, retro_pad_right}};
    play(script, 120);  // 2 s at 60
    fe.variables["racer_refresh_rate"] = "50";
    fe.variables_updated = true;
    play(script, 121);
    ASSERT_EQ(fe.av_rates_set.size(), 1u);
    EXPECT_DOUBLE_EQ(fe.av_rates_set[0], rate_50);
    EXPECT_EQ(fe.last_batch, static_cast<std::size_t>(platform::sample_rate / rate_50));
    play(script, 220);  // 2 s + 100 frames at 50: 4 s
    const std::uint64_t changed = picture_hash();

    load();
    play(script, 240);  // 4 s at 60
    EXPECT_EQ(picture_hash(), changed);
}

struct DupeCase {
    const char* name;
    bool can_dupe;
};

void PrintTo(const DupeCase& c, std::ostream* out) { *out << c.name; }

class DupesThreads : public LockstepThreads, public testing::WithParamInterface<DupeCase> {};

// Every frame hands one picture: a duplicate for an unchanged one where the
// frontend allows it, the picture itself where it does not.
TEST_P(DupesThreads, OnePictureEachFrame) {
    load({{"racer_scenery_clock", "summer_day"}}, GetParam().can_dupe);
    play(whole_game, 260);
    if (GetParam().can_dupe)
        EXPECT_GT(fe.null_frames, 0);
    else
        EXPECT_EQ(fe.null_frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Frontends, DupesThreads,
                         testing::Values(DupeCase{"allows_duplicates", true}, DupeCase{"refuses_duplicates", false}),
                         [](const testing::TestParamInfo<DupeCase>& info) { return std::string(info.param.name); });

// Samples the frontend does not take are handed again at the next frame, in
// order: none lost, none doubled.
TEST_F(LockstepThreads, SamplesTheFrontendDidNotTakeComeNext) {
    load();
    const Handed all = play(whole_game, 200);
    load();
    fe.accepts_frames = 700;  // fewer than a frame's 735
    play(whole_game, 200);
    fe.accepts_frames = SIZE_MAX;
    play(whole_game, 201);
    ASSERT_GE(fe.sound.size(), all.sound.size());
    EXPECT_TRUE(std::equal(all.sound.begin(), all.sound.end(), fe.sound.begin()));
}

TEST_F(LockstepThreads, TellsItsOptionsControllersLogAndStateLimits) {
    load();
    const std::vector<std::string> keys = {"racer_refresh_rate", "racer_scenery_clock", "racer_picture_shape"};
    EXPECT_TRUE(fe.options_v2);
    EXPECT_EQ(fe.option_keys, keys);
    EXPECT_EQ(fe.option_defaults["racer_refresh_rate"], "60");
    EXPECT_EQ(fe.controllers, (std::vector<std::string>{"RetroPad", "Keyboard"}));
    ASSERT_TRUE(fe.quirks.has_value());
    EXPECT_EQ(*fe.quirks & retro_serialization_quirk_platform_dependent, 0u) << "a state is the same on every system";
    EXPECT_LE(core.serialize_size(), largest_state);
    stop();

    // A frontend without options v2 gets the same options the oldest way.
    fe = Frontend{};
    fe.options_version = 1;
    core.set_environment(environment);
    EXPECT_FALSE(fe.options_v2);
    EXPECT_EQ(fe.option_keys, keys);
    EXPECT_EQ(fe.option_defaults["racer_picture_shape"], "16:10");

    // A load that fails says why in the frontend's log.
    fe.shows_xrgb8888 = false;
    core.set_video(video);
    core.set_input_poll(input_poll);
    core.set_input_state(input_state);
    core.set_audio_batch(audio_batch);
    core.init();
    EXPECT_FALSE(core.load_game(nullptr));
    core.deinit();
    ASSERT_EQ(fe.log_lines.size(), 1u);
    EXPECT_NE(fe.log_lines[0].find("32-bit"), std::string::npos) << fe.log_lines[0];
}

// With no program running (its start failed: here the load, as the
// frontend refused the pixel format; a reset or a state's load starts one
// the same way) each frame still polls the input and hands a picture.
TEST_F(LockstepThreads, AFrameWithoutAProgramStillKeepsTheRules) {
    load();
    play(whole_game, 60);
    const std::vector<std::uint32_t> last = fe.picture;
    core.unload_game();
    fe.shows_xrgb8888 = false;
    ASSERT_FALSE(core.load_game(nullptr));
    play(whole_game, 70);  // checks each frame's poll and picture
    EXPECT_EQ(fe.picture, last) << "a frame without a program did not show the last picture";
}

TEST_F(LockstepThreads, ThePictureShapeOption) {
    load({{"racer_picture_shape", "4:3"}});
    retro_system_av_info av{};
    core.av_info(&av);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
    play(whole_game, 10);
    fe.variables["racer_picture_shape"] = "16:10";
    fe.variables_updated = true;
    play(whole_game, 11);
    EXPECT_FLOAT_EQ(fe.geometry_aspect, 16.0f / 10.0f);
}

// Each fixed scenery clock gives its own scenery, the same at every load.
TEST_F(LockstepThreads, TheSceneryClockOptionChoosesTheScenery) {
    std::map<std::string, std::uint64_t> race;
    for (const char* scenery : {"summer_day", "summer_night", "winter"}) {
        load({{"racer_scenery_clock", scenery}});
        play(whole_game, 100);
        race[scenery] = picture_hash();
        load({{"racer_scenery_clock", scenery}});
        play(whole_game, 100);
        EXPECT_EQ(picture_hash(), race[scenery]) << scenery;
    }
    EXPECT_NE(race["summer_day"], race["summer_night"]);
    EXPECT_NE(race["summer_day"], race["winter"]);
    EXPECT_NE(race["summer_night"], race["winter"]);
}

// The error box is a place to wait too; the game never raises it, so a core
// playing the key probe does ("e" puts a sprite off the screen).
class ProbeThreads : public LockstepThreads {
protected:
    ProbeThreads() : LockstepThreads(RACER_LIBRETRO_PROBE_CORE) {}
};

TEST_F(ProbeThreads, AStateSavedWithTheErrorBoxUpContinuesExactly) {
    constexpr unsigned key_e = 'e';
    // A answers the box Yes; then A is "5" and Right "6", each counted on screen.
    const Script answers = {{40, retro_pad_a}, {60, retro_pad_a}, {80, retro_pad_right}};
    load({});
    play(answers, 10);
    const std::uint64_t before_box = picture_hash();
    fe.keyboard(true, key_e, key_e, 0);
    fe.keyboard(false, key_e, key_e, 0);
    play(answers, 20);
    ASSERT_NE(picture_hash(), before_box) << "no error box after e";
    constexpr std::uint32_t box_title_blue = 0x0000AA;  // the box's title bar, palette colour 1
    const auto title_pixels = std::count(fe.picture.begin(), fe.picture.end(), box_title_blue);
    ASSERT_GT(title_pixels, 100) << "no error box's title bar after e";
    const std::vector<std::uint8_t> state = save();
    const Handed original = play(answers, 100);
    ASSERT_NE(original.pictures.back(), original.pictures.front()) << "the box's answer and the keys changed nothing";

    core.reset();
    frame = 0;
    play({}, 30);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = 20;
    const Handed loaded_again = play(answers, 100);
    EXPECT_TRUE(original == loaded_again)
        << "first different picture " << first_difference(original, loaded_again) + 1 << " frames after the load";
}

// The game's own restart empties the state: one saved after "Race again"
// starts at the restart and holds none of the first race's input, and the
// same holds however many restarts came before.
TEST_F(LockstepThreads, TheGamesRestartStartsTheStateAfresh) {
    load();
    play(race_again, race_again_restart_frame - 1);
    const std::vector<std::uint8_t> before = save();
    play(race_again, 400);
    const std::vector<std::uint8_t> after = save();
    platform::StateRefusal refusal;
    const auto first = platform::read_state(before.data(), before.size(), refusal);
    const auto second = platform::read_state(after.data(), after.size(), refusal);
    ASSERT_TRUE(first && second) << refusal.reason;
    EXPECT_EQ(first->start.clock.frame, 0u) << "the first race's state starts where the game was loaded";
    EXPECT_FALSE(first->events.empty());
    EXPECT_EQ(second->start.clock.frame, static_cast<std::uint32_t>(race_again_restart_frame));
    for (const platform::InputEvent& e : second->events) EXPECT_GT(e.frame, second->start.clock.frame);
    EXPECT_LT(second->events.size(), first->events.size());
}

// A load leaves the frontend as it was: no geometry told again, the same
// picture handed as a duplicate, and a key the keyboard sent before the load
// acted on at the next frame as if no load had come.
TEST_F(LockstepThreads, ALoadTouchesNothingOfTheFrontendsAndLosesNoKey) {
    load();
    play(whole_game, 360);  // in the menu, its picture still
    const std::vector<std::uint8_t> state = save();
    const int geometry_calls = fe.geometry_calls;
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    const int nulls = fe.null_frames;
    play(whole_game, 361);
    EXPECT_EQ(fe.null_frames, nulls + 1) << "the same picture after a load was handed again";
    EXPECT_EQ(fe.geometry_calls, geometry_calls);

    // "6" from the keyboard, then a load before the frame that takes it.
    const std::vector<std::uint8_t> menu = save();
    fe.keyboard(true, '6', '6', 0);
    fe.keyboard(false, '6', '6', 0);
    play(whole_game, 370);
    const std::uint64_t without_load = picture_hash();
    ASSERT_TRUE(core.unserialize(menu.data(), menu.size()));
    frame = 361;
    fe.keyboard(true, '6', '6', 0);
    fe.keyboard(false, '6', '6', 0);
    ASSERT_TRUE(core.unserialize(menu.data(), menu.size()));
    play(whole_game, 370);
    EXPECT_EQ(picture_hash(), without_load) << "the key queued before the load was lost";
}

// Run-ahead as RetroArch does it with one instance: each frame runs hidden
// (no picture, no sound), is saved, the frames ahead run (the last one
// shown), and the save is loaded back. The pictures shown are the game's
// own, that many frames sooner.
TEST_F(LockstepThreads, RunAheadShowsTheSameGameSooner) {
    load();
    const Handed plain = play(race_again, race_again_frames);
    for (const int ahead : {1, 2}) {
        load();
        std::vector<std::uint64_t> shown;
        const auto pad_at = [](int at) {
            std::array<bool, 16> pad{};
            for (const Press& p : race_again)
                if (p.frame == at) pad[p.button] = true;
            return pad;
        };
        for (int f = 1; f + ahead <= race_again_frames; ++f) {
            fe.pad = pad_at(f);
            fe.audio_video = 0;
            core.run();
            const std::vector<std::uint8_t> state = save();
            for (int a = 1; a <= ahead; ++a) {
                fe.pad = pad_at(f + a);
                fe.audio_video = a == ahead ? retro_av_enable_video | retro_av_enable_audio : 0;
                core.run();
            }
            shown.push_back(picture_hash());
            ASSERT_TRUE(core.unserialize(state.data(), state.size())) << "frame " << f;
        }
        fe.audio_video = retro_av_enable_video | retro_av_enable_audio;
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i], plain.pictures[i + static_cast<std::size_t>(ahead)])
                << ahead << " frames ahead: a different picture at frame " << i + 1;
    }
}

// Damaged states through the core: each refused, the game going on as if
// nothing had come.
TEST_F(LockstepThreads, DamagedStatesAreRefusedAndTheGameGoesOn) {
    load();
    play(race_again, 420);
    const std::vector<std::uint8_t> state = save();
    const Handed going_on = play(race_again, 440);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = 420;
    const int log_lines = static_cast<int>(fe.log_lines.size());
    for (std::size_t at = 0; at < 600; at += 7) {
        std::vector<std::uint8_t> damaged = state;
        damaged[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        EXPECT_FALSE(core.unserialize(damaged.data(), damaged.size())) << "byte " << at;
    }
    EXPECT_GT(static_cast<int>(fe.log_lines.size()), log_lines) << "a refused state said nothing in the log";
    EXPECT_TRUE(going_on == play(race_again, 440)) << "a refused state changed the game";
}

// An hour of game time with a press every third of a second: up, down,
// down into the trees, A for "Race again", over and over. Every save
// succeeds, each holds only the game since its last restart, and a load
// anywhere continues exactly.
// Sessions of game hours, on one thread: they run where the suite runs, and
// not again under ThreadSanitizer, which has nothing more to find in them.
class LongSessions : public LockstepThreads {};

TEST_F(LongSessions, AnHourOfDenseRacingAlwaysSavesOnlyTheLastRace) {
    constexpr int press_every = rate_60 / 3;
    constexpr int hour = 60 * 60 * rate_60;
    constexpr int save_every = 10 * rate_60;
    constexpr int check_every = 10 * 60 * rate_60;
    constexpr int check_frames = 2 * rate_60;
    // A race, its crash and its menu last some seconds; a state spanning
    // minutes would hold more than the game since its restart.
    constexpr std::uint32_t longest_span = 60 * rate_60;
    const unsigned cycle[] = {retro_pad_up, retro_pad_down, retro_pad_down, retro_pad_a};
    Script script;
    for (int f = press_every; f <= hour + check_frames; f += press_every)
        script.push_back({f, cycle[(f / press_every) % std::size(cycle)]});
    load();
    std::set<std::uint32_t> starts;
    while (frame < hour) {
        play_quietly(script, frame + save_every);
        const std::vector<std::uint8_t> state = save();
        platform::StateRefusal refusal;
        const auto saved = platform::read_state(state.data(), state.size(), refusal);
        ASSERT_TRUE(saved) << "frame " << frame << ": " << refusal.reason;
        EXPECT_LE(saved->frames - saved->start.clock.frame, longest_span) << "frame " << frame;
        starts.insert(saved->start.clock.frame);
        if (frame % check_every != 0) continue;
        const int at = frame;
        const Handed original = play(script, at + check_frames);
        ASSERT_TRUE(core.unserialize(state.data(), state.size()));
        frame = at;
        const Handed again = play(script, at + check_frames);
        ASSERT_TRUE(original == again) << "a load at frame " << at << " went another way";
    }
    EXPECT_GT(starts.size(), 100u) << "the script did not restart the game race after race";
    EXPECT_EQ(fe.shutdowns, 0);
}

// A state is the same bytes on every system, and the game the same bit for
// bit: a state saved by one system's core loads in another's and plays on
// to the same pictures and samples. With RACER_STATES_DIR naming a folder,
// the first system to run this leaves its state and what followed it there,
// and every later one (the other systems' builds, under qemu and wine)
// loads that state and must hand the same; without it, the state goes from
// this core to itself.
TEST_F(LockstepThreads, AStateFromAnotherSystemPlaysOnAlike) {
    constexpr int saved_at = 420;  // in the second race, after the game's restart
    load();
    play(race_again, saved_at);
    std::vector<std::uint8_t> state = save();
    Handed followed = play(race_again, race_again_frames);
    const char* folder = std::getenv("RACER_STATES_DIR");
    if (folder != nullptr) {
        const std::string state_path = std::string(folder) + "/race_again.state";
        const std::string followed_path = std::string(folder) + "/race_again.followed";
        if (std::FILE* in = std::fopen(state_path.c_str(), "rb")) {
            // Another system's: its state, and the pictures and samples after it.
            state.assign(platform::state_size, 0);
            ASSERT_EQ(std::fread(state.data(), 1, state.size(), in), state.size());
            std::fclose(in);
            std::FILE* f = std::fopen(followed_path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            std::uint64_t count = 0;
            ASSERT_EQ(std::fread(&count, sizeof count, 1, f), 1u);
            followed.pictures.resize(count);
            ASSERT_EQ(std::fread(followed.pictures.data(), sizeof(std::uint64_t), count, f), count);
            ASSERT_EQ(std::fread(&count, sizeof count, 1, f), 1u);
            followed.sound.resize(count);
            ASSERT_EQ(std::fread(followed.sound.data(), sizeof(std::int16_t), count, f), count);
            std::fclose(f);
        } else {
            std::FILE* out = std::fopen(state_path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(state.data(), 1, state.size(), out), state.size());
            std::fclose(out);
            std::FILE* f = std::fopen(followed_path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::uint64_t count = followed.pictures.size();
            std::fwrite(&count, sizeof count, 1, f);
            std::fwrite(followed.pictures.data(), sizeof(std::uint64_t), count, f);
            count = followed.sound.size();
            std::fwrite(&count, sizeof count, 1, f);
            std::fwrite(followed.sound.data(), sizeof(std::int16_t), count, f);
            ASSERT_EQ(std::fclose(f), 0);
        }
    }
    load();
    play({}, 10);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = saved_at;
    const Handed again = play(race_again, race_again_frames);
    EXPECT_EQ(again.pictures.size(), followed.pictures.size());
    EXPECT_TRUE(followed == again) << "first different picture " << first_difference(followed, again) + 1
                                   << " frames after the load";
}

// The most a player can put into one race and its menu: Left and Right
// ("4" go, "6" stop) as fast as fingers go through a whole race, then a
// thousand presses in the menu after it; and a button held down in the
// menu for an hour. Every save succeeds, in the state's fixed size, and
// continues exactly.
TEST_F(LongSessions, TheBusiestRaceAndMenuStillSave) {
    constexpr int press_every = 4;  // fifteen presses a second
    constexpr int race_frames = 70 * rate_60;
    constexpr int menu_presses = 1000;
    Script script;
    int f = 30;
    for (int i = 0; f < race_frames + menu_presses * press_every; ++i, f += press_every)
        script.push_back({f, i % 2 == 0 ? retro_pad_left : retro_pad_right});
    load();
    play_quietly(script, race_frames);
    platform::StateRefusal refusal;
    const std::vector<std::uint8_t> after_race = save();
    ASSERT_TRUE(platform::read_state(after_race.data(), after_race.size(), refusal)) << refusal.reason;
    play_quietly(script, f);
    const std::vector<std::uint8_t> state = save();
    const auto saved = platform::read_state(state.data(), state.size(), refusal);
    ASSERT_TRUE(saved) << refusal.reason;
    EXPECT_EQ(saved->start.clock.frame, 0u) << "the race ended in the menu, with no restart";
    EXPECT_GE(saved->events.size(), 2u * (menu_presses + static_cast<std::size_t>(race_frames / press_every) - 10));
    const Handed original = play(script, f + 60);
    ASSERT_TRUE(core.unserialize(state.data(), state.size()));
    frame = f;
    EXPECT_TRUE(original == play(script, f + 60)) << "the busiest state did not continue exactly";

    // Right held for an hour in the menu: a press and a release, however
    // many repeats.
    constexpr int hour = 60 * 60 * rate_60;
    const int held_from = frame;
    while (frame < held_from + hour) {
        ++frame;
        fe.pad = {};
        fe.pad[retro_pad_right] = true;
        core.run();
        if (frame % (10 * 60 * rate_60) == 0) {
            fe.sound.clear();
            EXPECT_EQ(save().size(), platform::state_size);
        }
    }
    EXPECT_EQ(fe.shutdowns, 0);
    EXPECT_TRUE(fe.messages.empty()) << fe.messages.front();
}

}  // namespace lockstep_test
