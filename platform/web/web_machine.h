// The web side of the machine seam: the real machine's waits on the game
// thread, error box and sound flag, with the page's clock. The browser gives
// each thread a clock of its own, so the local date and time are read once
// on the page's main thread and carried forward by the steady clock, which
// all threads share.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/common/real_machine.h"

namespace platform {

// The real machine's waits, clock and error box, with the page's local time
// and a picture flag the page's animation frames look at.
class WebMachine : public RealMachine {
public:
    // Reads the page's local date and time now; construct on the main thread.
    WebMachine();

    // The page's local date and time at construction, plus the steady time
    // since then. Safe from any thread.
    LocalDateTime local_now() override;
    // Notes that the game has finished a picture; the page's next animation
    // frame takes it (take_finished_picture). Safe from any thread.
    void picture_finished() override { picture_waiting_.store(true); }
    // True once for each time a finished picture was noted since the last call.
    bool take_finished_picture() { return picture_waiting_.exchange(false); }

private:
    std::atomic<bool> picture_waiting_{true};  // whatever was drawn before the first frame
    std::int64_t start_local_seconds_ = 0;  // local date and time at start, in seconds from 1970-01-01
    std::int64_t start_steady_ = 0;
};

}  // namespace platform
