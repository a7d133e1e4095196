// The headless runtime under abuse: absurd arguments to every operation, and
// the longest tone. (A flood of keys during the game: tests/game.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/tone_queue.h"
#include "tests/support/heap.h"
#include "tests/support/runtime_inspector.h"

namespace platform {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

using racer_test::heap_in_use;

// ---- Absurd arguments --------------------------------------------------------------

struct Call {
    const char* name;
    std::function<void(Runtime&)> call;
};

// A 10 x 5 image store and stores whose header words claim absurd sizes.
SpriteStore sized_store(std::uint16_t width_word, std::uint16_t height) {
    SpriteStore store{};
    store[0] = width_word;
    store[1] = height;
    return store;
}
const SpriteStore car = sized_store(10 * sprite_width_scale, 5);
const SpriteStore widest = sized_store(0xFFFF, 5);
const SpriteStore tallest = sized_store(10 * sprite_width_scale, 0xFFFF);
const SpriteStore no_width = sized_store(0, 5);
const SpriteStore under_one_pixel = sized_store(sprite_width_scale - 1, 5);
const SpriteStore no_height = sized_store(10 * sprite_width_scale, 0);
const SpriteStore beyond_store = sized_store(10 * sprite_width_scale, 10);  // 104 bytes in a 102-byte store

class AbsurdArguments : public testing::Test {
protected:
    AbsurdArguments() : runtime(machine) {
        runtime.set_graphics_mode(graphics_mode_number);
        // Something on the screen, so "untouched" means something.
        runtime.draw_line(0, 0, 319, 199, 3, LineStyle::filled_box);
        runtime.draw_line(0, 0, 319, 199, 14, LineStyle::line);
        runtime.locate_text(5, 7);
        runtime.print_text("Race again");
        runtime.locate_text(9, 3);
    }

    // Each call in turn must leave error 5 pending and the screen, its mode and
    // cursor, and the tone queue as they were; the next step then shows its box.
    void expect_all_refused(const std::vector<Call>& calls) {
        const std::size_t reports_before = machine.error_reports().size();
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            const std::vector<std::uint8_t> pixels = screen_of(runtime).pixels();
            const int mode = screen_of(runtime).mode();
            const int row = screen_of(runtime).cursor_row(), column = screen_of(runtime).cursor_column();
            const std::size_t tones = machine.tones().size();
            c.call(runtime);
            EXPECT_EQ(pending_error_of(runtime), illegal_function_call);
            EXPECT_TRUE(screen_of(runtime).pixels() == pixels);
            EXPECT_EQ(screen_of(runtime).mode(), mode);
            EXPECT_EQ(screen_of(runtime).cursor_row(), row);
            EXPECT_EQ(screen_of(runtime).cursor_column(), column);
            EXPECT_EQ(machine.tones().size(), tones);
        }
        runtime.clear_screen();  // one more step, to show the last call's box
        ASSERT_EQ(machine.error_reports().size(), reports_before + calls.size());
        for (std::size_t i = reports_before; i < machine.error_reports().size(); ++i) {
            const ErrorReport& r = machine.error_reports()[i];
            EXPECT_EQ(r.code, illegal_function_call);
            EXPECT_EQ(r.title, "Unhandled Error #5");
            EXPECT_TRUE(r.text.ends_with(" (in main module)\nIllegal function call\nContinue?")) << r.text;
        }
        EXPECT_EQ(pending_error_of(runtime), 0);
    }

    // Each call at the edge of its range must be taken: no error.
    void expect_all_accepted(const std::vector<Call>& calls) {
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            c.call(runtime);
            EXPECT_EQ(pending_error_of(runtime), 0);
        }
        EXPECT_TRUE(machine.error_reports().empty());
    }

    HeadlessMachine machine;
    Runtime runtime;
};

