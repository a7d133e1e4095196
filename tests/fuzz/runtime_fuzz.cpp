// Fuzzes the runtime's operations on the headless machine: every input is
// decoded into a sequence of calls with arbitrary arguments (NaN, infinities,
// huge and boundary values, absurd sprite stores, any bytes of text, keys
// pushed and scripted, tones of any length). Beyond "no crash, no sanitizer
// report, no hang", each call is checked against the rules the screen and the
// tone queue document: a call with an argument out of range leaves error 5
// pending and the screen (pixels, mode and cursor) exactly as it was; a call
// in range leaves no error and does what it says. The refusal rules below are
// written out again here, from the headers, rather than borrowed from the
// runtime, so a fault in the runtime's checks shows up as a disagreement.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/operations.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/tone_queue.h"
#include "tests/support/runtime_inspector.h"

namespace {

using namespace platform;

// Calls per input; enough to reach deep sequences, few enough that one input
// stays far below the run's per-input time limit.
constexpr int max_calls = 400;
constexpr std::size_t max_text_bytes = 300;       // longer than a whole screen of cells
constexpr std::size_t max_store_words = 64;       // a little beyond the game's 51-word store
constexpr int kept_store_count = 4;               // stores capture_sprite fills and put_sprite reuses
constexpr std::int64_t max_key_delay = 2 * microseconds_per_second;
// Coordinates within this range are drawn exactly; lines reaching further are
// only checked to paint nothing but their colour.
constexpr double exact_coordinate_limit = 1 << 20;
constexpr int colour_count = 256;
// The runtime cuts a hold to a day; NaN and negative holds hold nothing.
constexpr double longest_hold_seconds = 86'400.0;
// The beep pauses its caller a quarter second after its tone is queued.
constexpr std::int64_t beep_pause = 250'000;

[[noreturn]] void fail(const char* what, int call) {
    std::fprintf(stderr, "runtime_fuzz: call %d: %s\n", call, what);
    std::abort();
}

#define REQUIRE(condition, call)                  \
    do {                                          \
        if (!(condition)) fail(#condition, call); \
    } while (0)

// ---- Arguments ---------------------------------------------------------------

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// Values at and around every boundary the operations have.
constexpr std::array<double, 44> special_doubles = {
    nan_value, -nan_value, inf_value, -inf_value,
    std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -1.0, 1e300, -1e300, 9.3e18, -9.3e18, 1e15,
    319.0, 319.5, 320.0, 199.0, 199.5, 200.0, 310.0, 195.0,
    32766.5, 32767.0, 32767.5, 32768.0, -32767.5, -32768.0, -32768.5, -32769.0,
    36.0, 36.99, 37.0, 32767.01, 65535.0, 65535.5, 65536.0, 86401.0,
};

constexpr std::array<int, 22> special_ints = {
    INT_MIN, INT_MIN + 1, -1, 0, 1, 2, 12, 13, 14, 24, 25, 26, 39, 40, 41, 79, 80, 81, 255, 256, INT_MAX, 7,
};

constexpr std::array<std::uint16_t, 14> special_words = {
    0, 1, 7, 8, 9, 80, 81, 2560, 2568, 0x7FFF, 0x8000, 0xFFF8, 0xFFFF, 5,
};

double take_double(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return special_doubles[in.ConsumeIntegralInRange<std::size_t>(0, special_doubles.size() - 1)];
        case 1: return in.ConsumeIntegralInRange<int>(-400, 700);
        case 2: return in.ConsumeIntegralInRange<int>(-400, 700) + in.ConsumeIntegralInRange<int>(-3, 3) * 0.25;
        default: return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    }
}

int take_int(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return special_ints[in.ConsumeIntegralInRange<std::size_t>(0, special_ints.size() - 1)];
        case 1: return in.ConsumeIntegralInRange<int>(-2, 300);
        default: return in.ConsumeIntegral<int>();
    }
}

std::uint16_t take_word(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return special_words[in.ConsumeIntegralInRange<std::size_t>(0, special_words.size() - 1)];
    return in.ConsumeIntegral<std::uint16_t>();
}

KeyPress take_key(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return key_for_character(static_cast<char>('0' + in.ConsumeIntegralInRange<int>(0, 9)));
        case 1: return extended_key(in.ConsumeIntegral<std::uint8_t>());
        default: return {in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
    }
}

