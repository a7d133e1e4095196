// The page's clock and its sleeping waits.
#include "platform/web/web_machine.h"

#include "platform/common/system_clock.h"

#include <emscripten/emscripten.h>

namespace platform {
namespace {

constexpr double microseconds_per_millisecond = 1'000.0;
constexpr double no_deadline = -1;

}  // namespace

// The one import that lets go of the page (named in the link's list of
// waiting imports, so only the calls that reach it are made resumable). The
// sleep ends at its timer or at the page's wake, which is put off to a
// microtask: the game is taken up again only once the event that woke it has
// returned, with none of the game's code left on the page's stack.
EM_JS(void, racer_page_sleep, (double milliseconds), {
    return Asyncify.handleSleep(function(wakeUp) {
        var ended = false;
        var timer = 0;
        var end = function() {
            if (ended) return;
            ended = true;
            clearTimeout(timer);
            Module['racerWakeGame'] = null;
            wakeUp();
        };
        if (milliseconds >= 0) timer = setTimeout(end, milliseconds);
        Module['racerWakeGame'] = function() { queueMicrotask(end); };
    });
});

EM_JS(void, racer_page_wake, (), {
    if (Module['racerWakeGame']) Module['racerWakeGame']();
});

WebMachine::WebMachine() : local_time_(steady_microseconds()) {}

LocalDateTime WebMachine::local_now() { return local_time_.at(steady_microseconds()); }

void WebMachine::wait(std::int64_t deadline) { sleep_until(deadline); }

void WebMachine::sleep_until(std::int64_t deadline) {
    // A wake-up that came while the game was running ends this sleep at once.
    if (woken_) {
        woken_ = false;
        return;
    }
    if (deadline == wait_forever) {
        racer_page_sleep(no_deadline);
    } else {
        const std::int64_t now = steady_microseconds();
        if (deadline > now) racer_page_sleep(static_cast<double>(deadline - now) / microseconds_per_millisecond);
    }
    woken_ = false;
}

void WebMachine::wake() {
    woken_ = true;
    racer_page_wake();
}

void WebMachine::wake_page() { racer_page_wake(); }

}  // namespace platform
