// The runtime's steps and waits, error 5, restart and end. The sound clock
// (sound_clock.cpp) and the picture a resting loop shows
// (resting_picture.cpp) are jobs of their own.
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/runtime/timing.h"

namespace platform {
namespace {

Runtime* current = nullptr;

constexpr int seconds_per_minute = 60;
constexpr int seconds_per_hour = 3600;
constexpr std::int64_t microseconds_per_millisecond = 1000;
constexpr const char* continue_prompt = "Press any key to continue";
constexpr const char* error_module_name = "main module";
constexpr double longest_hold_seconds = 86'400.0;

std::string key_text(KeyPress key) {
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

}  // namespace

Runtime::Runtime(Machine& machine) : machine_(machine), sound_(machine) {
    const LocalDateTime now = machine_.local_now();
    day_clock_ = DayClock(now.hour * seconds_per_hour + now.minute * seconds_per_minute + now.second,
                          machine_.steady_microseconds() / microseconds_per_millisecond);
    current = this;
    machine_.connect(this);
}

Runtime::~Runtime() {
    machine_.connect(nullptr);
    if (current == this) current = nullptr;
}

Runtime& current_runtime() {
    if (current == nullptr) {
        std::fputs("racer: no runtime is running\n", stderr);
        std::abort();
    }
    return *current;
}

// ---- Steps -----------------------------------------------------------------

void Runtime::begin_step() {
    ++step_count_;
    if (pending_error_ != 0 || stop_.load(std::memory_order_relaxed) || paused_.load(std::memory_order_relaxed))
        handle_attention();
}

void Runtime::handle_attention() {
    if (stop_.load()) throw ProgramEnded{};
    if (pending_error_ != 0) {
        ErrorReport report;
        report.code = pending_error_;
        report.title = "Unhandled Error #" + std::to_string(pending_error_);
        char line[64];
        std::snprintf(line, sizeof line, "Line: %u (in %s)", static_cast<unsigned>(error_step_), error_module_name);
        report.text = std::string(line) + "\n" + illegal_function_call_message + "\nContinue?";
        const bool go_on = machine_.confirm_continue_after_error(report);
        pending_error_ = 0;
        if (!go_on || stop_.load()) throw ProgramEnded{};
    }
    std::unique_lock lock(mutex_);
    while (paused_.load()) wait_locked(lock, wait_forever);
}

void Runtime::raise_error(int code) {
    pending_error_ = code;
    error_step_ = step_count_;
}

void Runtime::wait_locked(std::unique_lock<std::mutex>& lock, std::int64_t deadline) {
    if (stop_.load()) throw ProgramEnded{};
    // Whatever the game waits for, the picture it leaves now is a finished
    // one. The presenter is told and the machine waits without the lock:
    // waking a presenter may talk to a window system, and neither must hold
    // up the keys and the sound. A wake-up while the presenter is told sends
    // the caller to look again at once; one after that, before the machine
    // waits, the machine keeps for its wait.
    if (drawing_steps_ != told_drawing_steps_) {
        told_drawing_steps_ = drawing_steps_;
        const std::uint64_t wakes_before = wakes_;
        lock.unlock();
        machine_.picture_finished();
        lock.lock();
        if (stop_.load()) throw ProgramEnded{};
        if (wakes_ != wakes_before) return;
    }
    lock.unlock();
    machine_.wait(deadline);
    lock.lock();
    if (stop_.load()) throw ProgramEnded{};
}

// Every step that may change the picture ends here: the presenter hears of
// the picture at the game's next wait, and a loop that polls may have drawn
// its answer (see RestingPicture).
void Runtime::end_drawing_step() {
    ++drawing_steps_;
    // Only the game thread changes what is followed: no lock to look.
    if (!resting_.following()) return;
    std::lock_guard guard(screen_mutex_);
    resting_.follow(screen_);
}

void Runtime::set_graphics_mode(int mode) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.set_mode(mode)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::clear_screen() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.clear();
    }
    end_drawing_step();
}

