// The desktop's audio output: plays the runtime's tone queue on the default audio
// device and reports the frames it has played, which is what paces the game.
// Nothing outside openal_stream.cpp sees the audio library behind it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/common/player_machine.h"
#include "platform/runtime/runtime_port.h"

namespace platform {

class DesktopAudioOutput {
public:
    // With nothing to play for this long the output pauses its device until
    // a tone is queued, so a menu waiting for a key mixes no silence; a game
    // that makes sound now and then (a race's passes, a beep and its pause, a
    // new race after the menu's key) keeps it running, so none of those tones
    // waits on a resume. A device whose output a pause would break (OpenAL
    // Soft's file writer) is never paused.
    static constexpr std::chrono::milliseconds idle_before_pause{1000};

    // Opens the default audio device and streams the runtime's tone queue from
    // a thread of its own; on success calls machine.set_plays_tones(true), so
    // from then on the game is paced by what the device has played. Returns
    // nullptr and sets `error` to one line when no device or context can be
    // had; the runtime then keeps playing the queue silently by the clock.
    // The output must be destroyed before `runtime`.
    static std::unique_ptr<DesktopAudioOutput> open(RuntimePort& runtime, PlayerMachine& machine, std::string& error);

    // Stops streaming (machine.set_plays_tones(false)), hands whatever the
    // device still held back to the runtime as played, and closes the device.
    // Returns within a few milliseconds; tones still queued are then played
    // silently by the runtime's clock.
    ~DesktopAudioOutput();

    DesktopAudioOutput(const DesktopAudioOutput&) = delete;
    DesktopAudioOutput& operator=(const DesktopAudioOutput&) = delete;

private:
    struct Stream;  // the OpenAL stream and the thread that services it
    explicit DesktopAudioOutput(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

}  // namespace platform
