// The runtime the game runs on: it owns the screen, the keyboard buffer and the
// tone queue, paces the game by the sound it has queued, raises error 5 for
// arguments it cannot take, and carries the program's restart and end. It
// meets the machine only through `Machine` (machine.h).
//
// Threads: the game thread calls the operations (each one a "step"); the
// side's input (a window, a page, the core's frames) calls the key, pause and
// stop entries; the audio output (in the core, its machine) calls the tone
// entries; the presenter copies the picture. What crosses threads is guarded
// by the runtime's mutex, the picture by a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/day_clock.h"
#include "platform/runtime/key_buffer.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/picture.h"
#include "platform/runtime/resting_picture.h"
#include "platform/runtime/runtime_port.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/sound_clock.h"
#include "platform/runtime/tone_queue.h"

namespace platform {


// The pace: read_key takes a key only once no more than 0.1 s of the sound
// queued is still to play, so a loop that queues a tone a pass runs at the
// tones' speed and reads its key as late as it can.
inline constexpr std::int64_t tone_backlog_frames = sample_rate / 10;
// A loop that queues tones and never reads a key is held by play_tone and
// beep once this much is unplayed: 2 s, far above any tone the pace lets
// through, so it never holds a loop that reads keys.
inline constexpr std::int64_t tone_safety_backlog_frames = 2 * sample_rate;
inline constexpr double beep_frequency = 783.99;
inline constexpr double beep_seconds = 0.2;
inline constexpr std::int64_t beep_pause_microseconds = 250'000;
// The longest read_key rests when no key waits in a loop that only polls and
// still changes its picture: a key ends the rest at once.
inline constexpr std::int64_t idle_key_poll_microseconds = 5'000;
// The longest read_key rests when no key waits in a loop that only polls and
// whose picture stands still: nothing on the screen can change until a key
// comes, so the game thread sleeps; the bound only keeps a loop that watches
// the clock going.
inline constexpr std::int64_t still_key_poll_microseconds = 1'000'000;

// Thrown on the game thread to leave every call of the game: the program ends
// (`ProgramEnded`) or starts again from its top (`ProgramRestarted`). Caught
// only by run_game. Not std::exceptions, so nothing else catches them by accident.
struct ProgramEnded {};
struct ProgramRestarted {};

// What the runtime carries over a restart of the program: a restarted
// program is this and the game run from its top. The screen, the error and
// the steps' bookkeeping start afresh.
struct CarriedOver {
    std::vector<KeyPress> keys;  // waiting, oldest first (at most key_buffer_capacity)
    SoundClock::State sound;
    DayClock day_clock;
    std::int64_t step_count = 0;  // the steps so far, which the error box counts on from
    bool paused = false;
};

class Runtime : public RuntimePort {
public:
    // Starts in the start-up state: the text mode, empty queues, the time of
    // day read from the machine now.
    // The runtime becomes the current one (see current_runtime) until destroyed.
    explicit Runtime(Machine& machine);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // ---- Operations for the game thread. Each is one step: it first ends the
    // program if the window was closed, shows the error box if the previous
    // step left an error pending, and waits while the game is paused.
    void set_graphics_mode(int mode);
    void clear_screen();
    void set_pixel(double x, double y, int colour);
    void draw_line(double x1, double y1, double x2, double y2, int colour, LineStyle style);
    void capture_sprite(double x1, double y1, double x2, double y2, std::span<std::uint16_t> store);
    void put_sprite(double x, double y, std::span<const std::uint16_t> store);
    // Moves the text cursor; without a column it keeps the current one.
    void locate_text(int row, std::optional<int> column = std::nullopt);
    void print_text(std::string_view text);
    // Waits while more than tone_backlog_frames of sound are unplayed (the
    // pace), then returns the oldest key press as text, or "" when none waits.
    // With none waiting, a loop that only polls rests first (see
    // follow_answer) until a key comes or the rest's bound passes.
    std::string read_key();
    // Queues a tone and returns; waits only while more than
    // tone_safety_backlog_frames are unplayed.
    void play_tone(double frequency, double ticks);
    // Queues the 783.99 Hz, 0.2 s beep as play_tone does, then pauses 0.25 s.
    void beep();
    // Keeps the picture as it is for `seconds`; keys pressed meanwhile stay queued.
    void hold_picture(double seconds);
    std::string current_date_text();  // "MM-DD-YYYY"
    std::string current_time_text();  // "HH:MM:SS"
    // Back to the start-up state: text mode, default palette, and the game's
    // own reset (see set_restart_hook). Keys, tones and
    // the clock stay as they are; a picture kept from before is forgotten.
    void restart_program();
    // Installs the game's reset of its own records (GameEntry::reset), which
    // restart_program calls; handed over before the game's first step. Null:
    // nothing.
    void set_restart_hook(void (*hook)()) { restart_hook_ = hook; }
    // Clears the bottom row, shows "Press any key to continue" there, discards
    // waiting keys, waits for a new press, then ends the program.
    [[noreturn]] void end_program();
    // Leaves every call of the game and runs the game's entry again (run_game).
    [[noreturn]] static void start_again();
    // What a restart now would carry over; the game thread's, between steps
    // (at a restart, as the machine hears of it: Machine::program_restarted).
    CarriedOver carried_over() const;
    // Takes over what an earlier program's restart carried, as if this
    // runtime had just restarted from it; before the game's first step.
    void carry_over(const CarriedOver& carried);
    // Milliseconds since local midnight, 0 to 86,399,999: the local time of
    // day at start plus the steady time since (see DayClock).
    std::int64_t milliseconds_since_midnight();

