// What both windows (the desktop's and the page's) keep of the picture before
// it reaches the graphics library: the error box's question, asked by the game
// thread and drawn over the picture while it is up, and the picture in view
// with the RGBA words the window uploads. No window system or graphics type here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/common/error_box.h"
#include "platform/runtime/machine.h"
#include "platform/runtime/picture.h"

namespace platform {

// The error box's question. ask() runs on the game thread; everything else on
// the window's thread.
class ErrorBoxQuestion {
public:
    // Puts the box up and waits until it is answered: true for Yes, false
    // for No or once close() was called (at once when it already was).
    bool ask(const ErrorReport& report);

    // The same question for a caller that cannot block (the page, whose
    // waits let go of the browser): pose() puts the box up, false when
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
    bool shown_ = false;  // the window's thread only, as is layout_
    ErrorBoxLayout layout_;
};

// The picture the window shows, kept to spare converting and uploading a
// picture that is already in view (the menu waiting for a key, a race pass
// not yet done): that is most of what presenting costs the processor.
class PictureInView {
public:
    // True when `picture` is the one in view: the same size and pixels.
    bool shows(const Picture& picture) const;

    // Makes and fills its buffers for pictures of up to `pixels` pixels now,
    // so that no later take() allocates or first touches memory.
    void reserve(std::size_t pixels);

    // Converts `picture` to RGBA words (see indexes_to_rgba) and keeps it as
    // the one in view. Returns true when its size differs from the last
    // one's, so the texture needs storage of the new size. Only the rows
    // that changed are converted (all of them for a new size): a race pass
    // changes a band of the road, and uploading the band is most of what
    // presenting costs.
    bool take(const Picture& picture);

    // The words of the picture in view, row by row from the top-left.
    const std::uint32_t* rgba() const { return rgba_.data(); }
    // Its size; 0 by 0 before the first take().
    int width() const { return shown_.width; }
    int height() const { return shown_.height; }
    // The rows the last take() changed: from changed_first_row(), this many
    // (0 when it changed none).
    int changed_first_row() const { return changed_first_row_; }
    int changed_rows() const { return changed_rows_; }

private:
    Picture shown_;
    std::vector<std::uint32_t> rgba_;
    int changed_first_row_ = 0;
    int changed_rows_ = 0;
};

}  // namespace platform