TEST_F(AbsurdArguments, RefusedInTheGraphicsMode) {
    SpriteStore store{};
    std::vector<Call> calls = {
        {"mode -1", [](Runtime& r) { r.set_graphics_mode(-1); }},
        {"mode 12", [](Runtime& r) { r.set_graphics_mode(12); }},
        {"mode 14", [](Runtime& r) { r.set_graphics_mode(14); }},
        {"mode INT_MIN", [](Runtime& r) { r.set_graphics_mode(INT_MIN); }},
        {"mode INT_MAX", [](Runtime& r) { r.set_graphics_mode(INT_MAX); }},
        {"pixel at NaN", [](Runtime& r) { r.set_pixel(nan_value, 0, 1); }},
        {"pixel at infinity", [](Runtime& r) { r.set_pixel(0, inf_value, 1); }},
        {"pixel at -infinity", [](Runtime& r) { r.set_pixel(-inf_value, 0, 1); }},
        {"pixel colour 256", [](Runtime& r) { r.set_pixel(1, 1, 256); }},
        {"pixel colour -1", [](Runtime& r) { r.set_pixel(1, 1, -1); }},
        {"capture off the right", [&](Runtime& r) { r.capture_sprite(311, 0, 320, 4, store); }},
        {"capture off the top", [&](Runtime& r) { r.capture_sprite(0, -1, 9, 3, store); }},
        {"capture beyond the store", [&](Runtime& r) { r.capture_sprite(0, 0, 9, 9, store); }},
        {"capture into no store", [](Runtime& r) { r.capture_sprite(0, 0, 0, 0, {}); }},
        {"capture at NaN", [&](Runtime& r) { r.capture_sprite(0, 0, nan_value, 4, store); }},
        {"put off the right", [](Runtime& r) { r.put_sprite(311, 0, car); }},
        {"put off the bottom", [](Runtime& r) { r.put_sprite(0, 196, car); }},
        {"put at -1", [](Runtime& r) { r.put_sprite(-1, 0, car); }},
        {"put at 311.5", [](Runtime& r) { r.put_sprite(311.5, 0, car); }},
        {"put at -infinity", [](Runtime& r) { r.put_sprite(-inf_value, 0, car); }},
        {"put 8191 wide", [](Runtime& r) { r.put_sprite(0, 0, widest); }},
        {"put 65535 high", [](Runtime& r) { r.put_sprite(0, 0, tallest); }},
        {"put no width", [](Runtime& r) { r.put_sprite(0, 0, no_width); }},
        {"put under one pixel wide", [](Runtime& r) { r.put_sprite(0, 0, under_one_pixel); }},
        {"put no height", [](Runtime& r) { r.put_sprite(0, 0, no_height); }},
        {"put beyond the store", [](Runtime& r) { r.put_sprite(0, 0, beyond_store); }},
        {"put from no store", [](Runtime& r) { r.put_sprite(0, 0, {}); }},
        {"row 0", [](Runtime& r) { r.locate_text(0, 1); }},
        {"row 26", [](Runtime& r) { r.locate_text(26, 1); }},
        {"column 41", [](Runtime& r) { r.locate_text(1, 41); }},
        {"column -1", [](Runtime& r) { r.locate_text(1, -1); }},
        {"row INT_MIN", [](Runtime& r) { r.locate_text(INT_MIN); }},
        {"column 0", [](Runtime& r) { r.locate_text(1, 0); }},
        {"column INT_MIN", [](Runtime& r) { r.locate_text(1, INT_MIN); }},
        {"tone 36.99 Hz", [](Runtime& r) { r.play_tone(36.99, 1); }},
        {"tone 32767.01 Hz", [](Runtime& r) { r.play_tone(32767.01, 1); }},
        {"tone -100 Hz", [](Runtime& r) { r.play_tone(-100, 1); }},
        {"tone of NaN Hz", [](Runtime& r) { r.play_tone(nan_value, 1); }},
        {"tone of infinite Hz", [](Runtime& r) { r.play_tone(inf_value, 1); }},
        {"tone of -1 tick", [](Runtime& r) { r.play_tone(100, -1); }},
        {"tone of 65535.01 ticks", [](Runtime& r) { r.play_tone(100, 65535.01); }},
        {"tone of NaN ticks", [](Runtime& r) { r.play_tone(100, nan_value); }},
        {"tone of infinite ticks", [](Runtime& r) { r.play_tone(100, inf_value); }},
    };
    const struct {
        const char* name;
        double x1, y1, x2, y2;
        int colour;
    } lines[] = {
        {"NaN", nan_value, 0, 10, 10, 1},       {"-infinity", 0, -inf_value, 10, 10, 1},
        {"infinity", 0, 0, inf_value, 10, 1},  {"colour 256", 0, 0, 10, 10, 256},
        {"colour INT_MIN", 0, 0, 10, 10, INT_MIN},
    };
    for (const LineStyle style : {LineStyle::line, LineStyle::box, LineStyle::filled_box})
        for (const auto& l : lines)
            calls.push_back({l.name, [l, style](Runtime& r) { r.draw_line(l.x1, l.y1, l.x2, l.y2, l.colour, style); }});
    expect_all_refused(calls);
}

