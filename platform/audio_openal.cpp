// The audio output over OpenAL Soft. One source on the default device is fed
// short buffers taken from the runtime's tone queue by a streaming thread of
// its own. A buffer counts as played once the device has processed
// it; only then is it reported to the runtime, so the game waits on the sound
// itself and not on what was merely handed to the device.
//
// Threads: open() and the destructor create and destroy the device, context,
// source and buffers; in between only the streaming thread makes AL calls.
#include "platform/audio_openal.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// One buffer holds 10 ms: played frames are reported in steps that small, so
// the game's waits for tone room end close to when the sound was played.
constexpr int buffer_milliseconds = 10;
constexpr std::size_t buffer_frames = sample_rate * buffer_milliseconds / 1000;
// Buffers kept queued on the source: 0.1 s, as much as the game may run ahead
// of the sound, so a streaming thread held up by a busy machine for most of
// that still finds the source playing. It adds no delay of its own: the game
// waits on what was played, not on what was handed to the device.
constexpr int buffer_count = 10;
// How often the streaming thread looks at the source: twice within a buffer,
// so the game's waits end close to the sound, and no oftener, since every
// wake-up costs the processor.
constexpr auto stream_wake_interval = std::chrono::milliseconds(5);
// The tones are one channel, played as direct channels so every output hears
// them exactly as synthesised. Direct channels only reach the speakers an
// output has, and a mono output has only the front centre; so, where the
// device takes the 5.1 layout, the tone goes to front left, front right and
// front centre: a mono output plays the centre, stereo and quad the left and
// right, the surround layouts all three, each at full level. Without that
// layout, stereo.
constexpr int surround_channels = 6;  // front left, front right, front centre, LFE, rear left, rear right
constexpr int front_channels_in_surround = 3;

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

}  // namespace

struct AudioOutput::Stream {
    Stream(Runtime& r, RealMachine& m) : runtime(r), machine(m) {}

    Runtime& runtime;
    RealMachine& machine;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    SetThreadContext set_thread_context = nullptr;  // null: the context is made current process-wide
    bool can_tell_disconnect = false;
    ALenum buffer_format = AL_FORMAT_STEREO16;
    int buffer_channels = channel_count;
    ALuint source = 0;
    bool source_made = false;
    std::vector<ALuint> buffers;

    std::thread thread;
    std::mutex stop_mutex;
    std::condition_variable stop_wake;
    bool stop = false;  // guarded by stop_mutex

    // Owned by the streaming thread while it runs.
    struct Queued {
        ALuint buffer;
        std::int64_t frames;
    };
    std::deque<Queued> in_source;  // in the order queued on the source
    std::vector<ALuint> free_buffers;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(buffer_frames * channel_count);
    std::vector<std::int16_t> played_samples;  // the 5.1 buffer, when the device takes that layout

    ~Stream() { release(); }

    void make_current(ALCcontext* c) {
        if (set_thread_context != nullptr)
            set_thread_context(c);
        else
            alcMakeContextCurrent(c);
    }

    // Creates the context, source and buffers on the opened device. Returns ""
    // or a one-line reason.
    std::string create() {
        std::vector<ALCint> attributes{ALC_FREQUENCY, sample_rate};
        // A single source at full gain never clips: keep the device's limiter
        // from bending the tones' peaks.
        if (alcIsExtensionPresent(device, "ALC_SOFT_output_limiter") == ALC_TRUE) {
            attributes.push_back(ALC_OUTPUT_LIMITER_SOFT);
            attributes.push_back(ALC_FALSE);
        }
        attributes.push_back(0);
        context = alcCreateContext(device, attributes.data());
        if (context == nullptr) return "cannot create an audio context on the default audio device";
        if (alcIsExtensionPresent(device, "ALC_EXT_thread_local_context") == ALC_TRUE)
            set_thread_context = reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
        can_tell_disconnect = alcIsExtensionPresent(device, "ALC_EXT_disconnect") == ALC_TRUE;
        make_current(context);
        std::string error = create_source();
        make_current(nullptr);
        return error;
    }

