// A cooperative fiber on the frontend's own thread: the game's procedures,
// which wait in the middle of their loops, run on a stack of their own that
// the frame switches into and that switches back when the game waits past
// the frame. No second thread and no lock: only one of the two stacks runs
// at a time, and a switch hands nothing to the system's scheduler. One file a
// system implements it (libretro_fiber_ucontext.cpp,
// libretro_fiber_windows.cpp) and tells the sanitizers of every switch.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Fiber {
public:
    // A fiber that will run `body` from its first resume(). `body` must not
    // let an exception out: nothing outside the fiber's stack could catch it.
    explicit Fiber(std::function<void()> body);
    // Only once the body has returned, or before the first resume().
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // From outside the fiber: runs it until it suspends or its body returns.
    // Nothing once it has finished.
    void resume();
    // From inside the fiber: back to the resume() that ran it, which returns;
    // the next resume() continues here.
    void suspend();
    // True once the body has returned.
    bool finished() const;

    struct Context;

private:
    std::unique_ptr<Context> context_;
};

}  // namespace platform
