// The error box's question between the game, which asks it and waits, and
// the front end, which draws it over the picture and takes its answer from a
// key or a click. No window system or graphics type here.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/common/error_box.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/picture.h"

namespace platform {

// The error box's question. ask() runs on the desktop's game thread, pose()
// and take_answer() in the page's and the core's game, whose waits let go of
// the shell's thread; everything else on the shell's thread. On the page and
// in the core the two are one thread, taking turns.
class ErrorBoxQuestion {
public:
    // Puts the box up and waits until it is answered: true for Yes, false
    // for No or once close() was called (at once when it already was).
    bool ask(const ErrorReport& report);

    // The same question for a caller that cannot block (the page, whose
    // waits let go of the browser; the core, whose game gives the frame back
    // to RetroArch): pose() puts the box up, false when
    // close() was called (the answer is then No); take_answer() gives
    // nothing while the box waits, then true for Yes or false for No or a
    // close, once, and the box goes.
    bool pose(const ErrorReport& report);
    std::optional<bool> take_answer();

    // Ends any wait in ask() with No and keeps new ones from starting.
    void close();

    // True while a question waits for its answer.
    bool up();

    // Answers a question that is up; nothing otherwise.
    void answer(bool yes);

    // Y or y answers Yes, N or n answers No, while the box is up; other keys do nothing.
    void answer_key(char key);

    // Draws the box over `picture` while a question is up and remembers where
    // its buttons stand. Returns shown().
    bool draw_over(Picture& picture);

    // True when the last draw_over drew the box.
    bool shown() const { return shown_; }

    // A click on the picture pixel (x, y): answers the box last drawn when
    // the pixel is on one of its buttons.
    void click(int x, int y);

private:
    enum class Answer { none, yes, no };
    std::optional<bool> take_answer_locked();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ErrorReport> report_;  // guarded by mutex_, as are answer_ and closed_
    Answer answer_ = Answer::none;
    bool closed_ = false;
    bool shown_ = false;  // the shell's thread only, as is layout_
    ErrorBoxLayout layout_;
};

}  // namespace platform
