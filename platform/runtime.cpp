// The runtime's steps, its waits, tone pacing, error 5, restart and end.
#include "platform/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "random/random.h"

namespace platform {
namespace {

Runtime* current = nullptr;

constexpr int seconds_per_minute = 60;
constexpr int seconds_per_hour = 3600;
constexpr std::int64_t microseconds_per_millisecond = 1000;
// With an audio device, how often a wait for tone room looks again even if
// the device has not reported (it may have stopped).
constexpr std::int64_t device_report_poll_microseconds = 20'000;
constexpr const char* continue_prompt = "Press any key to continue";
constexpr const char* error_module_name = "main module";
constexpr double longest_hold_seconds = 86'400.0;

std::string key_text(KeyPress key) {
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

}  // namespace

Runtime::Runtime(Machine& machine) : machine_(machine) {
    machine_.connect(*this);
    const LocalDateTime now = machine_.local_now();
    tick_clock_ = rng::TickClock(now.hour * seconds_per_hour + now.minute * seconds_per_minute + now.second,
                                 machine_.steady_microseconds() / microseconds_per_millisecond);
    reset_random_state();
    current = this;
}

Runtime::~Runtime() {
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
    if (step_count_ == read_key_step_ + poll_answer_steps && only_polling_) publish_picture();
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
    if (!machine_.wait(lock, wake_, deadline)) stop_.store(true);
    if (stop_.load()) throw ProgramEnded{};
}

void Runtime::set_graphics_mode(int mode) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.set_mode(mode)) raise_error(illegal_function_call);
}

void Runtime::clear_screen() {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    screen_.clear();
}

void Runtime::set_pixel(double x, double y, int colour) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.set_pixel(x, y, colour)) raise_error(illegal_function_call);
}

void Runtime::draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.draw_line(x1, y1, x2, y2, colour, style)) raise_error(illegal_function_call);
}

void Runtime::capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.capture_sprite(x1, y1, x2, y2, store)) raise_error(illegal_function_call);
}

void Runtime::put_sprite(double x, double y, std::span<const std::uint16_t> store) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.put_sprite(x, y, store)) raise_error(illegal_function_call);
}

void Runtime::locate_text(int row, int column) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    if (!screen_.locate(row, column)) raise_error(illegal_function_call);
}

void Runtime::print_text(std::string_view text) {
    begin_step();
    std::lock_guard guard(screen_mutex_);
    screen_.print(text);
}

std::string Runtime::read_key() {
    const std::int64_t called = probe_ != nullptr ? machine_.steady_microseconds() : 0;
    begin_step();
    read_key_step_ = step_count_;
    // Only a loop that does nothing but poll needs the published picture; one
    // paced by its sound (the race) rests mostly elsewhere, with a whole picture.
    only_polling_ = !waited_since_poll_;
    waited_since_poll_ = false;
    std::unique_lock lock(mutex_);
    auto key = keys_.pop();
    if (!key) {
        // A loop that only polls (the menu) wipes and redraws part of its
        // picture in every pass, and this rest falls where the picture is
        // incomplete (the menu's cursor is wiped and not yet put back). While
        // resting, the presenter shows the picture as it stood once the game
        // had acted on its previous poll.
        set_resting_in_poll(only_polling_);
        try {
            wait_locked(lock, machine_.steady_microseconds() + idle_key_poll_microseconds);
        } catch (...) {
            set_resting_in_poll(false);
            throw;
        }
        set_resting_in_poll(false);
        key = keys_.pop();
    }
    if (probe_ != nullptr) probe_->record(key ? TimingEvent::key_read : TimingEvent::key_not_read, called);
    return key ? key_text(*key) : std::string{};
}

void Runtime::publish_picture() {
    std::lock_guard guard(screen_mutex_);
    published_.width = screen_.width();
    published_.height = screen_.height();
    published_.indexes = screen_.pixels();
    published_step_ = step_count_;
    if (probe_ != nullptr) published_time_ = machine_.steady_microseconds();
}

void Runtime::set_resting_in_poll(bool resting) {
    std::lock_guard guard(screen_mutex_);
    // Only a picture published since the previous poll is recent enough to show.
    show_published_ = resting && published_step_ > previous_read_key_step_ && published_step_ != 0;
    if (!resting) previous_read_key_step_ = read_key_step_;
}

// ---- Tones -------------------------------------------------------------------

