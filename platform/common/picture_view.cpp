// The error box's question between the game thread and the window, and the
// picture in view with its RGBA words.
#include "platform/common/picture_view.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "platform/runtime/palette.h"

namespace platform {

bool ErrorBoxQuestion::ask(const ErrorReport& report) {
    if (!pose(report)) return false;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return answer_ != Answer::none || closed_; });
    return take_answer_locked().value_or(false);
}

bool ErrorBoxQuestion::pose(const ErrorReport& report) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    report_ = report;
    answer_ = Answer::none;
    return true;
}

std::optional<bool> ErrorBoxQuestion::take_answer() {
    std::lock_guard guard(mutex_);
    return take_answer_locked();
}

std::optional<bool> ErrorBoxQuestion::take_answer_locked() {
    if (answer_ == Answer::none && !closed_) return std::nullopt;
    const bool go_on = answer_ == Answer::yes && !closed_;
    report_.reset();
    answer_ = Answer::none;
    return go_on;
}

void ErrorBoxQuestion::close() {
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool ErrorBoxQuestion::up() {
    std::lock_guard guard(mutex_);
    return report_.has_value() && answer_ == Answer::none;
}

void ErrorBoxQuestion::answer(bool yes) {
    {
        std::lock_guard guard(mutex_);
        if (!report_ || answer_ != Answer::none) return;
        answer_ = yes ? Answer::yes : Answer::no;
    }
    changed_.notify_all();
}

void ErrorBoxQuestion::answer_key(char key) {
    if (key == 'y' || key == 'Y') answer(true);
    if (key == 'n' || key == 'N') answer(false);
}

bool ErrorBoxQuestion::draw_over(Picture& picture) {
    std::lock_guard guard(mutex_);
    shown_ = report_.has_value() && answer_ == Answer::none;
    if (shown_) layout_ = draw_error_box(picture, *report_);
    return shown_;
}

void ErrorBoxQuestion::click(int x, int y) {
    if (!shown_) return;
    if (layout_.yes.contains(x, y)) answer(true);
    if (layout_.no.contains(x, y)) answer(false);
}

bool PictureInView::shows(const Picture& picture) const {
    return picture.width == shown_.width && picture.height == shown_.height && picture.indexes == shown_.indexes;
}

void PictureInView::reserve(std::size_t pixels) {
    rgba_.assign(pixels, 0);
    rgba_.clear();
    shown_.indexes.assign(pixels, 0);
    shown_.indexes.clear();
}

bool PictureInView::take(const Picture& picture) {
    const bool new_size = picture.width != shown_.width || picture.height != shown_.height ||
                          picture.indexes.size() != shown_.indexes.size();
    const auto width = static_cast<std::size_t>(std::max(picture.width, 0));
    int first = 0;
    int last = picture.height - 1;
    if (!new_size && width > 0) {
        const auto row_differs = [&](int y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            return !std::equal(picture.indexes.begin() + static_cast<std::ptrdiff_t>(at),
                               picture.indexes.begin() + static_cast<std::ptrdiff_t>(at + width),
                               shown_.indexes.begin() + static_cast<std::ptrdiff_t>(at));
        };
        while (first <= last && !row_differs(first)) ++first;
        while (last >= first && !row_differs(last)) --last;
    }
    changed_rows_ = std::max(last - first + 1, 0);
    changed_first_row_ = changed_rows_ > 0 ? first : 0;
    rgba_.resize(picture.indexes.size());
    if (changed_rows_ > 0) {
        const std::size_t at = static_cast<std::size_t>(first) * width;
        indexes_to_rgba(std::span(picture.indexes).subspan(at, static_cast<std::size_t>(changed_rows_) * width),
                        rgba_.data() + at);
    }
    shown_.width = picture.width;
    shown_.height = picture.height;
    shown_.indexes = picture.indexes;
    return new_size;
}

}  // namespace platform
