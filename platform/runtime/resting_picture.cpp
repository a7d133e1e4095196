// The rule for the picture a resting loop shows (see resting_picture.h).
#include "platform/runtime/resting_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The pixels compared at once when following an answer: a changed block is
// then walked pixel by pixel, an unchanged one passed over whole.
constexpr int follow_block_pixels = 64;

bool same_size(const Picture& picture, const Screen& screen) {
    return picture.width == screen.width() && picture.height == screen.height();
}

// The part of `rect` on a picture of the given size.
PixelRect on_picture(const PixelRect& rect, int width, int height) {
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width), std::min(rect.bottom, height)};
}

// Copies the pixels of `rect` (on the picture) between two pictures of one width.
void copy_rect(std::uint8_t* to, const std::uint8_t* from, int width, const PixelRect& rect) {
    const std::size_t length = static_cast<std::size_t>(rect.right - rect.left);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + rect.left;
        std::memcpy(to + at, from + at, length);
    }
}

}  // namespace

void RestingPicture::take_changes(Screen& screen) {
    const PixelRect changed = screen.take_changes();
    poll_.stale.include(changed);
    answer_.stale.include(changed);
    published_.stale.include(changed);
}

void RestingPicture::bring_up_to_screen(KeptPicture& kept, const Screen& screen) {
    if (!same_size(kept.picture, screen)) {
        kept.picture.width = screen.width();
        kept.picture.height = screen.height();
        kept.picture.indexes = screen.pixels();
    } else {
        const PixelRect rect = on_picture(kept.stale, screen.width(), screen.height());
        if (!rect.empty()) copy_rect(kept.picture.indexes.data(), screen.pixels().data(), screen.width(), rect);
    }
    kept.stale = PixelRect{};
}

void RestingPicture::copy_kept(KeptPicture& to, const KeptPicture& from) {
    const Picture& source = from.picture;
    if (to.picture.width != source.width || to.picture.height != source.height) {
        to.picture = source;
    } else {
        // Each differs from the screen only in its stale rectangle, so from
        // each other only in the two together.
        PixelRect differ = to.stale;
        differ.include(from.stale);
        differ = on_picture(differ, source.width, source.height);
        if (!differ.empty()) copy_rect(to.picture.indexes.data(), source.indexes.data(), source.width, differ);
    }
    to.stale = from.stale;
}

bool RestingPicture::same_as_screen(const KeptPicture& kept, const Screen& screen) {
    if (!same_size(kept.picture, screen)) return false;
    const PixelRect rect = on_picture(kept.stale, screen.width(), screen.height());
    if (rect.empty()) return true;
    const std::size_t length = static_cast<std::size_t>(rect.right - rect.left);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * screen.width() + rect.left;
        if (std::memcmp(kept.picture.indexes.data() + at, screen.pixels().data() + at, length) != 0) return false;
    }
    return true;
}

void RestingPicture::clear_marks(std::size_t size) {
    if (answer_marks_.size() != size) {
        answer_marks_.assign(size, 0);
        generation_ = 1;
        return;
    }
    // A new generation leaves every older mark behind; when the count comes
    // round, the marks are cleared for real.
    if (++generation_ == 0) {
        std::fill(answer_marks_.begin(), answer_marks_.end(), 0);
        generation_ = 1;
    }
}

void RestingPicture::polled(Screen& screen) {
    take_changes(screen);
    bring_up_to_screen(poll_, screen);
    poll_valid_ = true;
    bring_up_to_screen(answer_, screen);
    clear_marks(screen.pixels().size());
    following_ = true;
}

void RestingPicture::polled_in_paced_loop() {
    poll_valid_ = false;
    following_ = false;
    // A picture kept from before the loop was paced is older than anything it
    // has drawn since: the first rest after the pace shows the screen.
    published_valid_ = false;
}

void RestingPicture::follow(Screen& screen) {
    take_changes(screen);
    if (!same_size(answer_.picture, screen)) {
        // A new mode: the answer starts afresh on the new picture.
        bring_up_to_screen(answer_, screen);
        clear_marks(screen.pixels().size());
        return;
    }
    // Only the rectangle changed since the answer was last the same as the
    // screen is looked at; in it, blocks that are the same are passed over whole.
    const PixelRect rect = on_picture(answer_.stale, screen.width(), screen.height());
    if (rect.empty()) return;
    const std::uint8_t* pixels = screen.pixels().data();
    std::uint8_t* answer = answer_.picture.indexes.data();
    const int width = screen.width();
    const auto each_change = [&](auto&& at_change) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            for (int block = rect.left; block < rect.right; block += follow_block_pixels) {
                const std::size_t begin = row + block;
                const std::size_t end = row + std::min(rect.right, block + follow_block_pixels);
                if (std::memcmp(pixels + begin, answer + begin, end - begin) == 0) continue;
                for (std::size_t i = begin; i < end; ++i)
                    if (pixels[i] != answer[i] && !at_change(i)) return false;
            }
        }
        return true;
    };
    if (!each_change([this](std::size_t i) { return answer_marks_[i] != generation_; })) {
        // The answer as it stood before this step is the finished picture.
        copy_kept(published_, answer_);
        published_valid_ = true;
        following_ = false;
        return;
    }
    each_change([this, pixels, answer](std::size_t i) {
        answer_marks_[i] = generation_;
        answer[i] = pixels[i];
        return true;
    });
    answer_.stale = PixelRect{};
}

bool RestingPicture::still_since_poll(Screen& screen) {
    take_changes(screen);
    if (!poll_valid_ || !same_as_screen(poll_, screen)) return false;
    poll_.stale = PixelRect{};
    return true;
}

void RestingPicture::begin_rest(Screen& screen) {
    take_changes(screen);
    // An answer that painted nothing over itself is whole at this poll.
    if (following_) {
        bring_up_to_screen(published_, screen);
        published_valid_ = true;
    }
    following_ = false;
    showing_ = published_valid_;
}

const Picture* RestingPicture::shown() const {
    if (!showing_) return nullptr;
    return &published_.picture;
}

void RestingPicture::forget() {
    published_valid_ = false;
    showing_ = false;
    following_ = false;
    poll_valid_ = false;
}

}  // namespace platform
