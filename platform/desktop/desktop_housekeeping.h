// The window's housekeeping timer on freeglut's loop: Pause and Break from
// our own connection, the error box, and the game's end should its wake-up
// be lost. Pictures and the end do not wait for it: the game thread wakes
// the loop (ExposeWaker). It runs as one chain of freeglut timers, quick
// while things happen and slow once all has been quiet a while.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class HousekeepingTimer {
public:
    // `run` is the housekeeping, on freeglut's loop; it returns false when
    // the chain is to end (the window gone, the loop left).
    explicit HousekeepingTimer(std::function<bool()> run);
    // The chain ends at its next run.
    ~HousekeepingTimer();
    HousekeepingTimer(const HousekeepingTimer&) = delete;
    HousekeepingTimer& operator=(const HousekeepingTimer&) = delete;

    // Starts the chain; one timer at a time may run.
    void start();
    // Something happened: the timer is quick again, from now on.
    void note_event();

private:
    static void on_timer(int chain);
    // The chain's next run: quick, or idle once all has been quiet a while.
    void schedule();

    std::function<bool()> run_;
    // freeglut's timers cannot be taken back: a chain whose number is no
    // longer chain_ ends at its next run.
    int chain_ = 0;
    bool slow_pending_ = false;  // the chain's next run is an idle one
    std::chrono::steady_clock::time_point last_event_ = std::chrono::steady_clock::now();
};

}  // namespace platform
