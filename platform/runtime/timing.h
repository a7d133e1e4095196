// Timing probes, for the benchmarks of the real program: the moments a
// player's key press and the picture pass through the runtime. Off unless a
// probe is set; each event then costs one call with the steady clock's
// microseconds.
#pragma once

#include <cstdint>

namespace platform {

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

}  // namespace platform