// ---- The documented rules, written out independently -----------------------

// Nearest whole number, ties to even, without the library's rounding mode.
double round_ties_to_even(double v) {
    const double below = std::floor(v);
    const double fraction = v - below;
    if (fraction < 0.5) return below;
    if (fraction > 0.5) return below + 1;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1;
}

// A coordinate within the exactly drawn range, rounded: finite and, once
// rounded, within -2^20 .. 2^20. Every finite coordinate is taken by the
// screen; sprites must lie on it.
bool coordinate(double v, long& out) {
    if (!std::isfinite(v)) return false;
    const double r = round_ties_to_even(v);
    if (r < -exact_coordinate_limit || r > exact_coordinate_limit) return false;
    out = static_cast<long>(r);
    return true;
}

bool all_finite(std::initializer_list<double> values) {
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool colour_ok(int colour) { return colour >= 0 && colour < colour_count; }

bool tone_ok(double frequency, double ticks) {
    if (std::isnan(frequency) || std::isnan(ticks) || std::isinf(frequency) || std::isinf(ticks)) return false;
    const bool frequency_in_range = frequency == 0.0 || (frequency >= 37.0 && frequency <= 32767.0);
    return frequency_in_range && ticks >= 0.0 && ticks <= 65535.0;
}

std::uint8_t store_byte(const std::vector<std::uint16_t>& store, std::size_t i) {
    return static_cast<std::uint8_t>(store[i / 2] >> (8 * (i % 2)));
}

// ---- The run -------------------------------------------------------------------

// What a refused call must leave as it was. The pixels go into a buffer kept
// for the whole run, so a snapshot costs a copy and no allocation.
struct ScreenState {
    std::vector<std::uint8_t> pixels;
    int mode = 0, row = 0, column = 0;
    void take(const Screen& s) {
        pixels.assign(s.pixels().begin(), s.pixels().end());
        mode = s.mode();
        row = s.cursor_row();
        column = s.cursor_column();
    }
    bool same_as(const Screen& s) const {
        return mode == s.mode() && row == s.cursor_row() && column == s.cursor_column() && pixels == s.pixels();
    }
};

ScreenState kept_snapshot;  // lives across inputs so its buffer is allocated once
std::vector<std::uint8_t> kept_expected;  // the same, for the picture a drawing should leave

// The reference drawing, plain and slow: every step of a line computes its
// minor offset afresh, floor((2 i minor + steps) / (2 steps)), which rounds
// half away from the start point; boxes and filled boxes walk every pixel.
// Only pixels on the screen are painted.
struct Canvas {
    std::vector<std::uint8_t>& pixels;
    long width, height;

    void paint(long x, long y, std::uint8_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<std::size_t>(y * width + x)] = colour;
    }

    void line(long x1, long y1, long x2, long y2, std::uint8_t colour) {
        const long dx = std::labs(x2 - x1), dy = std::labs(y2 - y1);
        const long sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
        const bool x_major = dx >= dy;
        const long steps = std::max(dx, dy), minor = std::min(dx, dy);
        // Only the steps whose major coordinate lies on the screen can paint.
        const long start = x_major ? x1 : y1, sign = x_major ? sx : sy, limit = x_major ? width : height;
        const long lowest = sign > 0 ? -start : start - (limit - 1);
        const long highest = sign > 0 ? limit - 1 - start : start;
        for (long i = std::max(0L, lowest); i <= std::min(steps, highest); ++i) {
            const long offset = steps == 0 ? 0 : (2 * i * minor + steps) / (2 * steps);
            if (x_major)
                paint(x1 + i * sx, y1 + offset * sy, colour);
            else
                paint(x1 + offset * sx, y1 + i * sy, colour);
        }
    }

    void box(long left, long top, long right, long bottom, std::uint8_t colour, bool filled) {
        for (long y = std::max(top, 0L); y <= std::min(bottom, height - 1); ++y)
            for (long x = std::max(left, 0L); x <= std::min(right, width - 1); ++x)
                if (filled || x == left || x == right || y == top || y == bottom) paint(x, y, colour);
    }
};

