// The error box's question between the game thread and the window.
#include "platform/common/error_box_question.h"

namespace platform {

// When the question is already closed, pose() fails and the answer is No at once. The answer is
// taken under the same lock as the wait, so the report is cleared before any other thread sees the
// box answered.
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
    // Nothing is returned while the question waits. Once it is answered or closed, Yes counts only
    // when no close happened, so close() turns even an earlier Yes into No.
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
        // Only the first answer counts: after a Y, a later N is ignored until a new question is
        // posed.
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
    // Recomputed on every draw, so shown_ and layout_ always describe the last picture that was
    // drawn.
    shown_ = report_.has_value() && answer_ == Answer::none;
    if (shown_) layout_ = draw_error_box(picture, *report_);
    return shown_;
}

void ErrorBoxQuestion::click(int x, int y) {
    // Uses the layout of the last draw. answer() checks again under the lock that the question is
    // still up.
    if (!shown_) return;
    if (layout_.yes.contains(x, y)) answer(true);
    if (layout_.no.contains(x, y)) answer(false);
}

}  // namespace platform
