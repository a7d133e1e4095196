// The keyboard buffer: a small ring of key presses between the window, which
// stores them, and the game, which takes them one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/runtime/machine.h"

namespace platform {

inline constexpr std::size_t key_buffer_capacity = 15;

// Not thread-safe by itself: the runtime guards it with its mutex.
class KeyBuffer {
public:
    // Stores a press; a press arriving while 15 wait is dropped (returns false).
    bool push(KeyPress key);
    // The oldest press, or nothing when none waits.
    std::optional<KeyPress> pop();
    void clear() { head_ = tail_ = 0; }
    // The presses waiting, oldest first.
    std::vector<KeyPress> waiting() const;
    std::size_t size() const { return (tail_ + slots - head_) % slots; }
    bool empty() const { return head_ == tail_; }

private:
    static constexpr std::size_t slots = key_buffer_capacity + 1;  // one slot stays free
    std::array<KeyPress, slots> ring_{};
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

}  // namespace platform
