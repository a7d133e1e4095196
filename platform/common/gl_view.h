// The picture on a GL view: one textured quad drawn by a small shader, with
// the subset OpenGL 2.0 and WebGL 1 share, so the desktop window and the
// page draw it with the same code. One texture for each picture size, made
// and filled black when the view is made and kept while it lives: a mode
// change only switches textures, and nothing the driver allocates comes and
// goes with the modes. No GL type leaves gl_view.cpp.
//
// Threads: only the thread whose GL context is current (freeglut's loop, the
// page's main thread).
#pragma once

#include <memory>
#include <string>

#include "platform/common/front_end.h"
#include "platform/common/picture_view.h"
#include "platform/common/presentation.h"

namespace platform {

class GlView {
public:
    // Builds the shader, the quad and the textures on the current context.
    // nullptr with one line in `error` when the context cannot.
    static std::unique_ptr<GlView> make(std::string& error);
    ~GlView();
    GlView(const GlView&) = delete;
    GlView& operator=(const GlView&) = delete;

    // Takes the front end's picture (FrontEnd::take_picture) and uploads it
    // when it changed; true then.
    bool take(FrontEnd& front);
    // Draws the front end's picture in view on a view of this size, placed
    // and smoothed as its presentation says.
    void draw(FrontEnd& front, int view_width, int view_height, WindowFit fit);
    // Uploads the rows of the picture in view that its last take changed
    // into its size's texture (all of them: `whole`).
    void upload(const PictureInView& picture, bool whole = false);
    // Clears a view of this size to black and draws the picture last
    // uploaded at `placement` (view pixels from the top-left), with
    // smoothing between its pixels or sharp.
    void draw(int view_width, int view_height, const Placement& placement, bool smooth);
    // After the context was lost and given back: everything made again on
    // it (what was made before went with the old one). False when it cannot.
    bool rebuild();

    struct Parts;  // the GL names, in gl_view.cpp

private:
    explicit GlView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace platform
