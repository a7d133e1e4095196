// The driven clock, the key script and the recorders of the headless machine.
#include "platform/headless/headless_machine.h"

#include <algorithm>

#include "platform/runtime/keys.h"
#include "platform/runtime/runtime_port.h"

namespace platform {

HeadlessMachine::HeadlessMachine(LocalDateTime start) : start_(start) {}

void HeadlessMachine::script_key(std::int64_t at, KeyPress key) { script_.emplace(at, key); }

void HeadlessMachine::script_text(std::int64_t at, std::string_view text) {
    for (const char c : text) script_key(at, key_for_character(c));
}

LocalDateTime HeadlessMachine::local_now() {
    // Calendar arithmetic without a time zone: no zone or daylight saving
    // change can move the driven clock.
    return local_date_time_from(local_seconds_from(start_) + now_ / microseconds_per_second);
}

// The key goes in as a window's would, through the runtime's port, while the
// game thread waits with no lock of the runtime's held; the wait's caller
// looks again at what it waits for, as after any wake-up.
void HeadlessMachine::deliver_due_keys() {
    while (!script_.empty() && script_.begin()->first <= now_) {
        const KeyPress key = script_.begin()->second;
        last_key_at_ = std::max(last_key_at_, script_.begin()->first);
        script_.erase(script_.begin());
        if (port_ != nullptr) port_->key_pressed(key);
    }
}

void HeadlessMachine::wait(std::int64_t deadline) {
    if (on_wait_) on_wait_(*this);
    deliver_due_keys();
    std::int64_t target = deadline;
    if (!script_.empty()) target = std::min(target, script_.begin()->first);
    const bool idle_too_long = script_.empty() && now_ - last_key_at_ > idle_limit_;
    if (idle_too_long || target == wait_forever) {  // nothing can ever arrive
        if (port_ != nullptr) port_->request_stop();
        return;
    }
    now_ = std::max(now_, target);
    deliver_due_keys();
}

void HeadlessMachine::tone_queued(double frequency, double ticks, std::int64_t frames) {
    tones_.push_back({frequency, ticks, frames, now_});
}

bool HeadlessMachine::confirm_continue_after_error(const ErrorReport& report) {
    error_reports_.push_back(report);
    return error_answer_;
}

}  // namespace platform
