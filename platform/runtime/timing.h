// The moments a benchmark times inside the real program: a key press and the
// picture on their way through the runtime, and the race's passes. A player's
// build has none of them: RACER_TIMED(...) compiles to nothing unless the
// file is built with RACER_TIMING defined, which only the benchmarks'
// programs do (bench/CMakeLists.txt), and they then define record_timing.
#pragma once

#ifdef RACER_TIMING

namespace platform {

enum class TimingEvent {
    tone_called,        // play_tone was called: in the race, a pass begins
    key_stored,         // a key press from the window went into the keyboard buffer
    key_read,           // read_key returned a key
    key_not_read,       // read_key found none
    picture_copied,     // the presenter took a copy of the picture
    picture_presented,  // the presenter's latest copy is on view (after the buffer swap)
};

// Reports `event` as happening now on the steady clock. Called on the game
// thread, the window's thread and the presenter's: safe from all of them and
// quick.
void record_timing(TimingEvent event);

}  // namespace platform

#define RACER_TIMED(...) __VA_ARGS__
#else
#define RACER_TIMED(...)
#endif
