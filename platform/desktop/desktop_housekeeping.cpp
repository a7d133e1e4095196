// The housekeeping timer's chain of freeglut timers and its two paces.
#include "platform/desktop/desktop_housekeeping.h"

#include <GL/freeglut.h>

namespace platform {
namespace {

// The quick pace, while things happen.
constexpr unsigned housekeeping_milliseconds = 50;
// Once nothing has happened for a while (the menu waiting for a key, a
// pause), the timer slows, so an idle window hardly wakes the process. What
// it then finds later is only Pause or Ctrl+Break pressed on its own and an
// error box the game puts up unprompted: every key and click reads our own
// connection first, and any event brings the quick pace back at once.
constexpr unsigned idle_housekeeping_milliseconds = 250;
constexpr std::chrono::milliseconds quiet_before_idle{1000};

HousekeepingTimer* running = nullptr;  // freeglut's timers carry no context

}  // namespace

HousekeepingTimer::HousekeepingTimer(std::function<bool()> run) : run_(std::move(run)) {}

HousekeepingTimer::~HousekeepingTimer() {
    if (running == this) running = nullptr;
}

void HousekeepingTimer::start() {
    running = this;
    schedule();
}

void HousekeepingTimer::note_event() {
    last_event_ = std::chrono::steady_clock::now();
    if (!slow_pending_) return;
    slow_pending_ = false;
    glutTimerFunc(housekeeping_milliseconds, on_timer, ++chain_);
}

void HousekeepingTimer::schedule() {
    slow_pending_ = std::chrono::steady_clock::now() - last_event_ >= quiet_before_idle;
    glutTimerFunc(slow_pending_ ? idle_housekeeping_milliseconds : housekeeping_milliseconds, on_timer, chain_);
}

void HousekeepingTimer::on_timer(int chain) {
    // freeglut's timers outlive the window.
    if (running == nullptr) return;
    HousekeepingTimer& timer = *running;
    if (chain != timer.chain_) return;  // an idle run overtaken by a quick chain
    timer.slow_pending_ = false;
    if (!timer.run_()) return;
    timer.schedule();
}

}  // namespace platform
