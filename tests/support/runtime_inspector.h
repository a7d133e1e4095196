// What the tests and the benchmarks read of a runtime that neither the game
// nor any machine needs: the screen with its cursor and mode, the error left
// pending, the step count, the keys waiting and the sound not yet played.
// The runtime lets this one class in; its own face stays the game's
// operations and the machine's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/runtime/runtime.h"

namespace platform {

struct RuntimeInspector {
    // Game thread, or while it waits.
    static const Screen& screen(const Runtime& runtime) { return runtime.screen_; }
    static int pending_error(const Runtime& runtime) { return runtime.pending_error_; }
    static std::int64_t step_count(const Runtime& runtime) { return runtime.step_count_; }
    // Any thread.
    static std::size_t waiting_keys(Runtime& runtime) {
        std::lock_guard guard(runtime.mutex_);
        return runtime.keys_.size();
    }
    static std::int64_t unplayed_tone_frames(Runtime& runtime) {
        std::lock_guard guard(runtime.mutex_);
        return runtime.sound_.unplayed();
    }
};

inline const Screen& screen_of(const Runtime& runtime) { return RuntimeInspector::screen(runtime); }
inline int pending_error_of(const Runtime& runtime) { return RuntimeInspector::pending_error(runtime); }
inline std::int64_t step_count_of(const Runtime& runtime) { return RuntimeInspector::step_count(runtime); }
inline std::size_t waiting_keys_of(Runtime& runtime) { return RuntimeInspector::waiting_keys(runtime); }
inline std::int64_t unplayed_tone_frames_of(Runtime& runtime) { return RuntimeInspector::unplayed_tone_frames(runtime); }

}  // namespace platform
