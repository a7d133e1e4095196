// The lockstep turn between the frontend's frames and the game's fiber, and
// a replay's frames passed over.
#include "platform/libretro/libretro_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/common/front_end.h"
#include "platform/runtime/runtime_port.h"
#include "platform/runtime/tone_queue.h"

namespace platform {

// Rounds up, so a wait never ends before its moment. At 44,100 Hz, 1,000 µs is 44.1 samples, and
// (44,100,000 + 999,999) / 1,000,000 gives sample 45; 0 µs gives sample 0.
std::int64_t first_sample_at(std::int64_t microseconds) {
    return (microseconds * sample_rate + microseconds_per_second - 1) / microseconds_per_second;
}

LibretroMachine::LibretroMachine(const FrameClock& clock) : clock_(clock) {}

// Aborts rather than letting an unfinished fiber's stack be destroyed; stop() must have run the
// game to its end first.
LibretroMachine::~LibretroMachine() {
    if (fiber_ && !fiber_->finished()) {
        // The fiber's stack would go with the game's calls still on it.
        std::fputs("racer: the game's fiber was not stopped\n", stderr);
        std::abort();
    }
}

LocalDateTime LibretroMachine::local_now() {
    // Whole seconds only: the game's part is truncated before it is added to the start's local
    // time.
    return local_date_time_from(clock_.start_local_seconds + steady_microseconds() / microseconds_per_second);
}

std::int64_t LibretroMachine::steady_microseconds() {
    // Truncates: 735 samples at 44,100 Hz give 16,666 µs, not 16,667.
    return clock_.now * microseconds_per_second / sample_rate;
}

void LibretroMachine::wait(std::int64_t deadline) {
    // wait_forever becomes a target that no sample reaches, so only a wake-up or the stop ends
    // that wait.
    const std::int64_t target = deadline == wait_forever ? never : first_sample_at(deadline);
    for (;;) {
        // A wake-up is consumed here, so a wake() that came before the wait makes the wait return
        // at once.
        if (clock_.woken || stopping_) {
            clock_.woken = false;
            return;
        }
        if (target <= clock_.now) return;
        // The deadline falls inside this frame: the sound is taken to that sample and the game
        // goes on there, without giving the turn back.
        if (target <= clock_.frame_end) {
            take_sound_until(target);
            return;
        }
        take_sound_until(clock_.frame_end);
        // Sound played to the frame's end may be what the game waits for.
        if (!clock_.woken) next_frame(target);
    }
}

bool LibretroMachine::confirm_continue_after_error(const ErrorReport& report) {
    // With no front end, or a box that could not be shown, the answer is No.
    if (front_ == nullptr || !front_->pose_error_box(report)) return false;
    for (;;) {
        if (const auto answer = front_->error_box_answer()) return *answer;
        if (stopping_) return false;
        // The frame is filled before the turn goes back, so the box waits across frames; never as
        // the target keeps a replay from skipping past a busy frame.
        take_sound_until(clock_.frame_end);
        next_frame(never);
    }
}

void LibretroMachine::begin_frame(std::int64_t samples, std::int16_t* out) {
    ++clock_.frame;
    // The previous frame's sound was taken to its end, so now stands where the last frame_end was.
    clock_.frame_start = clock_.now;
    clock_.frame_end = clock_.now + samples;
    frame_out_ = out;
}

std::int64_t LibretroMachine::frame_start_sample(std::uint32_t frame, std::int64_t frame_samples) const {
    // The frame must be after the one under way. With frame 10 ending at 7,350 and 735 samples a
    // frame, frame 12 starts at 7,350 + 735 = 8,085.
    return clock_.frame_end + static_cast<std::int64_t>(frame - clock_.frame - 1) * frame_samples;
}

void LibretroMachine::take_sound_until(std::int64_t position) {
    const std::int64_t now = clock_.now;
    if (position <= now) return;
    const auto count = static_cast<std::size_t>(position - now);
    // Null while silent; otherwise the write starts after the samples this frame has already
    // taken, two channels each.
    std::int16_t* out = frame_out_ != nullptr ? frame_out_ + (now - clock_.frame_start) * channel_count : nullptr;
    std::size_t taken = 0;
    if (port_ != nullptr) taken = port_->take_tone_frames(out, count);
    // The tones cover the first samples taken; silence fills the rest.
    if (out != nullptr) std::fill(out + taken * channel_count, out + count * channel_count, std::int16_t{0});
    clock_.now = position;
    if (port_ != nullptr) port_->tone_frames_played(static_cast<std::int64_t>(taken));
}

void LibretroMachine::next_frame(std::int64_t target) {
    // Live: the turn goes back to the frontend, whose next begin_frame sets up the next frame.
    if (replay_ == nullptr) {
        fiber_->suspend();
        return;
    }
    if (clock_.frame >= replay_->last_frame()) {
        // The game is where the saved one was: the frontend's frames go on.
        replay_ = nullptr;
        fiber_->suspend();
        return;
    }
    const std::uint32_t busy = replay_->next_busy_frame(clock_.frame);
    const std::int64_t samples = replay_->frame_samples();
    const std::int64_t busy_start = frame_start_sample(busy, samples);
    if (target < busy_start) {
        // The wait ends in a frame that acts on nothing: straight there.
        const std::int64_t passed = (target - clock_.frame_end - 1) / samples;
        clock_.frame += static_cast<std::uint32_t>(passed + 1);
        clock_.frame_start = clock_.frame_end + passed * samples;
        clock_.frame_end = clock_.frame_start + samples;
        frame_out_ = nullptr;
        return;
    }
    if (busy_start > clock_.frame_end) {
        // Every frame before the busy one passes untouched.
        clock_.frame = busy - 1;
        clock_.frame_start = busy_start - samples;
        clock_.frame_end = busy_start;
        frame_out_ = nullptr;
        return;
    }
    // step_frame begins the busy frame through begin_frame and acts on its input; the fiber goes
    // on without suspending.
    replay_->step_frame(busy);
}

void LibretroMachine::start(std::function<void()> game) {
    fiber_ = std::make_unique<Fiber>(std::move(game));
    // Returns at the game's first suspend (after any replay) or at its end.
    fiber_->resume();
}

void LibretroMachine::run_game_turn() {
    if (fiber_ && !stopping_) fiber_->resume();
}

void LibretroMachine::stop() {
    // Set before resuming, so every wait and error box returns at once, and the game runs on to
    // its end.
    stopping_ = true;
    if (port_ != nullptr) port_->request_stop();
    if (!fiber_) return;
    while (!fiber_->finished()) fiber_->resume();
}

}  // namespace platform
