// The runtime the game runs on: it owns the screen, the keyboard buffer and the
// tone queue, paces the game by the sound it has queued, raises error 5 for
// arguments it cannot take, and carries the program's restart and end. It
// meets the machine only through `Machine` (machine.h).
//
// Threads: the game thread calls the operations (each one a "step"); the
// window calls the key, pause and stop entries; the audio output calls the tone
// entries; the presenter copies the picture. What crosses threads is guarded by
// the runtime's mutex, the picture by a lock of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_buffer.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/tone_queue.h"
#include "random/tick_clock.h"

namespace platform {

inline constexpr int illegal_function_call = 5;
inline constexpr const char* illegal_function_call_message = "Illegal function call";

// Sound already queued beyond which play_tone and beep wait: 0.1 s.
inline constexpr std::int64_t tone_backlog_frames = sample_rate / 10;
inline constexpr double beep_frequency = 783.99;
inline constexpr double beep_seconds = 0.2;
inline constexpr std::int64_t beep_pause_microseconds = 250'000;
// The longest read_key gives up the processor when no key waits. A key that
// arrives meanwhile ends the rest at once, so the rest delays no key; 5 ms
// keeps a loop that only polls (the menu) at about 200 passes a second and
// under 1 % of a core, where 1 ms cost it about 3 % in wake-ups alone.
inline constexpr std::int64_t idle_key_poll_microseconds = 5'000;
// Steps after a read_key at which the game has acted on its answer (the
// menu's cursor is back on the screen), and the picture is whole.
inline constexpr std::int64_t poll_answer_steps = 2;

// Thrown on the game thread to leave every call of the game: the program ends
// (`ProgramEnded`) or starts again from its top (`ProgramRestarted`). Caught
// only by run_game. Not std::exceptions, so nothing else catches them by accident.
struct ProgramEnded {};
struct ProgramRestarted {};

// Timing probes, for the benchmark of the real program (bench/real_timing.cpp):
// the moments a player's key press and the picture pass through the runtime.
// Off unless a probe is set; each event then costs one call with the steady
// clock's microseconds.
enum class TimingEvent {
    tone_called,        // play_tone was called: in the race, a pass begins
    key_stored,         // a key press from the window went into the keyboard buffer
    key_read,           // read_key returned a key; the time is when it was called
    key_not_read,       // read_key found none; the time is when it was called
    picture_copied,     // the presenter took a copy; the time is when its pixels left the screen
    picture_presented,  // the presenter's latest copy is on view (after the buffer swap)
};

class TimingProbe {
public:
    // Called on the game thread, the window's thread and the presenter's;
    // must be safe from all of them and quick.
    virtual void record(TimingEvent event, std::int64_t microseconds) = 0;

protected:
    ~TimingProbe() = default;
};

// The picture as the presenter takes it: colour indexes of the current mode.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;
};

class Runtime {
public:
    // Starts in the start-up state: the text mode, empty queues, the random
    // generator at its start value, the tick clock read from the machine now.
    // The runtime becomes the current one (see current_runtime) until destroyed.
    explicit Runtime(Machine& machine);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Machine& machine() { return machine_; }

