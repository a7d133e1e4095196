// The OpenAL stream both audio outputs play through. One source is fed short
// buffers taken from the runtime's tone queue. A buffer counts as played once
// the device has processed it; only then is it reported to the runtime, so
// the game waits on the sound itself and not on what was merely handed to the
// device.
//
// The device's extras are asked for by name where it offers them (OpenAL Soft
// on the desktop offers them; OpenAL over Web Audio offers none, and without
// them the stream is plain stereo on a process-wide context): a thread-local
// context, telling a lost device, pausing the device, no output limiter,
// direct channels and the 5.1 layout (see choose_buffer_layout).
#include "platform/common/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Played frames are reported a buffer at a time, so the game's waits for
// tone room end close to when the sound was played.
constexpr int milliseconds_per_second = 1000;
constexpr std::size_t buffer_frames =
    static_cast<std::size_t>(sample_rate) * OpenalStream::buffer_milliseconds / milliseconds_per_second;
// Buffers kept queued on the source: 0.1 s, as much as the game may run ahead
// of the sound, so a streaming thread or page held up for most of that still
// finds the source playing. It adds no delay of its own: the game waits on
// what was played, not on what was handed to the device.
constexpr int buffer_count = 10;
// The tones are one channel, played as direct channels so every output hears
// them exactly as synthesised. Direct channels only reach the speakers an
// output has, and a mono output has only the front centre; so, where the
// device takes the 5.1 layout, the tone goes to front left, front right and
// front centre: a mono output plays the centre, stereo and quad the left and
// right, the surround layouts all three, each at full level. Without that
// layout, stereo.
constexpr int surround_channels = 6;  // front left, front right, front centre, LFE, rear left, rear right
constexpr int front_channels_in_surround = 3;

using SetThreadContext = ALCboolean (*)(ALCcontext*);
using PauseDevice = void (*)(ALCdevice*);  // alcDevicePauseSOFT and alcDeviceResumeSOFT

// OpenAL Soft's file writer (a player may record the game with it) rewinds to
// its header when its device is paused, and what it writes after the resume
// lands over that header: such a device is never paused.
constexpr const char* file_writer_device_name = "Wave File Writer";

// The value of an extension's name, or nothing when the library does not know it.
std::optional<ALenum> al_enum(const char* name) {
    const ALenum value = alGetEnumValue(name);
    if (value == AL_NONE || value == AL_INVALID) return std::nullopt;
    return value;
}

std::optional<ALCenum> alc_enum(ALCdevice* device, const char* name) {
    const ALCenum value = alcGetEnumValue(device, name);
    if (value == ALC_INVALID) return std::nullopt;
    return value;
}

}  // namespace

struct OpenalStream::Parts {
    explicit Parts(RuntimePort& r) : runtime(r) {}

    RuntimePort& runtime;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    SetThreadContext set_thread_context = nullptr;  // null: the context is made current process-wide
    std::optional<ALCenum> connected_query;         // null: the device cannot tell it went away
    PauseDevice pause_device = nullptr;             // both null: the device is never paused
    PauseDevice resume_device = nullptr;
    ALenum buffer_format = AL_FORMAT_STEREO16;
    int buffer_channels = channel_count;
    ALuint source = 0;
    bool source_made = false;
    std::vector<ALuint> buffers;

    // Owned by the thread that services the stream.
    struct Queued {
        ALuint buffer;
        std::int64_t frames;
    };
    std::deque<Queued> in_source;  // in the order queued on the source
    std::vector<ALuint> free_buffers;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(buffer_frames * channel_count);
    std::vector<std::int16_t> played_samples;  // the 5.1 buffer, when the device takes that layout

    ~Parts() { release(); }

    void make_current(ALCcontext* c) {
        if (set_thread_context != nullptr)
            set_thread_context(c);
        else
            alcMakeContextCurrent(c);
    }

