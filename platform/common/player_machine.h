// The machine a player plays on at the desktop and on the page: the
// system's clocks and waits. The window and the audio output plug into it:
// the audio output says whether it plays the tone queue, the window shows
// the error box and is told of finished pictures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/runtime/machine.h"

namespace platform {

class PlayerMachine : public Machine {
public:
    // Set by the audio output once its device plays; until then the runtime
    // plays the queue silently by the clock.
    void set_plays_tones(bool plays) { plays_tones_.store(plays); }
    // Installs the error box; without one an error is reported on standard
    // error and answered No.
    void set_error_box(std::function<bool(const ErrorReport&)> box);
    // Installs who is told of each finished picture (the window); none: no
    // one. Returns once no call of the one it replaces is in progress.
    void set_presenter(std::function<void()> presenter);
    // Installs who is told of each tone queued (the audio output, which sleeps
    // while it has nothing to play); none: no one. Returns once no call of
    // the one it replaces is in progress.
    void set_tone_listener(std::function<void()> listener);

    LocalDateTime local_now() override;
    std::int64_t steady_microseconds() override;
    // Sleeps until the system's steady clock reaches `deadline` or wake().
    void wait(std::int64_t deadline) override;
    void wake() override;
    bool plays_tones() override { return plays_tones_.load(); }
    bool confirm_continue_after_error(const ErrorReport& report) override;
    void picture_finished() override;
    void tone_queued() override;

private:
    std::atomic<bool> plays_tones_{false};
    // The game thread's wait: a wake-up is kept until the wait takes it. A
    // leaf lock: nothing is called while it is held.
    std::mutex wake_mutex_;
    std::condition_variable wake_changed_;
    bool woken_ = false;  // guarded by wake_mutex_
    // The error box, the presenter and the tone listener. The presenter and
    // the listener are called with it held, so unplugging one (set to null
    // as its window or audio output closes) waits for a call in progress and
    // none comes after: neither outlives its owner. That is safe because
    // both must return at once, take only leaf locks of their own (the
    // window's ExposeWaker::mutex_, the audio output's stop_mutex) and never call
    // back into the runtime or this machine. The error box blocks until
    // answered, so it is called on a copy with the lock let go.
    std::mutex hooks_mutex_;
    std::function<bool(const ErrorReport&)> error_box_;
    std::function<void()> presenter_;       // guarded by hooks_mutex_
    std::function<void()> tone_listener_;   // guarded by hooks_mutex_
};

}  // namespace platform
