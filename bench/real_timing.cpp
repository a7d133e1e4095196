// racer_timing: the game exactly as `racer` runs it (the same window, sound,
// runtime and game thread), with the runtime and the window built again with
// their timing moments on (platform/runtime/timing.h). Built only with the
// benchmarks; bench/real_program.py runs it in Xvfb and reads the events it
// wrote.
//
// Every event goes to standard error as one line, "timing <event> <us>", the
// microseconds read from the steady clock (CLOCK_MONOTONIC, the clock Python's
// time.monotonic reads). The lines are buffered and written out as the
// program ends, so writing them costs the game almost nothing while it runs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "game/game.h"
#include "platform/desktop/desktop_program.h"
#include "platform/runtime/timing.h"

namespace platform {
namespace {

constexpr std::size_t output_buffer_bytes = 4 << 20;

const char* event_name(TimingEvent event) {
    switch (event) {
        case TimingEvent::tone_called: return "tone_called";
        case TimingEvent::key_stored: return "key_stored";
        case TimingEvent::key_read: return "key_read";
        case TimingEvent::key_not_read: return "key_not_read";
        case TimingEvent::picture_copied: return "picture_copied";
        case TimingEvent::picture_presented: return "picture_presented";
    }
    return "unknown";
}

std::mutex output_mutex;  // keeps the lines of different threads whole and in order

}  // namespace

void record_timing(TimingEvent event) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::lock_guard guard(output_mutex);
    std::fprintf(stderr, "timing %s %lld\n", event_name(event), static_cast<long long>(microseconds));
}

}  // namespace platform

int main(int argc, char** argv) {
    static char buffer[platform::output_buffer_bytes];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    const int status = platform::run_desktop_program(argc, argv, racer_game);
    std::fflush(stderr);
    return status;
}