    std::string create_source() {
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return "cannot create an audio source";
        source_made = true;
        // The tones go to the speakers exactly as synthesised, left to left and right to right.
        if (alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcef(source, AL_GAIN, 1.0f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);

        const ALenum surround_format = alGetEnumValue("AL_FORMAT_51CHN16");
        if (alIsExtensionPresent("AL_EXT_MCFORMATS") == AL_TRUE && surround_format != 0 && surround_format != -1) {
            buffer_format = surround_format;
            buffer_channels = surround_channels;
            played_samples.assign(buffer_frames * surround_channels, 0);
        }

        buffers.assign(buffer_count, 0);
        alGenBuffers(buffer_count, buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            buffers.clear();
            return "cannot create audio buffers";
        }
        free_buffers = buffers;
        return {};
    }

    // Deletes what create() made and closes the device; safe on a partly made stream.
    void release() {
        if (context != nullptr) {
            make_current(context);
            if (source_made) {
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
                alDeleteSources(1, &source);
            }
            if (!buffers.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
            make_current(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device != nullptr) {
            alcCloseDevice(device);
            device = nullptr;
        }
    }

    bool stop_requested() {
        std::lock_guard guard(stop_mutex);
        return stop;
    }

    bool device_lost() {
        if (!can_tell_disconnect) return false;
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
        return connected == ALC_FALSE;
    }

    // Takes the `count` oldest buffers off the source (they must be processed)
    // and reports their frames as played.
    void reclaim(std::size_t count) {
        std::int64_t played = 0;
        for (std::size_t i = 0; i < count && !in_source.empty(); ++i) {
            const Queued q = in_source.front();
            in_source.pop_front();
            ALuint unqueued = 0;  // the source hands back its oldest buffer: q.buffer
            alSourceUnqueueBuffers(source, 1, &unqueued);
            free_buffers.push_back(q.buffer);
            played += q.frames;
        }
        if (played > 0) runtime.tone_frames_played(played);
    }

    // Fills free buffers from the tone queue and queues them on the source,
    // until the buffers or the tones run out.
    void fill() {
        while (!free_buffers.empty()) {
            const std::size_t frames = runtime.take_tone_frames(samples.data(), buffer_frames);
            if (frames == 0) return;
            const ALuint buffer = free_buffers.back();
            free_buffers.pop_back();
            const std::int16_t* data = samples.data();
            if (buffer_channels == surround_channels) {
                // The queue's frames carry the tone twice, once per side.
                for (std::size_t f = 0; f < frames; ++f)
                    for (int c = 0; c < front_channels_in_surround; ++c)
                        played_samples[f * surround_channels + static_cast<std::size_t>(c)] = samples[f * channel_count];
                data = played_samples.data();
            }
            const auto bytes = static_cast<ALsizei>(frames * static_cast<std::size_t>(buffer_channels) * sizeof(std::int16_t));
            alBufferData(buffer, buffer_format, data, bytes, sample_rate);
            alSourceQueueBuffers(source, 1, &buffer);
            in_source.push_back({buffer, static_cast<std::int64_t>(frames)});
        }
    }

    // One look at the source: report what it finished, top it up, and keep it
    // playing while it has sound.
    void service() {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        reclaim(static_cast<std::size_t>(std::max(processed, 0)));

        const std::size_t earlier = in_source.size();
        fill();
        if (in_source.empty()) return;  // nothing to play: silence until tones arrive

        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            // The source ran dry (or never started). It stopped after playing
            // every buffer queued before this look; starting it again would
            // replay them from the head of its queue, so take them off first.
            reclaim(earlier);
            alSourcePlay(source);
        }
    }

    // Hands the frames still on the source back to the runtime as played: they
    // leave with the device and will never be reported otherwise.
    void drop_queued() {
        alSourceStop(source);
        reclaim(in_source.size());
    }

    void run() {
        make_current(context);
        for (;;) {
            if (device_lost()) {
                // The device went away: the runtime's clock takes over the pace.
                drop_queued();
                machine.set_plays_tones(false);
                break;
            }
            service();
            std::unique_lock lock(stop_mutex);
            if (stop_wake.wait_for(lock, stream_wake_interval, [this] { return stop; })) break;
        }
        if (stop_requested()) drop_queued();
        make_current(nullptr);
    }
};

AudioOutput::AudioOutput(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

std::unique_ptr<AudioOutput> AudioOutput::open(Runtime& runtime, RealMachine& machine, std::string& error) {
    auto stream = std::make_unique<Stream>(runtime, machine);
    stream->device = alcOpenDevice(nullptr);
    if (stream->device == nullptr) {
        error = "cannot open the default audio device";
        return nullptr;
    }
    error = stream->create();
    if (!error.empty()) return nullptr;  // the stream's destructor closes what was opened

    Stream* s = stream.get();
    machine.set_plays_tones(true);
    s->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(stream)));
}

AudioOutput::~AudioOutput() {
    {
        std::lock_guard guard(stream_->stop_mutex);
        stream_->stop = true;
    }
    stream_->stop_wake.notify_all();
    if (stream_->thread.joinable()) stream_->thread.join();
    stream_->machine.set_plays_tones(false);
    stream_->release();
}

}  // namespace platform
