// What the front end keeps of the picture before it leaves for the shell:
// the picture in view with its RGBA words, which the desktop's and the
// page's GL view upload and the core turns into RetroArch's pixels. No
// window system or graphics type here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/runtime/picture.h"

namespace platform {

// The picture the shell shows, kept to spare converting and uploading a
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
