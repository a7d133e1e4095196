// The runtime's life and each step's bookkeeping: making it on a machine,
// the start of every operation (the stop, error 5 and its box, a pause),
// the clock's texts, the program's restart and end, and the game thread's
// top. The drawing steps (runtime_drawing.cpp), the waits and wake-ups
// (runtime_waits.cpp) and the tones (runtime_tones.cpp) are files of their
// own; the sound clock (sound_clock.cpp) and the picture a resting loop
// shows (resting_picture.cpp) are jobs of their own.
#include "platform/runtime/runtime.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The runtime that current_runtime returns: set by the constructor and cleared by the destructor.
Runtime* current = nullptr;

constexpr int seconds_per_minute = 60;
constexpr int seconds_per_hour = 3600;
constexpr std::int64_t microseconds_per_millisecond = 1000;
constexpr const char* continue_prompt = "Press any key to continue";
constexpr const char* error_module_name = "main module";

}  // namespace

Runtime::Runtime(Machine& machine) : machine_(machine), sound_(machine) {
    const LocalDateTime now = machine_.local_now();
    // Seeds the day clock with the local seconds since midnight and the steady milliseconds now.
    // For example, 13:05:07 gives 13*3600 + 5*60 + 7 = 47107 seconds.
    day_clock_ = DayClock(now.hour * seconds_per_hour + now.minute * seconds_per_minute + now.second,
                          machine_.steady_microseconds() / microseconds_per_millisecond);
    current = this;
    machine_.connect(this);
}

Runtime::~Runtime() {
    machine_.connect(nullptr);
    // Clears the pointer only while it still points here, so a runtime made after this one stays
    // current.
    if (current == this) current = nullptr;
}

Runtime& current_runtime() {
    // Any game operation called with no runtime alive ends the process here.
    if (current == nullptr) {
        std::fputs("racer: no runtime is running\n", stderr);
        std::abort();
    }
    return *current;
}

void Runtime::begin_step() {
    ++step_count_;
    // The relaxed loads are a cheap test on every step; handle_attention then sorts out which of
    // the three cases holds.
    if (pending_error_ != 0 || stop_.load(std::memory_order_relaxed) || paused_.load(std::memory_order_relaxed))
        handle_attention();
}

void Runtime::handle_attention() {
    // The stop is looked at first, so a closed window ends the program even with an error box
    // still due.
    if (stop_.load()) throw ProgramEnded{};
    if (pending_error_ != 0) {
        ErrorReport report;
        report.code = pending_error_;
        report.title = "Unhandled Error #" + std::to_string(pending_error_);
        char line[64];
        // error_step_ is the step count when the error was raised. An error raised in the 12th
        // step shows "Line: 12".
        std::snprintf(line, sizeof line, "Line: %u (in %s)", static_cast<unsigned>(error_step_), error_module_name);
        report.text = std::string(line) + "\n" + illegal_function_call_message + "\nContinue?";
        const bool go_on = machine_.confirm_continue_after_error(report);
        // The error is cleared whatever the answer, so the box appears once per raise. A stop that
        // comes while the box is up still ends the program.
        pending_error_ = 0;
        if (!go_on || stop_.load()) throw ProgramEnded{};
    }
    // wait_locked may return early, so the pause loop looks at paused_ again after each wake.
    std::unique_lock lock(mutex_);
    while (paused_.load()) wait_locked(lock, wait_forever);
}

void Runtime::raise_error(int code) {
    pending_error_ = code;
    // The box is shown at the start of the next step, not inside the failing one.
    error_step_ = step_count_;
}

std::string Runtime::current_date_text() {
    begin_step();
    const LocalDateTime now = machine_.local_now();
    char text[16];
    // "MM-DD-YYYY" is 10 characters plus the terminator, within the 16-byte buffer.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
    return text;
}

std::string Runtime::current_time_text() {
    begin_step();
    const LocalDateTime now = machine_.local_now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}

std::int64_t Runtime::milliseconds_since_midnight() {
    // Not a step: no begin_step, so the stop, a pending error and a pause are not looked at here.
    return day_clock_.milliseconds_since_midnight(machine_.steady_microseconds() / microseconds_per_millisecond);
}

void Runtime::restart_program() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.reset_to_start_mode();
        // Both changes happen under the same screen lock, so the presenter never pairs the new
        // screen with a resting picture from the old program.
        resting_.forget();
    }
    only_polling_ = false;
    waited_since_poll_ = false;
    // Counted as a drawing step, so the next wait tells the presenter of the reset screen.
    ++drawing_steps_;
    pending_error_ = 0;
    if (restart_hook_ != nullptr) restart_hook_();
    machine_.program_restarted();
}

CarriedOver Runtime::carried_over() const {
    std::lock_guard guard(mutex_);
    return {keys_.waiting(), sound_.state(), day_clock_, step_count_, paused_.load()};
}

void Runtime::carry_over(const CarriedOver& carried) {
    std::lock_guard guard(mutex_);
    keys_.clear();
    // Pushed oldest first, so the keys come out in their original order.
    for (const KeyPress key : carried.keys) keys_.push(key);
    sound_.restore(carried.sound);
    day_clock_ = carried.day_clock;
    step_count_ = carried.step_count;
    paused_.store(carried.paused);
}

void Runtime::end_program() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.write_row(screen_.rows(), continue_prompt);
    }
    ++drawing_steps_;
    std::unique_lock lock(mutex_);
    // Keys that waited before the prompt are dropped, so only a press made after it ends the
    // program.
    keys_.clear();
    while (keys_.empty()) wait_locked(lock, wait_forever);
    keys_.pop();
    throw ProgramEnded{};
}

void Runtime::start_again() { throw ProgramRestarted{}; }

void run_game(Runtime& runtime, const std::function<void()>& entry) {
    for (;;) {
        try {
            entry();
            // end_program always throws, so a normal return from the entry still ends in
            // ProgramEnded.
            runtime.end_program();
        } catch (const ProgramRestarted&) {
            // A restart runs the entry again from its top, with the earlier calls' frames already
            // unwound by the throw.
            continue;
        } catch (const ProgramEnded&) {
            return;
        }
    }
}

}  // namespace platform