TEST_F(AbsurdArguments, RefusedInTheTextMode) {
    runtime.set_graphics_mode(text_mode_number);
    SpriteStore store{};
    expect_all_refused({
        {"pixel", [](Runtime& r) { r.set_pixel(0, 0, 1); }},
        {"line", [](Runtime& r) { r.draw_line(0, 0, 5, 5, 1, LineStyle::line); }},
        {"box", [](Runtime& r) { r.draw_line(0, 0, 5, 5, 1, LineStyle::box); }},
        {"filled box", [](Runtime& r) { r.draw_line(0, 0, 5, 5, 1, LineStyle::filled_box); }},
        {"capture", [&](Runtime& r) { r.capture_sprite(0, 0, 9, 4, store); }},
        {"put", [](Runtime& r) { r.put_sprite(0, 0, car); }},
        {"column 81", [](Runtime& r) { r.locate_text(1, 81); }},
        {"row 26", [](Runtime& r) { r.locate_text(26, 1); }},
    });
}

// The edges of every range, and the neighbours of the refused values above,
// are taken: a refusal one step too early is as much a fault as one too late.
TEST_F(AbsurdArguments, AcceptedAtTheEdges) {
    SpriteStore store{};
    expect_all_accepted({
        {"pixel far off the screen", [](Runtime& r) { r.set_pixel(32767.4, -32768.5, 255); }},
        {"pixel beyond 32768", [](Runtime& r) { r.set_pixel(32767.5, -32769, 1); }},
        {"pixel at the largest number", [](Runtime& r) { r.set_pixel(1.7976931348623157e308, -1e300, 1); }},
        {"line from beyond any whole number",
         [](Runtime& r) { r.draw_line(-1e300, 0, 1e300, 199, 3, LineStyle::line); }},
        {"box beyond 32768", [](Runtime& r) { r.draw_line(-32768.6, 0, 32767.5, 10, 4, LineStyle::box); }},
        {"filled box beyond 32768",
         [](Runtime& r) { r.draw_line(-1e12, 50, 1e12, 60, 5, LineStyle::filled_box); }},
        {"pixel colour 0", [](Runtime& r) { r.set_pixel(319, 199, 0); }},
        {"line across every coordinate",
         [](Runtime& r) { r.draw_line(-32768, -32768, 32767, 32767, 255, LineStyle::line); }},
        {"box around every coordinate",
         [](Runtime& r) { r.draw_line(-32768, 32767, 32767, -32768, 1, LineStyle::box); }},
        {"filled box over every coordinate",
         [](Runtime& r) { r.draw_line(32767, 32767, -32768, -32768, 2, LineStyle::filled_box); }},
        {"capture the bottom right corner", [&](Runtime& r) { r.capture_sprite(319, 199, 310, 195, store); }},
        {"capture a store's worth", [&](Runtime& r) { r.capture_sprite(0, 0, 48, 1, store); }},
        {"put at the bottom right", [](Runtime& r) { r.put_sprite(310, 195, car); }},
        {"put at -0.5", [](Runtime& r) { r.put_sprite(-0.5, 0, car); }},
        {"put at 310.5", [](Runtime& r) { r.put_sprite(310.5, 0, car); }},
        {"put a store's worth", [&](Runtime& r) { r.put_sprite(0, 0, store); }},
        {"row 25 column 40", [](Runtime& r) { r.locate_text(25, 40); }},
        {"row 1 keeping the column", [](Runtime& r) { r.locate_text(1); }},
        {"tone of 37 Hz", [](Runtime& r) { r.play_tone(37, 1); }},
        {"tone of 32767 Hz", [](Runtime& r) { r.play_tone(32767, 1); }},
        {"rest", [](Runtime& r) { r.play_tone(0, 1); }},
        {"tone of no ticks", [](Runtime& r) { r.play_tone(100, 0); }},
    });
    EXPECT_EQ(screen_of(runtime).cursor_row(), 1);
    EXPECT_EQ(screen_of(runtime).cursor_column(), 40);
}