    // ---- Entries for the machine's threads (see RuntimePort).
    void key_pressed(KeyPress key) override;
    void pause() override;
    void resume() override;
    bool paused() const override { return paused_.load(); }
    void request_stop() override;
    std::size_t take_tone_frames(std::int16_t* out, std::size_t frames) override;
    void tone_frames_played(std::int64_t frames) override;
    void copy_picture(Picture& out) const override;

private:
    // The tests and the benchmarks read the screen, the pending error, the
    // steps, the waiting keys and the unplayed sound through it
    // (tests/support/runtime_inspector.h); nothing else needs them.
    friend struct RuntimeInspector;

    // ---- Steps, error 5, restart and end (runtime.cpp); the drawing steps'
    // end (runtime_drawing.cpp); the waits (runtime_waits.cpp) and the
    // tones (runtime_tones.cpp).
    void begin_step();
    void end_drawing_step();
    void handle_attention();
    void raise_error(int code);
    // Waits on the machine until `deadline`, with `lock` let go meanwhile;
    // ends the program when the window closed or the machine stopped it.
    // May return early: the caller looks again.
    void wait_locked(std::unique_lock<std::mutex>& lock, std::int64_t deadline);
    // Appends a tone to the sound clock and tells the machine, with `lock`
    // let go meanwhile.
    void queue_tone(std::unique_lock<std::mutex>& lock, double frequency, double ticks);
    // Waits until no more than `backlog` frames of the sound are unplayed.
    void wait_while_unplayed_over(std::unique_lock<std::mutex>& lock, std::int64_t backlog);
    // A loop that only polls rests for a key (see RestingPicture).
    void rest_in_poll(std::unique_lock<std::mutex>& lock);

    Machine& machine_;
    mutable std::mutex mutex_;  // keys, the sound clock, pause
    // Counts the wake-ups the machine was given (a key, sound played, the
    // stop); guarded by mutex_. A wait that let go of the lock to tell the
    // presenter looks whether one came meanwhile.
    std::uint64_t wakes_ = 0;
    mutable std::mutex screen_mutex_;  // the screen and the resting picture, against the presenter
    Screen screen_;
    RestingPicture resting_;  // guarded by screen_mutex_
    KeyBuffer keys_;
    SoundClock sound_;  // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    int pending_error_ = 0;
    std::int64_t error_step_ = 0;
    std::int64_t step_count_ = 0;
    // Game thread only: what the steps since the last poll have done.
    bool waited_since_poll_ = false;  // paced by sound or a hold: not a loop that only polls
    bool only_polling_ = false;       // nothing but polls and drawing since the previous poll
    // Game thread only: the count of drawing steps, and that count when the
    // presenter was last told of a finished picture.
    std::int64_t drawing_steps_ = 0;
    std::int64_t told_drawing_steps_ = -1;
    DayClock day_clock_;
    void (*restart_hook_)() = nullptr;
};

// The runtime the game's operations use (see operations.h).
Runtime& current_runtime();

// Runs the game's entry on the calling thread until the program ends: a
// restart runs it again from the top with nothing of the earlier calls left on
// the stack. Returns when the program has ended.
void run_game(Runtime& runtime, const std::function<void()>& entry);

}  // namespace platform
