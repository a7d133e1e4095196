// The lockstep turn between the frontend's frames and the game's thread.
#include "platform/libretro/libretro_machine.h"

#include <algorithm>

#include "platform/common/front_end.h"
#include "platform/runtime/runtime_port.h"
#include "platform/runtime/tone_queue.h"

namespace platform {

LibretroMachine::~LibretroMachine() {
    release();
    join();
}

LocalDateTime LibretroMachine::local_now() {
    return local_date_time_from(start_local_seconds_ + steady_microseconds() / microseconds_per_second);
}

std::int64_t LibretroMachine::steady_microseconds() {
    return samples_.load(std::memory_order_relaxed) * microseconds_per_second / sample_rate;
}

void LibretroMachine::wait(std::int64_t deadline) {
    if (woken_.exchange(false)) return;
    if (deadline != wait_forever && deadline <= steady_microseconds()) return;
    // The first sample at or after the deadline, within this frame.
    std::int64_t until = frame_end_;
    if (deadline != wait_forever)
        until = std::min(until, (deadline * sample_rate + microseconds_per_second - 1) / microseconds_per_second);
    if (until > samples_.load(std::memory_order_relaxed)) {
        take_sound_until(until);
        return;
    }
    end_turn();
}

void LibretroMachine::wake() { woken_.store(true); }

bool LibretroMachine::confirm_continue_after_error(const ErrorReport& report) {
    if (front_ == nullptr || !front_->pose_error_box(report)) return false;
    for (;;) {
        if (const auto answer = front_->error_box_answer()) return *answer;
        end_turn();
    }
}

void LibretroMachine::begin_frame(std::int64_t samples, std::int16_t* out) {
    frame_start_ = samples_.load(std::memory_order_relaxed);
    frame_end_ = frame_start_ + samples;
    frame_out_ = out;
}

void LibretroMachine::take_sound_until(std::int64_t position) {
    const std::int64_t now = samples_.load(std::memory_order_relaxed);
    if (position <= now) return;
    const auto count = static_cast<std::size_t>(position - now);
    std::int16_t* out = frame_out_ != nullptr ? frame_out_ + (now - frame_start_) * channel_count : nullptr;
    std::size_t taken = 0;
    if (port_ != nullptr) taken = port_->take_tone_frames(out, count);
    if (out != nullptr) std::fill(out + taken * channel_count, out + count * channel_count, std::int16_t{0});
    samples_.store(position, std::memory_order_relaxed);
    if (port_ != nullptr) port_->tone_frames_played(static_cast<std::int64_t>(taken));
}

void LibretroMachine::replay(std::uint32_t frames, std::function<void()> step) {
    replay_frames_ = frames;
    replay_step_ = std::move(step);
}

// The game thread's side of the turn. While a replay lasts, the game steps
// the next frame itself instead, exactly where a frame would have handed it
// the turn again.
void LibretroMachine::end_turn() {
    take_sound_until(frame_end_);
    if (replay_frames_ > 0) {
        --replay_frames_;
        replay_step_();
        return;
    }
    std::unique_lock lock(turn_mutex_);
    if (released_) return;
    game_turn_ = false;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return game_turn_ || released_; });
}

void LibretroMachine::start(std::function<void()> game) {
    {
        std::lock_guard guard(turn_mutex_);
        game_turn_ = true;
    }
    game_ = std::thread([this, game = std::move(game)] {
        game();
        std::lock_guard guard(turn_mutex_);
        left_ = true;
        game_turn_ = false;
        turn_changed_.notify_all();
    });
    std::unique_lock lock(turn_mutex_);
    turn_changed_.wait(lock, [this] { return !game_turn_ || left_; });
}

void LibretroMachine::run_game_turn() {
    std::unique_lock lock(turn_mutex_);
    if (left_ || released_) return;
    game_turn_ = true;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return !game_turn_ || left_; });
}

void LibretroMachine::release() {
    {
        std::lock_guard guard(turn_mutex_);
        released_ = true;
    }
    turn_changed_.notify_all();
}

void LibretroMachine::join() {
    if (game_.joinable()) game_.join();
}

bool LibretroMachine::game_left() {
    std::lock_guard guard(turn_mutex_);
    return left_;
}

}  // namespace platform
