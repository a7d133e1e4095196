// The picture a presenter shows while a loop that only polls for keys rests
// in read_key. Such a loop may wipe and redraw part of its picture in every
// pass (the menu prints its rows over the cursor car, polls, then puts the
// car back), so the moment it polls can fall where the picture is
// incomplete. After a poll, the loop draws its answer until it first paints
// over a pixel it has already changed since the poll, or polls again; the
// picture standing just before that is its finished one, and it is what the
// presenter shows while the loop rests. The rule looks only at pixels, never
// at which calls the loop makes or in what order.
//
// Threads: the runtime calls everything with its screen lock held, except
// following(), which only the game thread, the one writer, reads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/runtime/picture.h"
#include "platform/runtime/screen.h"

namespace platform {

class RestingPicture {
public:
    // A poll in a loop that only polls: its answer is followed from here.
    void polled(const Screen& screen);
    // A poll in a loop paced otherwise (by its sound, a hold): nothing to
    // follow, and nothing kept from before is shown at a later rest.
    void polled_in_paced_loop();
    // True while the answer to the last poll is being followed.
    bool following() const { return following_; }
    // After a drawing step while following: the answer is whole once the
    // step painted over a pixel the answer had already changed.
    void follow(const Screen& screen);
    // True when the screen is as it was at the last poll of a loop that only polls.
    bool still_since_poll(const Screen& screen) const;
    // The loop rests: an answer still followed is whole as it stands, and the
    // last whole answer is shown until end_rest().
    void begin_rest(const Screen& screen);
    void end_rest() { showing_ = false; }
    // The picture to show now instead of the screen, or null.
    const Picture* shown() const;
    // A restart: a picture kept from before belongs to a program that is gone.
    void forget();

private:
    void publish(const std::vector<std::uint8_t>& pixels, int width, int height);

    Picture published_;
    bool published_valid_ = false;
    bool showing_ = false;
    // The answer to the last poll as far as drawn, and its pixels changed since.
    bool following_ = false;
    std::vector<std::uint8_t> answer_;
    std::vector<std::uint8_t> answer_marks_;  // 1: changed since the poll
    std::vector<std::uint8_t> poll_pixels_;  // the screen at the previous poll
    bool poll_pixels_valid_ = false;
};

}  // namespace platform
