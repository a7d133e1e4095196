// One OpenAL source on the default device, streaming the runtime's tone queue
// in short buffers and reporting each buffer's frames as played once the
// device has processed it. Both audio outputs play through it: the desktop's
// from a streaming thread of its own, the page's from its main thread's
// timer. Nothing outside openal_stream.cpp calls the audio library (the
// page's output asks the browser's audio context under it whether it runs,
// which OpenAL cannot say).
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/runtime_port.h"
#include "platform/runtime/tone_queue.h"

namespace platform {

class OpenalStream {
public:
    // One buffer's worth of sound: the stream wants a look about this often
    // while it plays, as often as a buffer can finish.
    static constexpr int buffer_milliseconds = 10;

    // What the player reads when the device or its context cannot be had, in
    // the output's own words.
    struct FailureLines {
        const char* no_device;
        const char* no_context;
    };

    // Opens the default device and makes on it a context at the tones' rate,
    // one source and its buffers, taking the device's extras where it offers
    // them (see openal_stream.cpp). Returns nullptr with one line in `error`
    // when any of that cannot be had; whatever was made is released again.
    // The context is current on no thread when it returns: the thread that
    // services the stream calls attach() first. Must be destroyed before
    // `runtime`.
    static std::unique_ptr<OpenalStream> open(RuntimePort& runtime, const FailureLines& lines, std::string& error);

    // Deletes the source and buffers and closes the device. Frames still
    // queued are not reported: call drop_queued() first. Call it once no
    // thread services the stream any more; it may be a different thread.
    ~OpenalStream();
    OpenalStream(const OpenalStream&) = delete;
    OpenalStream& operator=(const OpenalStream&) = delete;

    // Makes the stream's context current for the calling thread (for the
    // whole process where the device has no per-thread contexts), or makes
    // no context current. Every call below needs it current.
    void attach();
    void detach();

    // One look at the source: reports the buffers it finished as played,
    // queues new ones from the tone queue until the buffers or the tones run
    // out, and restarts a source that ran dry while it has sound. Returns
    // true while the source has sound to play.
    bool service();

    // Stops the source and hands the frames still on it back to the runtime
    // as played: they leave with the device and would never be reported.
    void drop_queued();

    // Silences the output, or lets it sound again. The source plays on and
    // reports as before, so the pace does not change.
    void set_muted(bool muted);
    // True once the device says it went away; false while it is there or when
    // it cannot tell.
    bool device_lost();

    // Stops the device mixing, for while the stream has nothing to play (a
    // device mixes silence at a cost otherwise), where the device can be
    // paused and resumed without harm; returns false, doing nothing, where it
    // cannot. resume_device() after a true pause_device() lets it mix again;
    // call it before the next service() that may have sound to queue.
    bool pause_device();
    void resume_device();

private:
    struct Parts;  // the device, context, source and buffers, in openal_stream.cpp
    explicit OpenalStream(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace platform