void Runtime::advance_silent_playback() {
    if (machine_.plays_tones()) {
        silent_clock_running_ = false;
        return;
    }
    const std::int64_t now = machine_.steady_microseconds();
    if (!silent_clock_running_) {
        // The device has just gone (or never came): the silent clock plays on
        // from here, with no credit for the time the device had the queue.
        silent_clock_running_ = true;
        silent_start_time_ = now;
        silent_start_played_ = tones_.played_total();
        return;
    }
    const std::int64_t elapsed = now - silent_start_time_;
    const std::int64_t due = silent_start_played_ + elapsed * sample_rate / microseconds_per_second;
    const std::int64_t target = std::min(due, tones_.queued_total());
    // A device that stopped may have taken frames it never reported played:
    // those count as played by the clock, but are not taken twice.
    if (target > tones_.taken_total()) tones_.take(nullptr, static_cast<std::size_t>(target - tones_.taken_total()));
    if (target > tones_.played_total()) tones_.mark_played(target - tones_.played_total());
}

void Runtime::queue_tone(std::unique_lock<std::mutex>& lock, double frequency, double ticks) {
    (void)lock;
    advance_silent_playback();
    if (tones_.unplayed() == 0) {
        // The silent clock starts playing a tone the moment it arrives at an idle queue.
        silent_start_time_ = machine_.steady_microseconds();
        silent_start_played_ = tones_.played_total();
    }
    const std::int64_t frames = tone_frames(frequency, ticks);
    tones_.append(frequency, frames);
    machine_.tone_queued(frequency, ticks, frames);
}

void Runtime::wait_for_tone_room(std::unique_lock<std::mutex>& lock) {
    waited_since_poll_ = true;
    for (;;) {
        advance_silent_playback();
        const std::int64_t excess = tones_.unplayed() - tone_backlog_frames;
        if (excess <= 0) return;
        std::int64_t deadline;
        if (machine_.plays_tones()) {
            deadline = machine_.steady_microseconds() + device_report_poll_microseconds;
        } else {
            // The moment the silent clock will have played enough.
            const std::int64_t frames_needed = tones_.queued_total() - tone_backlog_frames - silent_start_played_;
            deadline = silent_start_time_ + (frames_needed * microseconds_per_second + sample_rate - 1) / sample_rate;
        }
        wait_locked(lock, deadline);
    }
}

void Runtime::play_tone(double frequency, double ticks) {
    note_timing(TimingEvent::tone_called);
    begin_step();
    if (!tone_arguments_valid(frequency, ticks)) {
        raise_error(illegal_function_call);
        return;
    }
    std::unique_lock lock(mutex_);
    queue_tone(lock, frequency, ticks);
    wait_for_tone_room(lock);
}

void Runtime::beep() {
    begin_step();
    std::unique_lock lock(mutex_);
    queue_tone(lock, beep_frequency, beep_seconds * ticks_per_second);
    wait_for_tone_room(lock);
    const std::int64_t deadline = machine_.steady_microseconds() + beep_pause_microseconds;
    while (machine_.steady_microseconds() < deadline) wait_locked(lock, deadline);
}

void Runtime::hold(double seconds) {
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
    return tones_.take(out, frames);
}

void Runtime::tone_frames_played(std::int64_t frames) {
    {
        std::lock_guard guard(mutex_);
        tones_.mark_played(frames);
    }
    wake_.notify_all();
}

std::int64_t Runtime::unplayed_tone_frames() {
    std::lock_guard guard(mutex_);
    advance_silent_playback();
    return tones_.unplayed();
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
    return tick_clock_.milliseconds_since_midnight(machine_.steady_microseconds() / microseconds_per_millisecond);
}

void Runtime::restart_program() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.reset_to_start_mode();
    }
    pending_error_ = 0;
    reset_random_state();
}

void Runtime::end_program() {
    begin_step();
    {
        std::lock_guard guard(screen_mutex_);
        screen_.write_row(screen_.rows(), continue_prompt);
    }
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
        key_pressed_locked(key);
    }
    wake_.notify_all();
}

void Runtime::key_pressed_locked(KeyPress key) {
    if (paused_.load()) {
        paused_.store(false);
        return;
    }
    if (keys_.push(key)) note_timing(TimingEvent::key_stored);
}

void Runtime::pause() { paused_.store(true); }

void Runtime::request_stop() {
    {
        std::lock_guard guard(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
}

void Runtime::copy_picture(Picture& out) const {
    std::lock_guard guard(screen_mutex_);
    if (show_published_) {
        out = published_;
        if (probe_ != nullptr) probe_->record(TimingEvent::picture_copied, published_time_);
        return;
    }
    out.width = screen_.width();
    out.height = screen_.height();
    out.indexes = screen_.pixels();
    if (probe_ != nullptr) probe_->record(TimingEvent::picture_copied, machine_.steady_microseconds());
}

std::size_t Runtime::waiting_keys() {
    std::lock_guard guard(mutex_);
    return keys_.size();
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
