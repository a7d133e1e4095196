// The runtime's waits and wake-ups: every wait of the game thread goes
// through wait_locked, which tells the presenter of a finished picture and
// waits on the machine without the runtime's locks; read_key's pace and a
// polling loop's rest; and the machine's entries that wake the game (a
// key, a pause and its end, the stop).
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/timing.h"

namespace platform {
namespace {

constexpr double longest_hold_seconds = 86'400.0;

std::string key_text(KeyPress key) {
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan_code)};
}

}  // namespace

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

}  // namespace platform
