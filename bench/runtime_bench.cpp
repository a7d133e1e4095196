// The runtime's hot paths: the drawing of one race pass on the game thread,
// a whole race pass and an idle menu pass through the runtime on the driven
// clock (as a replay runs them), and the conversion of the whole screen to
// 32-bit colour for presentation. Each is reported as the median of several
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/palette.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "tests/support/runtime_inspector.h"

namespace {

using namespace platform;

constexpr int repetitions = 10;

// The race's geometry: road band, centre line, lanes and standings rows.
constexpr double road_top = 30;
constexpr double road_bottom = 50;
constexpr double screen_right = 319;
constexpr double centre_line_y = 40;
constexpr double dash_length = 20;
constexpr double last_dash_x = 300;
constexpr int road_colour = 8;
constexpr int centre_line_colour = 14;
constexpr double upper_lane_y = 31;
constexpr double lower_lane_y = 43;
constexpr double obstacle_y = 41;

// A 10 x 5 car of body colour `body`, drawn at (1, 1) and captured as the game does.
SpriteStore capture_car(Runtime& runtime, int body) {
    constexpr int width = 10, height = 5;
    constexpr int wheel = 7;
    static constexpr char shape[height][width + 1] = {
        "..........",
        "..BBBBBB..",
        ".BBBBBBBB.",
        ".BBBBBBBB.",
        "..W....W..",
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char c = shape[y][x];
            runtime.set_pixel(x + 1, y + 1, c == 'B' ? body : c == 'W' ? wheel : 0);
        }
    SpriteStore store{};
    runtime.capture_sprite(1, 1, width, height, store);
    runtime.clear_screen();
    return store;
}

// One pass of the race's drawing: the road, 16 centre-line dashes, four cars
// and the four standings rows, with the cars captured once on `runtime`.
class RacePassDrawing {
public:
    explicit RacePassDrawing(Runtime& runtime)
        : red_(capture_car(runtime, 4)), green_(capture_car(runtime, 2)), blue_(capture_car(runtime, 1)) {}

    void draw(Runtime& runtime) const {
        runtime.draw_line(0, road_top, screen_right, road_bottom, road_colour, LineStyle::filled_box);
        for (double dash_x = 0; dash_x <= last_dash_x; dash_x += dash_length)
            runtime.draw_line(dash_x, centre_line_y, dash_x + dash_length, centre_line_y, centre_line_colour,
                              LineStyle::line);
        runtime.put_sprite(57, obstacle_y, red_);
        runtime.put_sprite(201, upper_lane_y, red_);
        runtime.put_sprite(214, upper_lane_y, green_);
        runtime.put_sprite(180, lower_lane_y, blue_);
        for (int i = 0; i < 4; ++i) {
            runtime.locate_text(row_numbers[i], 1);
            runtime.print_text(rows[i]);
        }
    }

private:
    static constexpr std::string_view rows[] = {"Red car: 2 / 3", "Green car: 2 / 3", "Blue car: 2 / 3",
                                                "You are winning!"};
    static constexpr int row_numbers[] = {15, 16, 17, 19};
    SpriteStore red_;
    SpriteStore green_;
    SpriteStore blue_;
};

void BM_RacePassDrawing(benchmark::State& state) {
    HeadlessMachine machine;
    Runtime runtime(machine);
    runtime.set_graphics_mode(graphics_mode_number);
    const RacePassDrawing pass(runtime);
    for (auto _ : state) {
        pass.draw(runtime);
        benchmark::DoNotOptimize(screen_of(runtime).pixels().data());
        benchmark::ClobberMemory();
    }
    if (pending_error_of(runtime) != 0) state.SkipWithError("a drawing call was refused");
}
BENCHMARK(BM_RacePassDrawing)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The race's hum: one tick of 100 Hz a pass.
constexpr double hum_frequency = 100;
constexpr double hum_ticks = 1;

// A whole race pass as the runtime meets it: the drawing above, the hum, and
// the paced poll for a key, on the headless machine's driven clock.
void BM_RacePass(benchmark::State& state) {
    HeadlessMachine machine;
    machine.set_idle_limit(std::numeric_limits<std::int64_t>::max());
    Runtime runtime(machine);
    runtime.set_graphics_mode(graphics_mode_number);
    const RacePassDrawing pass(runtime);
    for (auto _ : state) {
        runtime.play_tone(hum_frequency, hum_ticks);
        pass.draw(runtime);
        benchmark::DoNotOptimize(runtime.read_key());
    }
    if (pending_error_of(runtime) != 0) state.SkipWithError("a call was refused");
}
BENCHMARK(BM_RacePass)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The end-of-race menu's pass with no key waiting, as the game makes it: its
// three rows printed over the cursor car, a poll that rests until its bound
// on the driven clock, and the car put back. What a replay of an idle menu
// costs a pass.
void BM_MenuPassNoKey(benchmark::State& state) {
    HeadlessMachine machine;
    machine.set_idle_limit(std::numeric_limits<std::int64_t>::max());
    Runtime runtime(machine);
    runtime.set_graphics_mode(graphics_mode_number);
    const SpriteStore blue = capture_car(runtime, 1);
    constexpr double cursor_x = 20, cursor_y = 17;
    runtime.clear_screen();
    runtime.print_text("You hit a tree!");

    for (auto _ : state) {
        runtime.locate_text(2, 1);
        runtime.print_text("Race again");
        runtime.locate_text(3, 1);
        runtime.print_text("     Yes           No");
        runtime.locate_text(4, 1);
        runtime.print_text("Press 5 to confirm selection.");
        benchmark::DoNotOptimize(runtime.read_key());
        runtime.put_sprite(cursor_x, cursor_y, blue);
    }
    if (pending_error_of(runtime) != 0) state.SkipWithError("a call was refused");
}
BENCHMARK(BM_MenuPassNoKey)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The whole 320 x 200 screen, a painted race picture, to 32-bit colour.
void BM_ScreenToRgba(benchmark::State& state) {
    Screen screen;
    screen.set_mode(graphics_mode_number);
    screen.draw_line(0, 0, 319, 19, 9, LineStyle::filled_box);
    screen.draw_line(0, 20, 319, 199, 2, LineStyle::filled_box);
    screen.draw_line(0, road_top, screen_right, road_bottom, road_colour, LineStyle::filled_box);
    screen.locate(15, 1);
    screen.print("Red car: 1 / 3");
    std::vector<std::uint32_t> out(static_cast<std::size_t>(screen.width()) * screen.height());

    for (auto _ : state) {
        indexes_to_rgba(screen.pixels(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()) *
                            static_cast<std::int64_t>(sizeof(std::uint32_t)));
}
BENCHMARK(BM_ScreenToRgba)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
