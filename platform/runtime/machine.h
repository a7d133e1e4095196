// The seam between the runtime and the machine it runs on: the clock, key
// presses coming in, tones going out, the picture going out and the program's
// end. The players' sides (the desktop and the page through PlayerMachine,
// the libretro core) and the headless side used by the tests each implement
// `Machine`; everything above it (screen, text, sprites, queues, the game)
// is the same code on every side.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/key_press.h"
#include "platform/runtime/local_date.h"

namespace platform {

class RuntimePort;

// The one error an operation can leave pending: an argument it cannot take.
inline constexpr int illegal_function_call = 5;
inline constexpr const char* illegal_function_call_message = "Illegal function call";

// The error box the runtime shows after a step that left an error pending.
struct ErrorReport {
    int code = 0;                 // 5 for "Illegal function call"
    std::string title;            // "Unhandled Error #5"
    std::string text;             // "Line: N (in main module)\nIllegal function call\nContinue?"
};

inline constexpr std::int64_t microseconds_per_second = 1'000'000;

// The process's exit status: after the program's end (the end prompt's key, a
// closed window, Ctrl+Break), and when no window can be opened or the window
// system fails under it.
inline constexpr int exit_status_ended = 0;
inline constexpr int exit_status_window_failure = 1;
inline constexpr std::int64_t wait_forever = INT64_MAX;

class Machine {
public:
    virtual ~Machine() = default;

    // The local date and time now.
    virtual LocalDateTime local_now() = 0;

    // A steady count of microseconds that never goes back; its zero is
    // arbitrary. Called with the runtime's lock held (every look at the
    // sound clock asks it): it reads a clock, takes no lock and calls nothing.
    virtual std::int64_t steady_microseconds() = 0;

    // The runtime hands over its port when it is made on this machine, and
    // null when it goes: what the machine delivers by itself (scripted keys,
    // RetroArch's frames) goes in through it, as a window's keys do.
    virtual void connect(RuntimePort* port) { (void)port; }

    // Holds the game until the steady clock reaches `deadline` or wake() is
    // called: its thread blocks, or the page's game sleeps, or the core's
    // fiber gives the frame back. Called without any lock of the runtime's held; the
    // caller looked at what it waits for just before and looks again after,
    // so the wait may return early. A wake() that came after that look but
    // before this wait makes it return at once: it is latched, never lost.
    // A machine that knows nothing can ever wake the wait again ends the
    // program through its port (request_stop) and returns.
    virtual void wait(std::int64_t deadline) = 0;

    // Something the game may wait for has happened (a key, a pause or its
    // end, sound played, the stop): ends the game thread's wait, or the next
    // one when it is not waiting. Any thread; the runtime calls it with none
    // of its locks held.
    virtual void wake() = 0;

    // True when an audio device plays the tone queue and reports what it has
    // played; false when the runtime must let a silent playback clock consume
    // the queue at the real-time rate. Called with the runtime's lock held
    // (it is asked at every look at the sound clock): it only reads a flag,
    // takes no lock and calls nothing.
    virtual bool plays_tones() = 0;

    // Told of every tone appended to the queue, in call order, on the game
    // thread without the runtime's lock held: an audio output that rests
    // while it has nothing to play starts again. What the tone sounds like
    // is in the queue (RuntimePort::take_tone_frames).
    virtual void tone_queued() {}

    // Told on the game thread when the game begins to wait and leaves a
    // finished picture (a race pass drawn and waiting for its pace, a menu
    // resting for a key, a hold, a pause): the presenter may take it now with
    // Runtime::copy_picture instead of looking for it later. Told only when
    // something was drawn since the last time, without the runtime's lock held.
    // Must return at once.
    virtual void picture_finished() {}

    // Told on the game thread when the program restarts, once the runtime
    // is back in its start-up state and the game's records are reset,
    // without the runtime's lock held: what the runtime carries over
    // (Runtime::carried_over) is now all there is of the program, and the
    // game runs next from its top. The libretro core's states begin here.
    virtual void program_restarted() {}

    // Shows the error box and blocks the game thread until it is answered: true
    // for Yes (go on), false for No (end the program).
    virtual bool confirm_continue_after_error(const ErrorReport& report) = 0;
};

}  // namespace platform
