// The headless side of the machine, for tests: a clock the test drives (a wait
// moves it on at once), key presses scripted at clock times, tones heard and
// recorded instead of played, and error boxes answered by a set answer. A
// scripted key reaches the runtime as a window's does, through the port the
// runtime hands over (connect), while the game thread waits; a tone is taken
// from the queue through the same port, as an audio output takes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/runtime/machine.h"
#include "platform/runtime/tone_queue.h"

namespace platform {

// One tone as the headless machine heard it: the moment it was queued and,
// unless a device was said to play the queue, its length and opening.
struct RecordedTone {
    // The frames of a tone's opening kept: enough to tell any two of the
    // game's tones apart by their first samples.
    static constexpr std::size_t opening_frames = 32;

    std::int64_t queued_at = 0;  // driven clock, microseconds
    bool heard = false;          // false while a device plays the queue (set_plays_tones)
    std::int64_t frames = 0;     // as synthesised, when heard
    std::array<std::int16_t, opening_frames * channel_count> opening{};  // stereo frames

    // True when the tone was heard and its opening is the triangle wave of
    // `frequency` (0: a rest), both channels alike.
    bool sounds_like(double frequency) const;
};

class HeadlessMachine : public Machine {
public:
    // The driven clock starts at `start` local time; the steady count at 0.
    explicit HeadlessMachine(LocalDateTime start = {2026, 1, 15, 12, 0, 0});

    // Scripts a key press to arrive when the clock reaches `at` (microseconds).
    void script_key(std::int64_t at, KeyPress key);
    // Scripts one press per character of `text`, all arriving at `at`.
    void script_text(std::int64_t at, std::string_view text);
    // Called at every wait, with no lock of the runtime's held, before the clock moves;
    // it may script keys (at now() or later) to feed the game as it goes.
    void on_wait(std::function<void(HeadlessMachine&)> hook) { on_wait_ = std::move(hook); }
    // Called when the runtime tells of a finished picture, without its lock,
    // as a presenter on another thread would be.
    void on_picture_finished(std::function<void()> hook) { on_picture_finished_ = std::move(hook); }
    // After this much driven time with no scripted key left, the machine ends
    // the program rather than let a loop that only polls run forever.
    void set_idle_limit(std::int64_t microseconds) { idle_limit_ = microseconds; }
    void answer_error_boxes(bool go_on) { error_answer_ = go_on; }
    // Makes the machine claim an audio device that plays the tone queue; it
    // then never takes or reports a frame itself, so it stands for a device
    // that has stopped, unless the test takes and reports frames. Without
    // one the machine takes each tone whole from the queue as it comes (the
    // runtime's silent clock still paces the game) and records it.
    void set_plays_tones(bool plays) { plays_tones_ = plays; }

    std::int64_t now() const { return now_; }
    const std::vector<RecordedTone>& tones() const { return tones_; }
    const std::vector<ErrorReport>& error_reports() const { return error_reports_; }
    std::int64_t finished_pictures() const { return finished_pictures_; }

    LocalDateTime local_now() override;
    std::int64_t steady_microseconds() override { return now_; }
    void connect(RuntimePort* port) override { port_ = port; }
    // Moves the clock to the deadline at once, or to the next scripted key
    // when that comes first. When no key can ever come again and the wait has
    // no deadline, or the idle limit has passed, it ends the program through
    // the port, so a script that ran out ends the game instead of hanging it.
    void wait(std::int64_t deadline) override;
    // The driven clock never sleeps (a wait moves it on at once, and the
    // runtime looks again after it): there is nothing to end.
    void wake() override {}
    bool plays_tones() override { return plays_tones_; }
    void picture_finished() override {
        ++finished_pictures_;
        if (on_picture_finished_) on_picture_finished_();
    }
    // Records the tone; with no device claimed, takes it from the queue.
    void tone_queued() override;
    bool confirm_continue_after_error(const ErrorReport& report) override;

private:
    void deliver_due_keys();

    RuntimePort* port_ = nullptr;
    LocalDateTime start_;
    std::int64_t now_ = 0;
    std::int64_t last_key_at_ = 0;
    std::int64_t idle_limit_ = 120 * microseconds_per_second;
    std::multimap<std::int64_t, KeyPress> script_;
    std::function<void(HeadlessMachine&)> on_wait_;
    std::function<void()> on_picture_finished_;
    std::vector<RecordedTone> tones_;
    std::vector<ErrorReport> error_reports_;
    bool error_answer_ = true;
    bool plays_tones_ = false;
    std::int64_t finished_pictures_ = 0;
};

}  // namespace platform
