// The page's audio output: the OpenAL stream (openal_stream.cpp) over
// Emscripten's OpenAL, which schedules each queued buffer on Web Audio and
// reports it processed by the audio context's clock. The page's main thread
// keeps the stream's context current and services it from its timer. This
// file alone reaches past OpenAL to the browser's audio context under it
// (Emscripten's AL.currentCtx), for what OpenAL cannot say: whether the
// browser lets it run, and the request to run.
#include "platform/web/web_audio.h"

#include <emscripten/emscripten.h>

#include "platform/common/openal_stream.h"

namespace platform {
namespace {

constexpr OpenalStream::FailureLines failure_lines{
    "this browser offers no Web Audio",
    "cannot create a Web Audio context",
};

}  // namespace

struct WebAudioOutput::Stream {
    WebMachine& machine;
    std::unique_ptr<OpenalStream> openal;
};

WebAudioOutput::WebAudioOutput(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

std::unique_ptr<WebAudioOutput> WebAudioOutput::open(RuntimePort& runtime, WebMachine& machine, std::string& error) {
    auto openal = OpenalStream::open(runtime, failure_lines, error);
    if (!openal) return nullptr;
    openal->attach();
    machine.set_plays_tones(true);
    return std::unique_ptr<WebAudioOutput>(new WebAudioOutput(std::make_unique<Stream>(Stream{machine, std::move(openal)})));
}

WebAudioOutput::~WebAudioOutput() {
    stream_->openal->drop_queued();
    stream_->machine.set_plays_tones(false);
    stream_->openal.reset();
}

// A context the browser holds back plays nothing and reports nothing: the
// game is told there is no device meanwhile, so the runtime's silent clock
// paces it at once and evenly, rather than a stalled device's count.
void WebAudioOutput::service() {
    stream_->machine.set_plays_tones(running());
    stream_->openal->service();
}

void WebAudioOutput::set_muted(bool muted) { stream_->openal->set_muted(muted); }

// A context held back is 'suspended' (no gesture yet) or, on some engines,
// 'interrupted' (a call, another app's sound); both are asked to run.
void WebAudioOutput::resume() {
    EM_ASM({
        const context = AL.currentCtx && AL.currentCtx.audioCtx;
        if (context && context.state !== 'running' && context.state !== 'closed') context.resume().catch(() => {});
    });
}

bool WebAudioOutput::running() const {
    // OpenAL's context over Web Audio keeps the browser's audio context; ask it.
    return EM_ASM_INT({ return AL.currentCtx && AL.currentCtx.audioCtx.state === 'running' ? 1 : 0; }) != 0;
}

}  // namespace platform
