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
// The copies it keeps (the screen at the last poll, the answer, the picture
// shown) are kept in step through the rectangles the screen reports changed
// (Screen::take_changes), which every entry given the screen takes: a pass
// that changes a few pixels costs a few pixels' work, not a copy or a
// compare of the screen.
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
    void polled(Screen& screen);
    // A poll in a loop paced otherwise (by its sound, a hold): nothing to
    // follow, and nothing kept from before is shown at a later rest.
    void polled_in_paced_loop();
    // True while the answer to the last poll is being followed.
    bool following() const { return following_; }
    // After a drawing step while following: the answer is whole once the
    // step painted over a pixel the answer had already changed.
    void follow(Screen& screen);
    // True when the screen is as it was at the last poll of a loop that only polls.
    bool still_since_poll(Screen& screen);
    // The loop rests: an answer still followed is whole as it stands, and the
    // last whole answer is shown until end_rest().
    void begin_rest(Screen& screen);
    void end_rest() { showing_ = false; }
    // The picture to show now instead of the screen, or null.
    const Picture* shown() const;
    // A restart: a picture kept from before belongs to a program that is gone.
    void forget();

private:
    // A picture kept beside the screen, and the rectangle outside which it is
    // known to be the same as the screen as it stands.
    struct KeptPicture {
        Picture picture;
        PixelRect stale;
    };

    // Adds the screen's changes since the last entry to every copy's stale rectangle.
    void take_changes(Screen& screen);
    // Makes `kept` the same as the screen.
    static void bring_up_to_screen(KeptPicture& kept, const Screen& screen);
    // Makes `to` the same as `from`.
    static void copy_kept(KeptPicture& to, const KeptPicture& from);
    static bool same_as_screen(const KeptPicture& kept, const Screen& screen);
    // No pixel counts as changed since the poll.
    void clear_marks(std::size_t size);

    KeptPicture published_;
    bool published_valid_ = false;
    bool showing_ = false;
    // The answer to the last poll as far as drawn, and its pixels changed
    // since: those whose mark is the poll's generation.
    bool following_ = false;
    KeptPicture answer_;
    std::vector<std::uint16_t> answer_marks_;
    std::uint16_t generation_ = 0;
    KeptPicture poll_;  // the screen at the previous poll
    bool poll_valid_ = false;
};

}  // namespace platform
