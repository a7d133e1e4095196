// The core's own costs in a frontend's loop, through the test frontend
// (tests/libretro/test_frontend.*): each retro_run's time over a whole race,
// and a state's size, save and load at the race's end. A three-lap race: the
// blue car stopped ("6") at once, then the race left to run until its end
// (the picture still for longer than the banner's hold: the menu waits).
//
//     racer_libretro_frames [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
constexpr int default_repeats = 20;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The value below which `share` of the values lie.
double quantile(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1))];
}

double median(const std::vector<double>& v) { return quantile(v, 0.5); }

constexpr double most_of_them = 0.999;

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
    std::vector<double> runs;
    int frame = 0;
    int still = 0;
    std::uint64_t last = 0;
    while (frame < most_frames && still < still_frames_at_end) {
        ++frame;
        fe.pad = {};
        fe.pad[retro_pad_right] = frame == blue_stop_frame;
        const auto began = Clock::now();
        core.run();
        runs.push_back(microseconds(Clock::now() - began));
        const std::uint64_t now = picture_hash();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    const int race_frames = frame - still;
    std::vector<double> race_runs(runs.begin(), runs.begin() + race_frames);

    std::vector<std::uint8_t> state(core.serialize_size());
    std::vector<double> saves;
    std::vector<double> loads;
    for (int i = 0; i < repeats; ++i) {
        auto began = Clock::now();
        if (!core.serialize(state.data(), state.size())) return 1;
        saves.push_back(microseconds(Clock::now() - began));
        began = Clock::now();
        if (!core.unserialize(state.data(), state.size())) return 1;
        loads.push_back(microseconds(Clock::now() - began));
    }
    core.unload_game();
    core.deinit();

    std::printf("| figure | value |\n| --- | --- |\n");
    std::printf("| the race's frames (to the winner's banner) | %d (%.1f s of game time) |\n", race_frames,
                static_cast<double>(race_frames) / frames_a_second);
    std::printf("| retro_run in the race, median | %.1f us |\n", median(race_runs));
    std::printf("| retro_run in the race, 99.9th percentile | %.1f us |\n", quantile(race_runs, most_of_them));
    const auto longest = std::max_element(race_runs.begin(), race_runs.end());
    std::printf("| retro_run in the race, longest | %.1f us (frame %d) |\n", *longest,
                static_cast<int>(longest - race_runs.begin()) + 1);
    std::printf("| retro_run, longest of all %d frames | %.1f us |\n", frame, *std::max_element(runs.begin(), runs.end()));
    std::printf("| state size | %zu bytes |\n", state.size());
    std::printf("| save at the race's end, median of %d | %.1f us |\n", repeats, median(saves));
    std::printf("| load at the race's end, median of %d | %.2f ms |\n", repeats, median(loads) / 1000.0);
    std::printf("| load at the race's end, longest | %.2f ms |\n", *std::max_element(loads.begin(), loads.end()) / 1000.0);
    return 0;
}