// ---- The longest tone ----------------------------------------------------------------

TEST(LongestTone, CostsNoMemoryAndPacesTheCaller) {
    constexpr double longest_ticks = 65535;
    constexpr double frequency = 100;  // whole cycles of exactly 441 frames
    constexpr std::size_t memory_allowance = 64 * 1024;

    // The meter sees an allocation of the size a synthesised tone would need a
    // thousandth of, so a silent meter cannot pass the test below.
    const std::size_t idle = heap_in_use();
    {
        std::vector<std::uint8_t> probe(1024 * 1024, 1);
        asm volatile("" : : "g"(probe.data()) : "memory");  // keep the allocation
        EXPECT_GE(heap_in_use(), idle + probe.size());
    }

    HeadlessMachine machine;
    machine.set_idle_limit(wait_forever);  // no keys come; the tones alone move the clock
    Runtime runtime(machine);
    std::size_t most_in_use = 0;
    machine.on_wait([&](HeadlessMachine&) { most_in_use = std::max(most_in_use, heap_in_use()); });
    const std::size_t before = heap_in_use();

    runtime.play_tone(frequency, longest_ticks);

    // 65,535 ticks at 18.2 a second are 3,600.82 s, 158,796,346 frames at
    // 44,100 a second; cut to whole cycles of 441 frames, 360,082 of them.
    constexpr std::int64_t frames = 158'796'162;
    ASSERT_EQ(machine.tones().size(), 1u);
    EXPECT_EQ(machine.tones()[0].frames, frames);
    EXPECT_GT(frames, 158'000'000);  // an hour of sound, 635 MB if it were synthesised at once
    // Neither while it waited nor after did the queue hold anything like it.
    EXPECT_LT(most_in_use, before + memory_allowance);
    EXPECT_LT(heap_in_use(), before + memory_allowance);
    EXPECT_EQ(pending_error_of(runtime), 0);

    // A caller that reads no keys waited until 2 s were left to play, and no
    // longer: 158,707,962 frames played, 3,598.82 s.
    constexpr std::int64_t two_seconds = 88'200;
    constexpr std::int64_t two_seconds_left_at = 3'598'820'000;
    EXPECT_EQ(machine.now(), two_seconds_left_at);
    EXPECT_EQ(unplayed_tone_frames_of(runtime), two_seconds);

    // The next tone is queued at once; the next key is taken once no more
    // than 0.1 s of the sound is left.
    // The hum's tick is 2,423 frames, 5 whole cycles: 2,205. The key is then
    // taken with 158,793,957 frames played, 3,600.77 s.
    runtime.play_tone(frequency, 1);
    constexpr std::int64_t key_taken_at = 3'600'770'000;
    EXPECT_EQ(machine.tones()[1].frames, 2'205);
    EXPECT_EQ(machine.tones()[1].queued_at, two_seconds_left_at);
    (void)runtime.read_key();
    EXPECT_EQ(machine.now(), key_taken_at);
    EXPECT_EQ(unplayed_tone_frames_of(runtime), 4'410);
}

}  // namespace
}  // namespace platform