    // Creates the context, source and buffers on the opened device. Returns ""
    // or a one-line reason.
    std::string create(const char* no_context) {
        std::vector<ALCint> attributes{ALC_FREQUENCY, sample_rate};
        // A single source at full gain never clips: keep the device's limiter
        // from bending the tones' peaks.
        if (alcIsExtensionPresent(device, "ALC_SOFT_output_limiter") == ALC_TRUE) {
            if (const auto limiter = alc_enum(device, "ALC_OUTPUT_LIMITER_SOFT")) {
                attributes.push_back(*limiter);
                attributes.push_back(ALC_FALSE);
            }
        }
        attributes.push_back(0);
        context = alcCreateContext(device, attributes.data());
        if (context == nullptr) return no_context;
        if (alcIsExtensionPresent(device, "ALC_EXT_thread_local_context") == ALC_TRUE)
            set_thread_context = reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
        if (alcIsExtensionPresent(device, "ALC_EXT_disconnect") == ALC_TRUE)
            connected_query = alc_enum(device, "ALC_CONNECTED");
        choose_pausing();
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
        if (alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE) {
            if (const auto direct = al_enum("AL_DIRECT_CHANNELS_SOFT")) alSourcei(source, *direct, AL_TRUE);
        }
        alSourcef(source, AL_GAIN, 1.0f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        choose_buffer_layout();

        buffers.assign(buffer_count, 0);
        alGenBuffers(buffer_count, buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            buffers.clear();
            return "cannot create audio buffers";
        }
        free_buffers = buffers;
        return {};
    }

    // True for OpenAL Soft's file writer. The device's own name is the
    // enumerating extension's (the plain one names only the library there).
    bool writes_a_file() {
        if (alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT") != ALC_TRUE) return false;
        const auto all_devices = alc_enum(device, "ALC_ALL_DEVICES_SPECIFIER");
        if (!all_devices) return false;
        const char* name = alcGetString(device, *all_devices);
        return name != nullptr && std::string_view(name) == file_writer_device_name;
    }

    // Pausing where the device offers it and keeps its output whole across a
    // pause (see file_writer_device_name).
    void choose_pausing() {
        if (alcIsExtensionPresent(device, "ALC_SOFT_pause_device") != ALC_TRUE) return;
        if (writes_a_file()) return;
        auto* pause = reinterpret_cast<PauseDevice>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
        auto* resume = reinterpret_cast<PauseDevice>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
        if (pause == nullptr || resume == nullptr) return;
        pause_device = pause;
        resume_device = resume;
    }

    // The 5.1 layout where the device takes it (see surround_channels), else
    // the tone queue's own stereo.
    void choose_buffer_layout() {
        if (alIsExtensionPresent("AL_EXT_MCFORMATS") != AL_TRUE) return;
        const auto surround_format = al_enum("AL_FORMAT_51CHN16");
        if (!surround_format) return;
        buffer_format = *surround_format;
        buffer_channels = surround_channels;
        played_samples.assign(buffer_frames * surround_channels, 0);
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

    // Takes the `count` oldest buffers off the source (they must be processed)
    // and reports their frames as played.
    void reclaim(std::size_t count) {
        std::int64_t played = 0;
        for (std::size_t i = 0; i < count && !in_source.empty(); ++i) {
            ALuint unqueued = 0;  // the source hands back its oldest buffer
            alGetError();
            alSourceUnqueueBuffers(source, 1, &unqueued);
            // A failed unqueue leaves every buffer on the source: none goes
            // on the free list, or it would be queued twice. The next look
            // tries again.
            if (alGetError() != AL_NO_ERROR) break;
            const auto q = std::find_if(in_source.begin(), in_source.end(),
                                        [unqueued](const Queued& queued) { return queued.buffer == unqueued; });
            if (q == in_source.end()) break;  // not one of ours: nothing to report
            free_buffers.push_back(q->buffer);
            played += q->frames;
            in_source.erase(q);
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
};

OpenalStream::OpenalStream(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

OpenalStream::~OpenalStream() = default;

std::unique_ptr<OpenalStream> OpenalStream::open(RuntimePort& runtime, const FailureLines& lines, std::string& error) {
    auto parts = std::make_unique<Parts>(runtime);
    parts->device = alcOpenDevice(nullptr);
    if (parts->device == nullptr) {
        error = lines.no_device;
        return nullptr;
    }
    error = parts->create(lines.no_context);
    if (!error.empty()) return nullptr;  // the parts' destructor closes what was opened
    return std::unique_ptr<OpenalStream>(new OpenalStream(std::move(parts)));
}

void OpenalStream::attach() { parts_->make_current(parts_->context); }

void OpenalStream::detach() { parts_->make_current(nullptr); }

bool OpenalStream::service() {
    Parts& p = *parts_;
    ALint processed = 0;
    alGetSourcei(p.source, AL_BUFFERS_PROCESSED, &processed);
    p.reclaim(static_cast<std::size_t>(std::max(processed, 0)));

    const std::size_t earlier = p.in_source.size();
    p.fill();
    if (p.in_source.empty()) return false;  // nothing to play: silence until tones arrive

    ALint state = AL_STOPPED;
    alGetSourcei(p.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        // The source ran dry (or never started). It stopped after playing
        // every buffer queued before this look; starting it again would
        // replay them from the head of its queue, so take them off first.
        p.reclaim(earlier);
        alSourcePlay(p.source);
    }
    return true;
}

void OpenalStream::drop_queued() {
    alSourceStop(parts_->source);
    parts_->reclaim(parts_->in_source.size());
}

void OpenalStream::set_muted(bool muted) { alListenerf(AL_GAIN, muted ? 0.0F : 1.0F); }

bool OpenalStream::device_lost() {
    if (!parts_->connected_query) return false;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(parts_->device, *parts_->connected_query, 1, &connected);
    return connected == ALC_FALSE;
}

bool OpenalStream::pause_device() {
    if (parts_->pause_device == nullptr) return false;
    parts_->pause_device(parts_->device);
    return true;
}

void OpenalStream::resume_device() {
    if (parts_->resume_device != nullptr) parts_->resume_device(parts_->device);
}

}  // namespace platform
