// The rule for the picture a resting loop shows (see resting_picture.h).
#include "platform/runtime/resting_picture.h"

namespace platform {

void RestingPicture::polled(const Screen& screen) {
    poll_pixels_ = screen.pixels();
    poll_pixels_valid_ = true;
    answer_ = poll_pixels_;
    answer_marks_.assign(answer_.size(), false);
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
        answer_marks_.assign(pixels.size(), false);
        return;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == answer_[i]) continue;
        if (answer_marks_[i]) {
            publish(answer_, screen.width(), screen.height());
            following_ = false;
            return;
        }
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == answer_[i]) continue;
        answer_marks_[i] = true;
        answer_[i] = pixels[i];
    }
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
