// The web side of the machine seam: the page's clock, and waits that let go
// of the page. The game runs on the page's main thread, so a wait cannot
// block it: it becomes an asynchronous sleep (the game's calls are put aside
// and taken up again) that ends at its deadline, or at once when the page
// wakes it (a key, a played tone, a pause, a stop, the error box's answer).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/common/player_machine.h"
#include "platform/common/system_clock.h"

namespace platform {

// A player's machine's clock and error box, with the page's local time, its
// sleeping waits and a picture flag the page's animation frames look at.
class WebMachine : public PlayerMachine {
public:
    // Reads the page's local date and time now.
    WebMachine();

    // The page's local date and time at construction, plus the steady time
    // since then.
    LocalDateTime local_now() override;
    // Lets go of the page until `deadline` or wake(). Nothing else of the
    // game runs meanwhile; the page's events do.
    void wait(std::int64_t deadline) override;
    // The runtime's wake-up (a key, a pause or its end, a played tone, the
    // stop): ends the game's sleep once the page's event has returned, or
    // the next sleep at once when the game is not asleep.
    void wake() override;
    // Notes that the game has finished a picture; the page's next animation
    // frame takes it (take_finished_picture).
    void picture_finished() override { picture_waiting_.store(true); }
    // True once for each time a finished picture was noted since the last call.
    bool take_finished_picture() { return picture_waiting_.exchange(false); }

    // The game's sleep: lets go of the page until the steady clock reaches
    // `deadline` (wait_forever: no deadline) or wake() is called. Returns at
    // once when the deadline has passed. Only from the game's own calls.
    void sleep_until(std::int64_t deadline);
    // Ends the game's sleep, if it sleeps, once the page's event that calls
    // it has returned: for what the runtime does not hear of (the error
    // box's answer).
    static void wake_page();

private:
    std::atomic<bool> picture_waiting_{true};  // whatever was drawn before the first frame
    bool woken_ = false;  // the page's one thread only
    LocalTimeFromStart local_time_;
};

}  // namespace platform
