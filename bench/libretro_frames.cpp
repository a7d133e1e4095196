// The core's own costs in a frontend's loop, through the test frontend
// (tests/libretro/test_frontend.*):
// - each retro_run paced at 60 frames a second of real time, as RetroArch
//   runs it, over a whole three-lap race (the blue car stopped at once, the
//   race left to run to its winner) and over the menu after it: the median,
//   the 99th percentile, and the voluntary context switches of the calling
//   thread inside retro_run;
// - a state's save and load at the race's end, in the menu after ten idle
//   minutes, and after an hour of dense play (a press every third of a
//   second, each race ended in the trees after 18 s, "Race again": 180
//   races); a rewind step (a load and a frame) and a frame of run-ahead (a
//   hidden frame, a save, a shown frame, a load) at each of those points.
//
//     racer_libretro_frames [--repeat N]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/libretro/libretro_abi.h"
#include "tests/libretro/test_frontend.h"

namespace {

using namespace racer_test;
using Clock = std::chrono::steady_clock;

constexpr int frames_a_second = 60;
constexpr int blue_stop_frame = 30;
// The race is over once the picture stood still this long (the winner's
// banner is held for 2 s, then the menu rests for a key).
constexpr int still_frames_at_end = 3 * frames_a_second;
constexpr int most_frames = 10 * 60 * frames_a_second;
constexpr int menu_paced_frames = 10 * frames_a_second;
constexpr int idle_menu_frames = 10 * 60 * frames_a_second;
constexpr int dense_hour_frames = 60 * 60 * frames_a_second;
// Dense play: a press every third of a second for 18 s, then Down twice
// into the trees and A for "Race again": a race every 20 s.
constexpr int race_cycle_frames = 20 * frames_a_second;
constexpr int press_every = frames_a_second / 3;
constexpr int steering_frames = 18 * frames_a_second;
constexpr int trees_first = steering_frames + 20;
constexpr int trees_second = steering_frames + 40;
constexpr int race_again = steering_frames + 80;
constexpr int default_repeats = 20;
constexpr double most_of_them = 0.99;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double quantile(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1))];
}

double median(const std::vector<double>& v) { return quantile(v, 0.5); }

// The calling thread's processor time, which a busy machine does not inflate.
double thread_microseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

long voluntary_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Frames run at 60 a second of real time: each retro_run's time and the
// voluntary context switches inside it.
struct Paced {
    std::vector<double> runs;
    std::vector<double> cpu;
    long switches = 0;

    // One frame; the frontend then plays its sound and lets it go, as
    // RetroArch does, so the test frontend's record grows no longer.
    void run(Core& core) {
        const long before = voluntary_switches();
        const double cpu_before = thread_microseconds();
        const auto began = Clock::now();
        core.run();
        runs.push_back(microseconds(Clock::now() - began));
        cpu.push_back(thread_microseconds() - cpu_before);
        switches += voluntary_switches() - before;
        fe.sound.clear();
    }
};

void run_paced(Core& core, int frames, Paced& paced, const std::function<void(int)>& input = {}) {
    auto next = Clock::now();
    const auto period = std::chrono::microseconds(1'000'000 / frames_a_second);
    for (int i = 0; i < frames; ++i) {
        if (input) input(i);
        std::this_thread::sleep_until(next);
        next += period;
        paced.run(core);
    }
}

void print_paced(const char* where, const Paced& paced) {
    std::printf("| retro_run paced at 60 Hz, %s: median / 99th percentile | %.1f / %.1f us (processor time %.1f / %.1f us) |\n",
                where, median(paced.runs), quantile(paced.runs, most_of_them), median(paced.cpu),
                quantile(paced.cpu, most_of_them));
    std::printf("| voluntary context switches inside retro_run, %s | %ld in %zu frames |\n", where, paced.switches,
                paced.runs.size());
}

