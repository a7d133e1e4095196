// The page's audio output: plays the runtime's tone queue through OpenAL over
// Web Audio and reports the frames played, which is what paces the game. The
// browser runs Web Audio on the page's main thread, so the output is fed from
// there: the page's loop calls service() every few milliseconds. The sound
// goes through openal_stream.cpp; only web_audio.cpp looks at the browser's
// audio context under it, to resume it and ask whether it runs.
#pragma once

#include <memory>
#include <string>

#include "platform/common/openal_stream.h"
#include "platform/runtime/runtime_port.h"
#include "platform/web/web_machine.h"

namespace platform {

class WebAudioOutput {
public:
    // How often the page should call service(): once a buffer.
    static constexpr int service_interval_milliseconds = OpenalStream::buffer_milliseconds;

    // Opens Web Audio (an audio context at the tones' rate) with one source
    // and its buffers and calls machine.set_plays_tones(true). Returns nullptr
    // with one line in `error` when the browser has no Web Audio; the runtime
    // then plays the queue silently by the clock. Main thread only; must be
    // destroyed before `runtime`.
    static std::unique_ptr<WebAudioOutput> open(RuntimePort& runtime, WebMachine& machine, std::string& error);

    // Stops the sound, hands what the source still held back to the runtime
    // as played, calls machine.set_plays_tones(false) and closes the context.
    ~WebAudioOutput();
    WebAudioOutput(const WebAudioOutput&) = delete;
    WebAudioOutput& operator=(const WebAudioOutput&) = delete;

    // One look at the source: reports the buffers it finished, queues new
    // ones from the tone queue, and keeps it playing while it has sound;
    // tells the machine whether the browser lets the sound run.
    void service();

    // Silences the sound, or lets it sound again; the pace is unchanged.
    void set_muted(bool muted);
    // Asks the browser to run a context it holds suspended; call it from a
    // player's gesture (a tap, a key), which browsers require.
    void resume();
    // True while Web Audio's clock runs (the browser lets a page sound only
    // after a click or key press; a context it holds suspended plays nothing).
    bool running() const;

private:
    struct Stream;  // the OpenAL stream and the machine it paces
    explicit WebAudioOutput(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

}  // namespace platform
