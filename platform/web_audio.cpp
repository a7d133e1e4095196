// The audio output over Emscripten's OpenAL, which schedules each queued
// buffer on Web Audio. A buffer counts as played once Web Audio has played it
// (OpenAL reports it processed by the audio context's clock); only then is it
// reported to the runtime, so the game waits on the sound itself.
#include "platform/web_audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform {
namespace {

// One buffer holds 10 ms, reported as played in steps that small.
constexpr int buffer_milliseconds = 10;
constexpr std::size_t buffer_frames = sample_rate * buffer_milliseconds / 1000;
// Buffers kept queued: 0.1 s, as much as the game may run ahead of the sound,
// so a main thread held up by the page for most of that still finds sound to play.
constexpr int buffer_count = 10;
constexpr ALsizei bytes_per_frame = channel_count * static_cast<ALsizei>(sizeof(std::int16_t));

}  // namespace

struct WebAudioOutput::Stream {
    Stream(Runtime& r, WebMachine& m) : runtime(r), machine(m) {}

    Runtime& runtime;
    WebMachine& machine;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    bool source_made = false;
    std::vector<ALuint> buffers;

    struct Queued {
        ALuint buffer;
        std::int64_t frames;
    };
    std::deque<Queued> in_source;  // in the order queued on the source
    std::vector<ALuint> free_buffers;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(buffer_frames * channel_count);

    ~Stream() { release(); }

    std::string create() {
        const ALCint attributes[] = {ALC_FREQUENCY, sample_rate, 0};
        context = alcCreateContext(device, attributes);
        if (context == nullptr) return "cannot create a Web Audio context";
        alcMakeContextCurrent(context);
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return "cannot create an audio source";
        source_made = true;
        alSourcef(source, AL_GAIN, 1.0f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        buffers.assign(buffer_count, 0);
        alGenBuffers(buffer_count, buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            buffers.clear();
            return "cannot create audio buffers";
        }
        free_buffers = buffers;
        return {};
    }

    void release() {
        if (context != nullptr) {
            if (source_made) {
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
                alDeleteSources(1, &source);
            }
            if (!buffers.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device != nullptr) {
            alcCloseDevice(device);
            device = nullptr;
        }
    }

    // Takes the `count` oldest buffers off the source and reports their frames as played.
    void reclaim(std::size_t count) {
        std::int64_t played = 0;
        for (std::size_t i = 0; i < count && !in_source.empty(); ++i) {
            const Queued q = in_source.front();
            in_source.pop_front();
            ALuint unqueued = 0;
            alSourceUnqueueBuffers(source, 1, &unqueued);
            free_buffers.push_back(q.buffer);
            played += q.frames;
        }
        if (played > 0) runtime.tone_frames_played(played);
    }

    void fill() {
        while (!free_buffers.empty()) {
            const std::size_t frames = runtime.take_tone_frames(samples.data(), buffer_frames);
            if (frames == 0) return;
            const ALuint buffer = free_buffers.back();
            free_buffers.pop_back();
            alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), static_cast<ALsizei>(frames) * bytes_per_frame,
                         sample_rate);
            alSourceQueueBuffers(source, 1, &buffer);
            in_source.push_back({buffer, static_cast<std::int64_t>(frames)});
        }
    }
};

WebAudioOutput::WebAudioOutput(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

std::unique_ptr<WebAudioOutput> WebAudioOutput::open(Runtime& runtime, WebMachine& machine, std::string& error) {
    auto stream = std::make_unique<Stream>(runtime, machine);
    stream->device = alcOpenDevice(nullptr);
    if (stream->device == nullptr) {
        error = "this browser offers no Web Audio";
        return nullptr;
    }
    error = stream->create();
    if (!error.empty()) return nullptr;
    machine.set_plays_tones(true);
    return std::unique_ptr<WebAudioOutput>(new WebAudioOutput(std::move(stream)));
}

WebAudioOutput::~WebAudioOutput() {
    Stream& s = *stream_;
    alSourceStop(s.source);
    s.reclaim(s.in_source.size());
    s.machine.set_plays_tones(false);
    s.release();
}

void WebAudioOutput::service() {
    Stream& s = *stream_;
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    s.reclaim(static_cast<std::size_t>(std::max(processed, 0)));

    const std::size_t earlier = s.in_source.size();
    s.fill();
    if (s.in_source.empty()) return;  // nothing to play: silence until tones arrive

    ALint state = AL_STOPPED;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        // The source ran dry (or never started) after playing every buffer
        // queued before this look; take those off before starting it again.
        s.reclaim(earlier);
        alSourcePlay(s.source);
    }
}

bool WebAudioOutput::running() const {
    // OpenAL's context over Web Audio keeps the browser's audio context; ask it.
    return EM_ASM_INT({ return AL.currentCtx && AL.currentCtx.audioCtx.state === 'running' ? 1 : 0; }) != 0;
}

}  // namespace platform
