// The system clock, local time and the latched waits of a player's machine.
#include "platform/common/player_machine.h"

#include <chrono>
#include <cstdio>

#include "platform/common/system_clock.h"

namespace platform {

void PlayerMachine::set_error_box(std::function<bool(const ErrorReport&)> box) {
    std::lock_guard guard(hooks_mutex_);
    error_box_ = std::move(box);
}

void PlayerMachine::set_presenter(std::function<void()> presenter) {
    std::lock_guard guard(hooks_mutex_);
    presenter_ = std::move(presenter);
}

void PlayerMachine::set_tone_listener(std::function<void()> listener) {
    std::lock_guard guard(hooks_mutex_);
    tone_listener_ = std::move(listener);
}

void PlayerMachine::tone_queued() {
    std::lock_guard guard(hooks_mutex_);
    if (tone_listener_) tone_listener_();
}

void PlayerMachine::picture_finished() {
    std::lock_guard guard(hooks_mutex_);
    if (presenter_) presenter_();
}

LocalDateTime PlayerMachine::local_now() { return system_local_now(); }

// Microseconds from the steady clock's own epoch; wait() rebuilds a steady_clock time point from
// the same count, so its deadline must come from this clock.
std::int64_t PlayerMachine::steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PlayerMachine::wait(std::int64_t deadline) {
    std::unique_lock lock(wake_mutex_);
    const auto woken = [this] { return woken_; };
    // The predicate returns at once when a wake() came before the wait began, and it covers
    // spurious wake-ups.
    if (deadline == wait_forever) {
        wake_changed_.wait(lock, woken);
    } else {
        const auto until = std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline));
        wake_changed_.wait_until(lock, until, woken);
    }
    // Cleared on every return, timeouts included, so a wake() that lands as the deadline passes is
    // taken by this wait and not carried to the next.
    woken_ = false;
}

void PlayerMachine::wake() {
    {
        std::lock_guard guard(wake_mutex_);
        woken_ = true;
    }
    // Notified after the lock is let go, so the woken thread does not block again on the mutex at
    // once.
    wake_changed_.notify_all();
}

bool PlayerMachine::confirm_continue_after_error(const ErrorReport& report) {
    std::function<bool(const ErrorReport&)> box;
    {
        std::lock_guard guard(hooks_mutex_);
        box = error_box_;
    }
    if (box) return box(report);
    // The fallback prints one line, "racer: <title>: <text>", then answers No.
    std::fprintf(stderr, "racer: %s: %s\n", report.title.c_str(), report.text.c_str());
    return false;
}

}  // namespace platform