// Through memcmp rather than a loop of our own: this file is built with
// comparison tracing, which would otherwise trace every pixel.
bool all_black(const Screen& s) {
    const std::vector<std::uint8_t>& p = s.pixels();
    return !p.empty() && p[0] == 0 && std::memcmp(p.data(), p.data() + 1, p.size() - 1) == 0;
}

bool on_screen(const Screen& s, long x, long y) { return x >= 0 && y >= 0 && x < s.width() && y < s.height(); }

class Run {
public:
    explicit Run(FuzzedDataProvider& in) : in_(in), runtime_(machine_) {
        machine_.answer_error_boxes(true);
        machine_.set_idle_limit(wait_forever);  // the input ends the run, not the idle clock
        // In exact-keys inputs every key is pushed straight into the buffer, so
        // the buffer can be followed press by press; otherwise keys are also
        // scripted to arrive during waits and only the bounds are checked.
        exact_keys_ = in_.ConsumeBool();
        for (auto& store : kept_) store.assign(sprite_store_words, 0);
    }

    void go() {
        for (call_ = 0; call_ < max_calls && in_.remaining_bytes() > 0; ++call_) {
            const int error_before = pending_error_of(runtime_);
            const std::size_t reports_before = machine_.error_reports().size();
            const std::int64_t clock_before = machine_.now();
            own_wait_ = 0;
            const bool step = one_call();
            // A call waits only as long as it says.
            REQUIRE(machine_.now() - clock_before <= own_wait_, call_);
            if (step && error_before != 0) {
                // The step showed the box for the error the previous call left.
                REQUIRE(machine_.error_reports().size() == reports_before + 1, call_);
                const ErrorReport& r = machine_.error_reports().back();
                REQUIRE(r.code == illegal_function_call, call_);
                REQUIRE(r.title == "Unhandled Error #5", call_);
                REQUIRE(r.text.starts_with("Line: "), call_);
                REQUIRE(r.text.ends_with(" (in main module)\nIllegal function call\nContinue?"), call_);
            } else {
                REQUIRE(machine_.error_reports().size() == reports_before, call_);
            }
            REQUIRE(waiting_keys_of(runtime_) <= key_buffer_capacity, call_);
            if (exact_keys_) REQUIRE(waiting_keys_of(runtime_) == model_keys_.size(), call_);
        }
    }

private:
    const Screen& screen() const { return screen_of(runtime_); }

    // After a call the rules refuse: error 5 pending, nothing changed.
    void expect_refused(const ScreenState& before, std::size_t tones_before) {
        REQUIRE(pending_error_of(runtime_) == illegal_function_call, call_);
        REQUIRE(before.same_as(screen()), call_);
        REQUIRE(machine_.tones().size() == tones_before, call_);
    }
    void expect_accepted() { REQUIRE(pending_error_of(runtime_) == 0, call_); }

    // Runs `call`; when `refused`, checks it changed nothing, else that it left no error.
    template <typename Call>
    void checked(bool refused, Call call) {
        if (refused) {
            before_.take(screen());
            const std::size_t tones_before = machine_.tones().size();
            call();
            expect_refused(before_, tones_before);
        } else {
            call();
            expect_accepted();
        }
    }

    std::vector<std::uint16_t> take_store() {
        const std::size_t words = in_.ConsumeBool() ? sprite_store_words
                                                    : in_.ConsumeIntegralInRange<std::size_t>(0, max_store_words);
        std::vector<std::uint16_t> store(words, 0);
        if (words > 0) store[0] = take_word(in_);
        if (words > 1) store[1] = take_word(in_);
        for (std::size_t i = 2; i < words && in_.remaining_bytes() > 0 && in_.ConsumeBool(); ++i)
            store[i] = in_.ConsumeIntegral<std::uint16_t>();
        return store;
    }

    void push_key(KeyPress key) {
        runtime_.key_pressed(key);
        if (model_keys_.size() < key_buffer_capacity) model_keys_.push_back(key);
    }