void Runtime::set_pixel(double x, double y, int colour) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.set_pixel(x, y, colour)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.draw_line(x1, y1, x2, y2, colour, style)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.capture_sprite(x1, y1, x2, y2, store)) raise_error(illegal_function_call);
}

void Runtime::put_sprite(double x, double y, std::span<const std::uint16_t> store) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        if (!screen_.put_sprite(x, y, store)) raise_error(illegal_function_call);
    }
    end_drawing_step();
}

void Runtime::locate_text(int row, std::optional<int> column) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.locate(row, column)) raise_error(illegal_function_call);
}

void Runtime::print_text(std::string_view text) {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.print(text);
    }
    end_drawing_step();
}

std::string Runtime::read_key() {
    begin_step();
    std::unique_lock lock(mutex_);
    // The pace: the key is taken as late as the sound allows, so the pass
    // that acts on it is drawn at once.
    wait_while_unplayed_over(lock, tone_backlog_frames);
    // A loop that neither made sound nor held its picture since its previous
    // poll only polls (the menu); one paced by its sound (the race) rests in
    // the pace wait above, with its pass whole on the screen.
    only_polling_ = !waited_since_poll_;
    waited_since_poll_ = false;
    auto key = keys_.pop();
    if (!key) {
        // A loop paced by its sound takes one last look, letting a key on its
        // way from the window in; a loop that only polls rests.
        if (only_polling_)
            rest_in_poll(lock);
        else
            wait_locked(lock, machine_.steady_microseconds());
        key = keys_.pop();
    }
    {
        std::lock_guard guard(screen_mutex_);
        if (only_polling_)
            resting_.polled(screen_);
        else
            resting_.polled_in_paced_loop();
    }
    RACER_TIMED(record_timing(key ? TimingEvent::key_read : TimingEvent::key_not_read));
    return key ? key_text(*key) : std::string{};
}

// No key waits in a loop that only polls. When its picture is the same as at
// its previous poll, nothing will change on the screen before a key: sleep
// until one comes (or the long bound). Otherwise rest briefly, so a loop that
// animates by itself goes on without spinning the processor.
void Runtime::rest_in_poll(std::unique_lock<std::mutex>& lock) {
    std::int64_t rest = idle_key_poll_microseconds;
    {
        std::lock_guard guard(screen_mutex_);
        if (resting_.still_since_poll(screen_)) rest = still_key_poll_microseconds;
        resting_.begin_rest(screen_);
    }
    try {
        wait_locked(lock, machine_.steady_microseconds() + rest);
    } catch (...) {
        std::lock_guard guard(screen_mutex_);
        resting_.end_rest();
        throw;
    }
    std::lock_guard guard(screen_mutex_);
    resting_.end_rest();
}

// ---- Tones -------------------------------------------------------------------

void Runtime::wait_while_unplayed_over(std::unique_lock<std::mutex>& lock, std::int64_t backlog) {
    for (;;) {
        const std::optional<std::int64_t> look_again = sound_.look_again_at(backlog);
        if (!look_again) return;
        waited_since_poll_ = true;
        sound_.set_waiter(backlog);
        try {
            wait_locked(lock, *look_again);
        } catch (...) {
            sound_.clear_waiter();
            throw;
        }
        sound_.clear_waiter();
    }
}

void Runtime::play_tone(double frequency, double ticks) {
    RACER_TIMED(record_timing(TimingEvent::tone_called));
    begin_step();
    if (!tone_arguments_valid(frequency, ticks)) {
        raise_error(illegal_function_call);
        return;
    }
    std::unique_lock lock(mutex_);
    queue_tone(lock, frequency, ticks);
    // Sound paces the loop at its next read_key, not here.
    waited_since_poll_ = true;
    wait_while_unplayed_over(lock, tone_safety_backlog_frames);
}

// The machine hears of the tone with the lock let go: its audio output may
// wake a thread of its own, which must not hold up the keys and the sound.
void Runtime::queue_tone(std::unique_lock<std::mutex>& lock, double frequency, double ticks) {
    sound_.queue(frequency, ticks);
    lock.unlock();
    machine_.tone_queued();
    lock.lock();
}

