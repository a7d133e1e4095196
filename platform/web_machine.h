// The web side of the machine seam: the page's clock, real waits on the game
// thread, and the error box and sound output the page's window and audio plug
// in. The browser gives each thread a clock of its own, so the local date and
// time are read once on the page's main thread and carried forward by the
// steady clock, which all threads share.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/machine.h"

namespace platform {

class WebMachine : public Machine {
public:
    // Reads the page's local date and time now; construct on the main thread.
    WebMachine();

    // Set by the audio output while Web Audio plays the tone queue.
    void set_plays_tones(bool plays) { plays_tones_.store(plays); }
    // Installs the error box; without one an error is answered No.
    void set_error_box(std::function<bool(const ErrorReport&)> box);

    void connect(Runtime& runtime) override { runtime_ = &runtime; }
    // The page's local date and time at construction, plus the steady time
    // since then. Safe from any thread.
    LocalDateTime local_now() override;
    std::int64_t steady_microseconds() override;
    bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadline) override;
    bool plays_tones() override { return plays_tones_.load(); }
    bool confirm_continue_after_error(const ErrorReport& report) override;
    // Notes that the game has finished a picture; the page's next animation
    // frame takes it (take_finished_picture). Safe from any thread.
    void picture_finished() override { picture_waiting_.store(true); }
    // True once for each time a finished picture was noted since the last call.
    bool take_finished_picture() { return picture_waiting_.exchange(false); }

private:
    std::atomic<bool> plays_tones_{false};
    std::atomic<bool> picture_waiting_{true};  // whatever was drawn before the first frame
    std::mutex box_mutex_;
    std::function<bool(const ErrorReport&)> error_box_;
    Runtime* runtime_ = nullptr;
    std::int64_t start_local_seconds_ = 0;  // local date and time at start, in seconds from 1970-01-01
    std::int64_t start_steady_ = 0;
};

// Calendar arithmetic of the local clock, exposed for its tests: seconds from
// 1970-01-01 00:00:00 of a local date and time, and back.
std::int64_t local_seconds_from(const LocalDateTime& t);
LocalDateTime local_date_time_from(std::int64_t seconds);

}  // namespace platform
