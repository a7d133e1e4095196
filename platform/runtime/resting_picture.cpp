// The rule for the picture a resting loop shows (see resting_picture.h).
#include "platform/runtime/resting_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The pixels compared at once when following an answer: a changed block is
// then walked pixel by pixel, an unchanged one passed over whole.
constexpr std::size_t follow_block_pixels = 64;

}  // namespace

void RestingPicture::polled(const Screen& screen) {
    poll_pixels_ = screen.pixels();
    poll_pixels_valid_ = true;
    answer_ = poll_pixels_;
    answer_marks_.assign(answer_.size(), 0);
    following_ = true;
}

void RestingPicture::polled_in_paced_loop() {
    poll_pixels_valid_ = false;
    following_ = false;
    // A picture kept from before the loop was paced is older than anything it
    // has drawn since: the first rest after the pace shows the screen.
    published_valid_ = false;
}

void RestingPicture::follow(const Screen& screen) {
    const std::vector<std::uint8_t>& pixels = screen.pixels();
    if (pixels.size() != answer_.size()) {
        // A new mode: the answer starts afresh on the new picture.
        answer_ = pixels;
        answer_marks_.assign(pixels.size(), 0);
        return;
    }
    // A drawing step changes few pixels: blocks that are the same are passed
    // over whole, so a loop that redraws with many small steps (the start's
    // scenery) costs a compare of the screen a step, not a pixel-by-pixel walk.
    const std::size_t size = pixels.size();
    const auto each_change = [&](auto&& at_change) {
        for (std::size_t block = 0; block < size; block += follow_block_pixels) {
            const std::size_t end = std::min(size, block + follow_block_pixels);
            if (std::memcmp(pixels.data() + block, answer_.data() + block, end - block) == 0) continue;
            for (std::size_t i = block; i < end; ++i)
                if (pixels[i] != answer_[i] && !at_change(i)) return false;
        }
        return true;
    };
    if (!each_change([this](std::size_t i) { return answer_marks_[i] == 0; })) {
        publish(answer_, screen.width(), screen.height());
        following_ = false;
        return;
    }
    each_change([this, &pixels](std::size_t i) {
        answer_marks_[i] = 1;
        answer_[i] = pixels[i];
        return true;
    });
}

bool RestingPicture::still_since_poll(const Screen& screen) const {
    return poll_pixels_valid_ && poll_pixels_ == screen.pixels();
}

void RestingPicture::begin_rest(const Screen& screen) {
    // An answer that painted nothing over itself is whole at this poll.
    if (following_) publish(screen.pixels(), screen.width(), screen.height());
    following_ = false;
    showing_ = published_valid_;
}

const Picture* RestingPicture::shown() const {
    if (!showing_) return nullptr;
    return &published_;
}

void RestingPicture::forget() {
    published_valid_ = false;
    showing_ = false;
    following_ = false;
    poll_pixels_valid_ = false;
}

void RestingPicture::publish(const std::vector<std::uint8_t>& pixels, int width, int height) {
    published_.width = width;
    published_.height = height;
    published_.indexes = pixels;
    published_valid_ = true;
}

}  // namespace platform