void Runtime::beep() {
    begin_step();
    std::unique_lock lock(mutex_);
    queue_tone(lock, beep_frequency, beep_seconds * ticks_per_second);
    waited_since_poll_ = true;
    wait_while_unplayed_over(lock, tone_safety_backlog_frames);
    const std::int64_t deadline = machine_.steady_microseconds() + beep_pause_microseconds;
    while (machine_.steady_microseconds() < deadline) wait_locked(lock, deadline);
}

void Runtime::hold_picture(double seconds) {
    begin_step();
    waited_since_poll_ = true;
    std::unique_lock lock(mutex_);
    // A hold that is not a number, or negative, holds nothing; a longer one than
    // a day is cut to a day, so no conversion below can overflow.
    const double held = std::isfinite(seconds) || seconds > 0 ? std::clamp(seconds, 0.0, longest_hold_seconds) : 0.0;
    const std::int64_t deadline =
        machine_.steady_microseconds() + static_cast<std::int64_t>(held * microseconds_per_second);
    while (machine_.steady_microseconds() < deadline) wait_locked(lock, deadline);
}

std::size_t Runtime::take_tone_frames(std::int16_t* out, std::size_t frames) {
    std::lock_guard guard(mutex_);
    return sound_.take(out, frames);
}

void Runtime::tone_frames_played(std::int64_t frames) {
    {
        std::lock_guard guard(mutex_);
        if (!sound_.played(frames)) return;
        ++wakes_;
    }
    machine_.wake();
}

// ---- Clock, restart, end -----------------------------------------------------

std::string Runtime::current_date_text() {
    begin_step();
    const LocalDateTime now = machine_.local_now();
    char text[16];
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
    return day_clock_.milliseconds_since_midnight(machine_.steady_microseconds() / microseconds_per_millisecond);
}

void Runtime::restart_program() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.reset_to_start_mode();
        resting_.forget();
    }
    only_polling_ = false;
    waited_since_poll_ = false;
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
    keys_.clear();
    while (keys_.empty()) wait_locked(lock, wait_forever);
    keys_.pop();
    throw ProgramEnded{};
}

void Runtime::start_again() { throw ProgramRestarted{}; }

// ---- Machine side --------------------------------------------------------------

void Runtime::key_pressed(KeyPress key) {
    {
        std::lock_guard guard(mutex_);
        ++wakes_;
        if (paused_.load())
            paused_.store(false);
        else if (keys_.push(key)) {
            RACER_TIMED(record_timing(TimingEvent::key_stored));
        }
    }
    machine_.wake();
}

// The game notices the pause at its next step; its wait is woken so that a
// long one (a menu resting for a key) does not put the pause off.
void Runtime::pause() {
    paused_.store(true);
    machine_.wake();
}

void Runtime::resume() {
    {
        std::lock_guard guard(mutex_);
        if (!paused_.exchange(false)) return;
        ++wakes_;
    }
    machine_.wake();
}

void Runtime::request_stop() {
    {
        std::lock_guard guard(mutex_);
        stop_.store(true);
        ++wakes_;
    }
    machine_.wake();
}

void Runtime::copy_picture(Picture& out) const {
    std::lock_guard guard(screen_mutex_);
    RACER_TIMED(record_timing(TimingEvent::picture_copied));
    if (const Picture* resting = resting_.shown()) {
        out = *resting;
        return;
    }
    out.width = screen_.width();
    out.height = screen_.height();
    out.indexes = screen_.pixels();
}

// ---- The game thread's top ---------------------------------------------------------

void run_game(Runtime& runtime, const std::function<void()>& entry) {
    for (;;) {
        try {
            entry();
            runtime.end_program();
        } catch (const ProgramRestarted&) {
            continue;
        } catch (const ProgramEnded&) {
            return;
        }
    }
}

}  // namespace platform
