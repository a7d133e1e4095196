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

// Each tone is taken as it comes, so what the queue holds is this one tone:
// its opening kept, the rest taken silently.
void HeadlessMachine::tone_queued() {
    RecordedTone tone;
    tone.queued_at = now_;
    if (port_ != nullptr && !plays_tones()) {
        tone.heard = true;
        tone.frames = static_cast<std::int64_t>(port_->take_tone_frames(tone.opening.data(), RecordedTone::opening_frames));
        if (tone.frames == RecordedTone::opening_frames) {
            constexpr std::size_t most_at_once = std::size_t{1} << 30;
            while (const std::size_t taken = port_->take_tone_frames(nullptr, most_at_once))
                tone.frames += static_cast<std::int64_t>(taken);
        }
    }
    tones_.push_back(tone);
}

bool RecordedTone::sounds_like(double frequency) const {
    if (!heard) return false;
    const std::int64_t compared = std::min<std::int64_t>(frames, opening_frames);
    for (std::int64_t n = 0; n < compared; ++n) {
        const std::int16_t expected = tone_sample(frequency, n);
        for (int channel = 0; channel < channel_count; ++channel)
            if (opening[static_cast<std::size_t>(n * channel_count + channel)] != expected) return false;
    }
    return true;
}

bool HeadlessMachine::confirm_continue_after_error(const ErrorReport& report) {
    error_reports_.push_back(report);
    return error_answer_;
}

}  // namespace platform
