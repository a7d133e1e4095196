// The desktop's audio output: the OpenAL stream (openal_stream.cpp) on the
// default device, serviced by a streaming thread of its own so the sound goes
// on whatever the window and the game are doing, and given up for the
// runtime's clock when the device goes away. The device is paused while there
// has long been nothing to play.
//
// Threads: open() and the destructor create and destroy the stream; in
// between only the streaming thread uses it.
#include "platform/desktop/desktop_audio.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/common/openal_stream.h"

namespace platform {
namespace {

// How often the streaming thread looks at the source while it plays: once a
// buffer, as often as a buffer can finish. While the source has nothing to
// play the thread sleeps until tones are queued.
constexpr auto stream_wake_interval = std::chrono::milliseconds(OpenalStream::buffer_milliseconds);

constexpr OpenalStream::FailureLines failure_lines{
    "cannot open the default audio device",
    "cannot create an audio context on the default audio device",
};

}  // namespace

struct DesktopAudioOutput::Stream {
    explicit Stream(PlayerMachine& m) : machine(m) {}

    PlayerMachine& machine;
    std::unique_ptr<OpenalStream> openal;

    std::thread thread;
    std::mutex stop_mutex;
    std::condition_variable stop_wake;
    bool stop = false;           // guarded by stop_mutex
    bool tones_waiting = false;  // guarded by stop_mutex: queued since the thread last looked

    bool stop_requested() {
        std::lock_guard guard(stop_mutex);
        return stop;
    }

    void run() {
        openal->attach();
        for (;;) {
            if (openal->device_lost()) {
                // The device went away: the runtime's clock takes over the pace.
                openal->drop_queued();
                machine.set_plays_tones(false);
                break;
            }
            const bool sounding = openal->service();
            std::unique_lock lock(stop_mutex);
            if (sounding) {
                if (stop_wake.wait_for(lock, stream_wake_interval, [this] { return stop; })) break;
            } else {
                const auto woken = [this] { return stop || tones_waiting; };
                if (!stop_wake.wait_for(lock, DesktopAudioOutput::idle_before_pause, woken)) {
                    lock.unlock();
                    const bool paused = openal->pause_device();
                    lock.lock();
                    stop_wake.wait(lock, woken);
                    if (paused) {
                        // Mixing again before the tones are queued: they
                        // start as soon as the device can play them.
                        lock.unlock();
                        openal->resume_device();
                        lock.lock();
                    }
                }
                if (stop) break;
            }
            tones_waiting = false;
        }
        if (stop_requested()) openal->drop_queued();
        openal->detach();
    }
};

DesktopAudioOutput::DesktopAudioOutput(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

std::unique_ptr<DesktopAudioOutput> DesktopAudioOutput::open(RuntimePort& runtime, PlayerMachine& machine, std::string& error) {
    auto stream = std::make_unique<Stream>(machine);
    stream->openal = OpenalStream::open(runtime, failure_lines, error);
    if (!stream->openal) return nullptr;

    Stream* s = stream.get();
    machine.set_tone_listener([s] {
        {
            std::lock_guard guard(s->stop_mutex);
            s->tones_waiting = true;
        }
        s->stop_wake.notify_all();
    });
    machine.set_plays_tones(true);
    s->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<DesktopAudioOutput>(new DesktopAudioOutput(std::move(stream)));
}

DesktopAudioOutput::~DesktopAudioOutput() {
    {
        std::lock_guard guard(stream_->stop_mutex);
        stream_->stop = true;
    }
    stream_->stop_wake.notify_all();
    if (stream_->thread.joinable()) stream_->thread.join();
    stream_->machine.set_tone_listener(nullptr);
    stream_->machine.set_plays_tones(false);
    stream_->openal.reset();
}

}  // namespace platform