// A state's costs at this point of the game.
void print_state_costs(Core& core, const char* where, int repeats) {
    std::vector<std::uint8_t> state(core.serialize_size());
    std::vector<double> saves;
    std::vector<double> loads;
    std::vector<double> load_cpu;
    std::vector<double> rewinds;
    std::vector<double> run_aheads;
    for (int i = 0; i < repeats; ++i) {
        auto began = Clock::now();
        if (!core.serialize(state.data(), state.size())) {
            std::printf("| %s: the save failed |\n", where);
            return;
        }
        saves.push_back(microseconds(Clock::now() - began));
        began = Clock::now();
        const double cpu = thread_microseconds();
        if (!core.unserialize(state.data(), state.size())) std::abort();
        load_cpu.push_back(thread_microseconds() - cpu);
        loads.push_back(microseconds(Clock::now() - began));
        // Rewind: a state loaded, and a frame run from it.
        began = Clock::now();
        if (!core.unserialize(state.data(), state.size())) std::abort();
        core.run();
        rewinds.push_back(microseconds(Clock::now() - began));
        if (!core.unserialize(state.data(), state.size())) std::abort();
        // Run-ahead, one frame with one instance: the frame hidden, saved,
        // the next shown, the save loaded back.
        began = Clock::now();
        fe.audio_video = 0;
        core.run();
        if (!core.serialize(state.data(), state.size())) std::abort();
        fe.audio_video = retro_av_enable_video | retro_av_enable_audio;
        core.run();
        if (!core.unserialize(state.data(), state.size())) std::abort();
        run_aheads.push_back(microseconds(Clock::now() - began));
    }
    std::printf("| %s: save / load, median of %d | %.1f us / %.2f ms (%.2f ms of processor time) |\n", where,
                repeats, median(saves), median(loads) / 1000.0, median(load_cpu) / 1000.0);
    std::printf("| %s: longest load | %.2f ms |\n", where, *std::max_element(loads.begin(), loads.end()) / 1000.0);
    std::printf("| %s: rewind (a load and a frame) | %.0f frames a second |\n", where, 1e6 / median(rewinds));
    std::printf("| %s: a frame of run-ahead (two frames, a save, a load) | %.2f ms |\n", where,
                median(run_aheads) / 1000.0);
}

bool pressed_in_dense_play(int frame, unsigned button) {
    const int c = frame % race_cycle_frames;
    if (c < steering_frames && c % press_every == 0)
        return button == ((c / press_every) % 2 == 0 ? retro_pad_up : retro_pad_down);
    if (c == trees_first || c == trees_second) return button == retro_pad_down;
    return c == race_again && button == retro_pad_a;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = default_repeats;
    if (argc == 3 && std::strcmp(argv[1], "--repeat") == 0) repeats = std::max(1, std::atoi(argv[2]));
    Core core;
    fe.variables = {{"racer_scenery_clock", "summer_day"}};
    connect_frontend(core);
    if (!core.load_game(nullptr)) {
        std::fputs("racer_libretro_frames: the core did not load\n", stderr);
        return 1;
    }
    std::printf("| figure | value |\n| --- | --- |\n");

    // The race, paced, to its winner.
    Paced race;
    int frame = 0;
    int still = 0;
    std::uint64_t last = 0;
    auto next = Clock::now();
    const auto period = std::chrono::microseconds(1'000'000 / frames_a_second);
    while (frame < most_frames && still < still_frames_at_end) {
        ++frame;
        fe.pad = {};
        fe.pad[retro_pad_right] = frame == blue_stop_frame;
        std::this_thread::sleep_until(next);
        next += period;
        race.run(core);
        const std::uint64_t now = picture_hash();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    const int race_frames = frame - still;
    race.runs.resize(static_cast<std::size_t>(race_frames));
    race.cpu.resize(static_cast<std::size_t>(race_frames));
    std::printf("| the race's frames (to the winner's banner) | %d (%.1f s of game time) |\n", race_frames,
                static_cast<double>(race_frames) / frames_a_second);
    print_paced("over the race", race);
    print_state_costs(core, "at the race's end", repeats);

    // The menu, paced: its picture still, waiting for a key.
    Paced menu;
    fe.pad = {};
    run_paced(core, menu_paced_frames, menu);
    print_paced("in the menu", menu);
    print_state_costs(core, "in the menu", repeats);
    for (int i = 0; i < idle_menu_frames; ++i) {
        core.run();
        fe.sound.clear();
    }
    print_state_costs(core, "after ten idle minutes in the menu", repeats);

    // An hour of dense play from a new program.
    core.reset();
    for (int f = 1; f <= dense_hour_frames; ++f) {
        for (unsigned button = 0; button < fe.pad.size(); ++button) fe.pad[button] = pressed_in_dense_play(f, button);
        core.run();
        fe.sound.clear();
    }
    fe.pad = {};
    print_state_costs(core, "after an hour of dense play (180 races)", repeats);
    core.unload_game();
    core.deinit();
    return 0;
}
