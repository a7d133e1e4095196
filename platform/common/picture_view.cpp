// The picture in view with its RGBA words.
#include "platform/common/picture_view.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "platform/runtime/palette.h"

namespace platform {

// Compares the whole index vector, so a picture of the same size with one pixel changed is not the
// one in view.
bool PictureInView::shows(const Picture& picture) const {
    return picture.width == shown_.width && picture.height == shown_.height && picture.indexes == shown_.indexes;
}

// assign() writes every word and so touches the memory; clear() then drops the size to zero but
// keeps the capacity, so later resize() and index copies up to `pixels` stay within storage
// already made.
void PictureInView::reserve(std::size_t pixels) {
    rgba_.assign(pixels, 0);
    rgba_.clear();
    shown_.indexes.assign(pixels, 0);
    shown_.indexes.clear();
}

bool PictureInView::take(const Picture& picture) {
    // The index count is checked too, because the row scan below reads both vectors at the same
    // offsets and would run past a shorter one.
    const bool new_size = picture.width != shown_.width || picture.height != shown_.height ||
                          picture.indexes.size() != shown_.indexes.size();
    const auto width = static_cast<std::size_t>(std::max(picture.width, 0));
    int first = 0;
    int last = picture.height - 1;
    // With a new size or no width the scan is skipped, so first=0 and last=height-1 cover every
    // row. Example: height 4 with only rows 1 and 2 differing ends with first=1 and last=2, giving
    // 2 rows. With all rows equal, first stops at height and last at height-1, giving 0.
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
    // The clamp turns a height of 0 (last=-1) or an empty scan into 0 rows.
    changed_rows_ = std::max(last - first + 1, 0);
    changed_first_row_ = changed_rows_ > 0 ? first : 0;
    // The size is unchanged unless new_size, so the rows outside the band keep their earlier,
    // still-correct words.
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
