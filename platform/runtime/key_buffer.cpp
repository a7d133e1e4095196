// The key ring: fixed size, no allocation, oldest press first.
#include "platform/runtime/key_buffer.h"

namespace platform {

// One slot stays free: tail one behind head means full and tail equal to head means empty, so 16
// slots hold 15 presses.
bool KeyBuffer::push(KeyPress key) {
    const std::size_t next = (tail_ + 1) % slots;
    if (next == head_) return false;
    ring_[tail_] = key;
    tail_ = next;
    return true;
}

std::vector<KeyPress> KeyBuffer::waiting() const {
    std::vector<KeyPress> keys;
    // Copies from head to tail, wrapping past the last slot, and leaves head where it is.
    for (std::size_t i = head_; i != tail_; i = (i + 1) % slots) keys.push_back(ring_[i]);
    return keys;
}

std::optional<KeyPress> KeyBuffer::pop() {
    if (empty()) return std::nullopt;
    const KeyPress key = ring_[head_];
    head_ = (head_ + 1) % slots;
    return key;
}

}  // namespace platform
