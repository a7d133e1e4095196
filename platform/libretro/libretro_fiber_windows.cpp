// The fiber on Windows: the system's own fibers. The frontend's thread is
// made a fiber for as long as it runs the game's, unless it already is one.
#include "platform/libretro/libretro_fiber.h"

// GetCurrentFiber reads the thread's block through a segment register, an
// access GCC 12 takes for one outside an array of size zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <windows.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Room for the game's deepest calls (the menu inside a crash inside the
// race, an exception unwinding through them) several times over.
constexpr std::size_t fiber_stack_bytes = std::size_t{1} << 20;

}  // namespace

struct Fiber::Context {
    std::function<void()> body;
    void* fiber = nullptr;
    void* caller = nullptr;
    bool finished = false;

    static void WINAPI entry(void* parameter) {
        auto* self = static_cast<Context*>(parameter);
        self->body();
        self->finished = true;
        SwitchToFiber(self->caller);
        std::fputs("racer: a finished fiber was resumed\n", stderr);
        std::abort();
    }
};

Fiber::Fiber(std::function<void()> body) : context_(std::make_unique<Context>()) {
    context_->body = std::move(body);
}

Fiber::~Fiber() {
    if (context_->fiber != nullptr) DeleteFiber(context_->fiber);
}

void Fiber::resume() {
    Context& c = *context_;
    if (c.finished) return;
    if (c.fiber == nullptr) {
        c.fiber = CreateFiber(fiber_stack_bytes, &Context::entry, &c);
        if (c.fiber == nullptr) {
            std::fputs("racer: cannot make the game's fiber\n", stderr);
            std::abort();
        }
    }
    const bool converted = IsThreadAFiber() == FALSE;
    c.caller = converted ? ConvertThreadToFiber(nullptr) : GetCurrentFiber();
    if (c.caller == nullptr) {
        std::fputs("racer: cannot switch to the game's fiber\n", stderr);
        std::abort();
    }
    SwitchToFiber(c.fiber);
    if (converted) ConvertFiberToThread();
}

void Fiber::suspend() { SwitchToFiber(context_->caller); }

bool Fiber::finished() const { return context_->finished; }

}  // namespace platform