    // ---- Operations for the game thread. Each is one step: it first ends the
    // program if the window was closed, shows the error box if the previous
    // step left an error pending, and waits while the game is paused.
    void set_graphics_mode(int mode);
    void clear_screen();
    void set_pixel(double x, double y, int colour);
    void draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style);
    void capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store);
    void put_sprite(double x, double y, std::span<const std::uint16_t> store);
    void locate_text(int row, int column);  // column 0 keeps the current column
    void print_text(std::string_view text);
    // The oldest key press as text, or "" when none waits. With none waiting it
    // gives up the processor for at most idle_key_poll_microseconds first.
    std::string read_key();
    // Queues a tone, then waits while more than tone_backlog_frames of sound
    // are queued and not yet played.
    void play_tone(double frequency, double ticks);
    // Queues the 783.99 Hz, 0.2 s beep, waits as play_tone does, then 0.25 s more.
    void beep();
    // Keeps the picture as it is for `seconds`; keys pressed meanwhile stay queued.
    void hold(double seconds);
    std::string current_date_text();  // "MM-DD-YYYY"
    std::string current_time_text();  // "HH:MM:SS"
    // Back to the start-up state: text mode, default palette, random generator
    // at its start value. Keys, tones and the clock stay as they are.
    void restart_program();
    // Clears the bottom row, shows "Press any key to continue" there, discards
    // waiting keys, waits for a new press, then ends the program.
    [[noreturn]] void end_program();
    // Leaves every call of the game and runs the game's entry again (run_game).
    [[noreturn]] static void start_again();
    // Milliseconds since local midnight by the tick clock, for the random generator.
    std::int64_t milliseconds_since_midnight();

    // ---- Entries for the machine's threads.
    // A key press from the window: it answers a pause (and is then not stored),
    // or goes into the keyboard buffer (dropped when 15 wait).
    void key_pressed(KeyPress key);
    // The same, for a caller that already holds the runtime's lock (the headless machine).
    void key_pressed_locked(KeyPress key);
    void pause();          // the Pause key: the game stops at its next step until a key
    void request_stop();   // the window closed or Ctrl+Break: the game ends at its next step
    bool stop_requested() const { return stop_.load(); }
    // The audio output takes the next frames to play and reports what it played.
    std::size_t take_tone_frames(std::int16_t* out, std::size_t frames);
    void tone_frames_played(std::int64_t frames);
    // The presenter's copy of the picture; safe from any thread.
    void copy_picture(Picture& out) const;

    // ---- Timing probes (see TimingProbe). Set before the game thread starts;
    // null, the default, turns them off.
    void set_timing_probe(TimingProbe* probe) { probe_ = probe; }
    // Reports `event` as happening now, for the machine's own moments (the swap).
    void note_timing(TimingEvent event) {
        if (probe_ != nullptr) probe_->record(event, machine_.steady_microseconds());
    }

    // ---- Observation, for the game thread and the tests.
    const Screen& screen() const { return screen_; }
    int pending_error() const { return pending_error_; }
    std::int64_t step_count() const { return step_count_; }
    std::size_t waiting_keys();
    std::int64_t unplayed_tone_frames();

private:
    void begin_step();
    void publish_picture();
    void set_resting_in_poll(bool resting);
    void handle_attention();
    void raise_error(int code);
    // Waits on the machine until `deadline`; ends the program when the window
    // closed or the machine has nothing more to give.
    void wait_locked(std::unique_lock<std::mutex>& lock, std::int64_t deadline);
    void queue_tone(std::unique_lock<std::mutex>& lock, double frequency, double ticks);
    void wait_for_tone_room(std::unique_lock<std::mutex>& lock);
    void advance_silent_playback();

    Machine& machine_;
    mutable std::mutex mutex_;               // keys, tones, pause
    std::condition_variable wake_;
    mutable std::mutex screen_mutex_;        // the screen, against the presenter
    Screen screen_;
    KeyBuffer keys_;
    ToneQueue tones_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    int pending_error_ = 0;
    std::int64_t error_step_ = 0;
    std::int64_t step_count_ = 0;
    // The picture shown while read_key rests: taken poll_answer_steps after a
    // poll, once the game has acted on its answer. Guarded by screen_mutex_.
    Picture published_;
    std::int64_t published_step_ = 0;
    bool show_published_ = false;
    std::int64_t read_key_step_ = -1;           // game thread only
    bool waited_since_poll_ = false;            // game thread only: paced by sound or a hold
    bool only_polling_ = false;                 // game thread only: nothing but polls since the last poll
    std::int64_t previous_read_key_step_ = -1;  // guarded by screen_mutex_
    // Without an audio device the queue is played silently by the clock, from
    // this moment and played count on.
    std::int64_t silent_start_time_ = 0;
    std::int64_t silent_start_played_ = 0;
    bool silent_clock_running_ = false;  // false until the first look, and while a device plays
    rng::TickClock tick_clock_;
    TimingProbe* probe_ = nullptr;
    std::int64_t published_time_ = 0;  // when published_ was taken, for the probe; guarded by screen_mutex_
};

// The runtime the game's operations use (see operations.h).
Runtime& current_runtime();

// Runs the game's entry on the calling thread until the program ends: a
// restart runs it again from the top with nothing of the earlier calls left on
// the stack. Returns when the program has ended.
void run_game(Runtime& runtime, const std::function<void()>& entry);

}  // namespace platform
