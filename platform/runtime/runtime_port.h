// What a machine side may ask of the runtime, and nothing more: key presses
// in, pause and stop, tone frames out and reported played, and the finished
// picture. The front end, the windows, the audio outputs and the machines
// that deliver by themselves (the core's, the headless one) hold a
// RuntimePort, not the runtime with its game operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/key_press.h"
#include "platform/runtime/picture.h"

namespace platform {

class RuntimePort {
public:
    // A key press: it answers a pause (and is then not stored), or goes into
    // the keyboard buffer (dropped when 15 wait). Any thread.
    virtual void key_pressed(KeyPress key) = 0;
    // The game stops at its next step until the next key, which is not stored.
    virtual void pause() = 0;
    // Ends a pause as a key would, storing nothing (a tap on the page, a
    // button that is not a key); nothing when the game is not paused.
    virtual void resume() = 0;
    // True from a pause until the key or resume that ends it.
    virtual bool paused() const = 0;
    // The window closed or Ctrl+Break: the game ends at its next step; every
    // wait of the game thread is woken.
    virtual void request_stop() = 0;
    // The audio output takes up to `frames` frames of the tone queue into
    // `out` (null: taken silently) and returns how many it took; later it
    // reports those the device has played. Any thread.
    virtual std::size_t take_tone_frames(std::int16_t* out, std::size_t frames) = 0;
    virtual void tone_frames_played(std::int64_t frames) = 0;
    // The presenter's copy of the picture to show now; safe from any thread.
    virtual void copy_picture(Picture& out) const = 0;

protected:
    ~RuntimePort() = default;
};

}  // namespace platform