    // One call; false when it was not a runtime step (no error box could show).
    bool one_call() {
        switch (in_.ConsumeIntegralInRange<int>(0, 14)) {
            case 0: {
                const int mode = in_.ConsumeBool() ? graphics_mode_number : take_int(in_);
                const bool refused = mode != graphics_mode_number && mode != text_mode_number;
                checked(refused, [&] { runtime_.set_graphics_mode(mode); });
                if (!refused) {
                    REQUIRE(screen().mode() == mode && all_black(screen()), call_);
                    REQUIRE(screen().cursor_row() == 1 && screen().cursor_column() == 1, call_);
                }
                return true;
            }
            case 1:
                checked(false, [&] { runtime_.clear_screen(); });
                REQUIRE(all_black(screen()) && screen().cursor_row() == 1 && screen().cursor_column() == 1, call_);
                return true;
            case 2: {
                const double x = take_double(in_), y = take_double(in_);
                const int colour = take_int(in_);
                long px = 0, py = 0;
                const bool refused = !screen().graphics() || !all_finite({x, y}) || !colour_ok(colour);
                const bool exact = coordinate(x, px) && coordinate(y, py);
                if (!refused && !(exact && on_screen(screen(), px, py))) before_.take(screen());
                checked(refused, [&] { runtime_.set_pixel(x, y, colour); });
                if (!refused && exact && on_screen(screen(), px, py))
                    REQUIRE(screen().pixel(static_cast<int>(px), static_cast<int>(py)) == colour, call_);
                else if (!refused)
                    REQUIRE(before_.same_as(screen()), call_);  // off the screen: ignored
                return true;
            }
            case 3: {
                const double x1 = take_double(in_), y1 = take_double(in_), x2 = take_double(in_),
                             y2 = take_double(in_);
                const int colour = take_int(in_);
                const auto style = static_cast<LineStyle>(in_.ConsumeIntegralInRange<int>(0, 2));
                long ax = 0, ay = 0, bx = 0, by = 0;
                const bool refused = !screen().graphics() || !all_finite({x1, y1, x2, y2}) || !colour_ok(colour);
                if (refused) {
                    checked(true, [&] { runtime_.draw_line(x1, y1, x2, y2, colour, style); });
                    return true;
                }
                if (!coordinate(x1, ax) || !coordinate(y1, ay) || !coordinate(x2, bx) || !coordinate(y2, by)) {
                    // Corners far out: clipped, so it paints its colour or nothing, pixel by pixel.
                    kept_expected.assign(screen().pixels().begin(), screen().pixels().end());
                    runtime_.draw_line(x1, y1, x2, y2, colour, style);
                    expect_accepted();
                    const std::vector<std::uint8_t>& now = screen().pixels();
                    for (std::size_t i = 0; i < now.size(); ++i)
                        REQUIRE(now[i] == kept_expected[i] || now[i] == colour, call_);
                    return true;
                }
                // Exactly the pixels of the reference drawing change, and nothing else.
                kept_expected.assign(screen().pixels().begin(), screen().pixels().end());
                Canvas expected{kept_expected, screen().width(), screen().height()};
                const auto c = static_cast<std::uint8_t>(colour);
                const long left = std::min(ax, bx), right = std::max(ax, bx);
                const long top = std::min(ay, by), bottom = std::max(ay, by);
                switch (style) {
                    case LineStyle::line: expected.line(ax, ay, bx, by, c); break;
                    case LineStyle::box: expected.box(left, top, right, bottom, c, false); break;
                    case LineStyle::filled_box: expected.box(left, top, right, bottom, c, true); break;
                }
                runtime_.draw_line(x1, y1, x2, y2, colour, style);
                expect_accepted();
                REQUIRE(screen().pixels() == kept_expected, call_);
                return true;
            }
            case 4: {
                const double x1 = take_double(in_), y1 = take_double(in_), x2 = take_double(in_),
                             y2 = take_double(in_);
                const bool kept = in_.ConsumeBool();
                std::vector<std::uint16_t> loose;
                if (!kept) loose = take_store();
                std::vector<std::uint16_t>& store =
                    kept ? kept_[in_.ConsumeIntegralInRange<int>(0, kept_store_count - 1)] : loose;
                long ax = 0, ay = 0, bx = 0, by = 0;
                bool refused = !screen().graphics() || !coordinate(x1, ax) || !coordinate(y1, ay) ||
                               !coordinate(x2, bx) || !coordinate(y2, by);
                const long left = std::min(ax, bx), right = std::max(ax, bx);
                const long top = std::min(ay, by), bottom = std::max(ay, by);
                const long w = right - left + 1, h = bottom - top + 1;
                if (!refused)
                    refused = !on_screen(screen(), left, top) || !on_screen(screen(), right, bottom) ||
                              static_cast<std::size_t>(sprite_header_bytes + w * h) > store.size() * 2;
                const std::vector<std::uint16_t> store_before = store;
                checked(refused, [&] { runtime_.capture_sprite(x1, y1, x2, y2, store); });
                if (refused) {
                    REQUIRE(store == store_before, call_);
                } else {
                    REQUIRE(store[0] == w * sprite_width_scale && store[1] == h, call_);
                    std::size_t at = sprite_header_bytes;
                    for (long y = top; y <= bottom; ++y)
                        for (long x = left; x <= right; ++x)
                            REQUIRE(store_byte(store, at++) == screen().pixel(static_cast<int>(x), static_cast<int>(y)),
                                    call_);
                }
                return true;
            }
            case 5: {
                const double x = take_double(in_), y = take_double(in_);
                const std::vector<std::uint16_t> store =
                    in_.ConsumeBool() ? kept_[in_.ConsumeIntegralInRange<int>(0, kept_store_count - 1)] : take_store();
                long px = 0, py = 0;
                bool refused = !screen().graphics() || !coordinate(x, px) || !coordinate(y, py) || store.size() < 2;
                if (!refused) {
                    const long w = store[0] / sprite_width_scale, h = store[1];
                    refused = w == 0 || h == 0 ||
                              static_cast<std::size_t>(sprite_header_bytes + w * h) > store.size() * 2 ||
                              !on_screen(screen(), px, py) || !on_screen(screen(), px + w - 1, py + h - 1);
                }
                if (refused) {
                    checked(refused, [&] { runtime_.put_sprite(x, y, store); });
                } else {
                    // A second exclusive-or put at the same place restores the picture.
                    before_.take(screen());
                    runtime_.put_sprite(x, y, store);
                    expect_accepted();
                    runtime_.put_sprite(x, y, store);
                    expect_accepted();
                    REQUIRE(before_.same_as(screen()), call_);
                }
                return true;
            }
            case 6: {
                const int row = take_int(in_);
                const std::optional<int> column = in_.ConsumeBool() ? std::nullopt : std::optional(take_int(in_));
                const int column_before = screen().cursor_column();
                const bool refused = row < 1 || row > screen().rows() ||
                                     (column && (*column < 1 || *column > screen().columns()));
                checked(refused, [&] { runtime_.locate_text(row, column); });
                if (!refused)
                    REQUIRE(screen().cursor_row() == row && screen().cursor_column() == column.value_or(column_before),
                            call_);
                return true;
            }
            case 7: {
                const std::string text = in_.ConsumeRandomLengthString(max_text_bytes);
                checked(false, [&] { runtime_.print_text(text); });
                REQUIRE(screen().cursor_column() == 1 && screen().cursor_row() >= 1 &&
                            screen().cursor_row() <= screen().rows(),
                        call_);
                return true;
            }
            case 8: {
                std::string key;
                const std::int64_t unplayed_before = unplayed_tone_frames_of(runtime_);
                checked(false, [&] { key = runtime_.read_key(); });
                // It waits for the pace, then at most one rest for a key.
                REQUIRE(unplayed_tone_frames_of(runtime_) <= tone_backlog_frames, call_);
                own_wait_ = playing_time(std::max<std::int64_t>(unplayed_before - tone_backlog_frames, 0)) + 1 +
                            still_key_poll_microseconds;
                REQUIRE(key.empty() || (key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0'),
                        call_);
                if (exact_keys_) {
                    if (model_keys_.empty()) {
                        REQUIRE(key.empty(), call_);
                    } else {
                        const KeyPress expected = model_keys_.front();
                        model_keys_.pop_front();
                        REQUIRE(key.size() == (expected.character != 0 ? 1u : 2u), call_);
                        REQUIRE(static_cast<std::uint8_t>(key.back()) ==
                                    (expected.character != 0 ? expected.character : expected.scan_code),
                                call_);
                    }
                }
                return true;
            }
            case 9: {
                const KeyPress key = take_key(in_);
                if (exact_keys_ || in_.ConsumeBool()) {
                    push_key(key);
                } else {
                    const std::int64_t delay = in_.ConsumeIntegralInRange<std::int64_t>(-1000, max_key_delay);
                    machine_.script_key(machine_.now() + delay, key);
                }
                return false;
            }
            case 10: {
                const double frequency = take_double(in_), ticks = take_double(in_);
                const bool refused = !tone_ok(frequency, ticks);
                const std::size_t tones_before = machine_.tones().size();
                const std::int64_t unplayed_before = unplayed_tone_frames_of(runtime_);
                checked(refused, [&] { runtime_.play_tone(frequency, ticks); });
                if (!refused) {
                    REQUIRE(machine_.tones().size() == tones_before + 1, call_);
                    const RecordedTone& tone = machine_.tones().back();
                    REQUIRE(tone.sounds_like(frequency) && tone.frames == tone_frames(frequency, ticks), call_);
                    // Whole cycles of at most the asked duration.
                    const double asked = ticks * sample_rate / ticks_per_second;
                    REQUIRE(tone.frames >= 0 && static_cast<double>(tone.frames) <= asked + 1, call_);
                    expect_paced(unplayed_before + tone.frames);
                }
                return true;
            }
            case 11: {
                const std::int64_t clock_before = machine_.now();
                const std::int64_t unplayed_before = unplayed_tone_frames_of(runtime_);
                checked(false, [&] { runtime_.beep(); });
                REQUIRE(machine_.now() - clock_before >= beep_pause, call_);
                const std::int64_t beep = machine_.tones().back().frames;
                own_wait_ =
                    playing_time(std::max<std::int64_t>(unplayed_before + beep - tone_safety_backlog_frames, 0)) + 1 +
                    beep_pause;
                REQUIRE(unplayed_tone_frames_of(runtime_) <= tone_safety_backlog_frames, call_);
                return true;
            }
            case 12: {
                // Holding is never refused: it only moves the clock.
                const double seconds = take_double(in_);
                const std::int64_t clock_before = machine_.now();
                checked(false, [&] { runtime_.hold_picture(seconds); });
                const double wanted =
                    std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest_hold_seconds) * microseconds_per_second;
                const auto held = static_cast<double>(machine_.now() - clock_before);
                REQUIRE(held >= std::floor(wanted), call_);
                own_wait_ = static_cast<std::int64_t>(wanted) + 1;
                return true;
            }
            case 13:
                checked(false, [&] { runtime_.restart_program(); });
                REQUIRE(screen().mode() == text_mode_number && all_black(screen()), call_);
                return true;
            default: {
                const double value = take_double(in_);
                const std::string text = number_text(value);
                REQUIRE(!text.empty(), call_);
                if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
                    // A whole value: a space (or a minus sign) and its digits, read back exactly.
                    REQUIRE(text[0] == (value < 0 ? '-' : ' '), call_);
                    REQUIRE(std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; }),
                            call_);
                    REQUIRE(std::strtod(text.c_str(), nullptr) == value, call_);
                }
                return false;
            }
        }
    }

    // After a valid tone: no more than the safety backlog is left unplayed,
    // and the call waited no longer than the sound beyond it takes to play.
    void expect_paced(std::int64_t unplayed_at_call) {
        const std::int64_t unplayed_after = unplayed_tone_frames_of(runtime_);
        REQUIRE(unplayed_after <= tone_safety_backlog_frames, call_);
        const std::int64_t excess = std::max<std::int64_t>(unplayed_at_call - tone_safety_backlog_frames, 0);
        own_wait_ = playing_time(excess) + 1;
        // The excess was waited for, and no more.
        if (excess > 0) REQUIRE(unplayed_after >= tone_safety_backlog_frames - 1, call_);
    }

    static std::int64_t playing_time(std::int64_t frames) {
        return (frames * microseconds_per_second + sample_rate - 1) / sample_rate;
    }

    FuzzedDataProvider& in_;
    HeadlessMachine machine_;
    Runtime runtime_;
    bool exact_keys_ = false;
    std::deque<KeyPress> model_keys_;
    std::array<std::vector<std::uint16_t>, kept_store_count> kept_;
    ScreenState& before_ = kept_snapshot;
    std::int64_t own_wait_ = 0;  // the longest the current call may wait on its own account
    int call_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run(in);
    run.go();
    return 0;
}
