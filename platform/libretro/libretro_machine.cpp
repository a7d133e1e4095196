// The sound-taken clock of the libretro side and the game thread's waits on it.
#include "platform/libretro/libretro_machine.h"

#include <algorithm>
#include <chrono>

#include "platform/runtime/tone_queue.h"

namespace platform {
namespace {

// The longest real-time sleep of one wait. Frames wake a wait whose moment
// has come; this bound only covers a wake-up that crossed the wait's start,
// and fast-forward, where sound time runs ahead of real time.
constexpr std::int64_t longest_real_wait_microseconds = 50'000;

}  // namespace

std::int64_t LibretroMachine::steady_microseconds() {
    return frames_taken_.load() * microseconds_per_second / sample_rate;
}

void LibretroMachine::enter_wait() {
    {
        std::lock_guard guard(rounds_mutex_);
        ++rounds_;
        in_wait_ = true;
    }
    rounds_changed_.notify_all();
}

void LibretroMachine::leave_wait() {
    std::lock_guard guard(rounds_mutex_);
    in_wait_ = false;
}

bool LibretroMachine::wait(std::int64_t deadline) {
    deadline_.store(deadline == wait_forever ? no_deadline : deadline);
    enter_wait();
    {
        std::unique_lock lock(wake_mutex_);
        const auto woken = [this] { return woken_; };
        if (deadline == wait_forever) {
            wake_changed_.wait(lock, woken);
        } else {
            const std::int64_t away = deadline - steady_microseconds();
            if (away > 0)
                wake_changed_.wait_for(lock, std::chrono::microseconds(std::min(away, longest_real_wait_microseconds)),
                                       woken);
        }
        woken_ = false;
    }
    deadline_.store(no_deadline);
    leave_wait();
    return true;
}

void LibretroMachine::wake() {
    {
        std::lock_guard guard(wake_mutex_);
        woken_ = true;
    }
    wake_changed_.notify_all();
}

bool LibretroMachine::confirm_continue_after_error(const ErrorReport& report) {
    // The error box holds the game thread outside any wait: for the frontend
    // it waits as in one.
    enter_wait();
    const bool go_on = RealMachine::confirm_continue_after_error(report);
    leave_wait();
    return go_on;
}

void LibretroMachine::advance(std::int64_t frames) {
    const std::int64_t taken = frames_taken_.fetch_add(frames) + frames;
    const std::int64_t deadline = deadline_.load();
    // The runtime rounds the moments it waits for up to whole microseconds:
    // a moment within this frame's last microsecond is due.
    const std::int64_t now_rounded_up = (taken * microseconds_per_second + sample_rate - 1) / sample_rate;
    const bool due = deadline != no_deadline && now_rounded_up >= deadline;
    {
        std::lock_guard guard(rounds_mutex_);
        catch_up_ = !left_ && (!in_wait_ || due);
        catch_up_round_ = rounds_;
    }
    if (due) wake();
}

void LibretroMachine::let_game_catch_up(std::int64_t limit_microseconds) {
    std::unique_lock lock(rounds_mutex_);
    if (!catch_up_) return;
    rounds_changed_.wait_for(lock, std::chrono::microseconds(limit_microseconds),
                             [this] { return left_ || rounds_ > catch_up_round_; });
    catch_up_ = false;
}

void LibretroMachine::game_left() {
    {
        std::lock_guard guard(rounds_mutex_);
        left_ = true;
    }
    rounds_changed_.notify_all();
}

}  // namespace platform
