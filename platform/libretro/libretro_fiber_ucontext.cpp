// The fiber on POSIX systems: a stack of its own switched to with ucontext.
// Under AddressSanitizer each switch is announced so it follows the stacks
// (and the fake stacks of its use-after-return checks); under
// ThreadSanitizer the fiber has a context of its own, so the two stacks'
// accesses are not taken for two threads racing.
#include "platform/libretro/libretro_fiber.h"

#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define RACER_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RACER_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RACER_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RACER_FIBER_TSAN 1
#endif
#endif

#ifdef RACER_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef RACER_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

// Room for the game's deepest calls (the menu inside a crash inside the
// race, an exception unwinding through them) several times over, and for a
// sanitizer's larger frames.
constexpr std::size_t fiber_stack_bytes = std::size_t{1} << 20;
// makecontext hands its function only ints: the context's address goes in
// two halves of 32 bits.
constexpr unsigned half_bits = 32;
constexpr std::uintptr_t low_half = 0xFFFF'FFFFu;

}  // namespace

struct Fiber::Context {
    std::function<void()> body;
    std::unique_ptr<unsigned char[]> stack;
    ucontext_t fiber{};
    ucontext_t caller{};
    bool started = false;
    bool finished = false;
#ifdef RACER_FIBER_ASAN
    // The caller's stack, as AddressSanitizer reported it at the switch in.
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
    void* caller_fake_stack = nullptr;
    void* fiber_fake_stack = nullptr;
#endif
#ifdef RACER_FIBER_TSAN
    void* tsan_fiber = nullptr;
    void* tsan_caller = nullptr;
#endif

    // Switches from the caller's stack into the fiber's.
    void switch_in() {
#ifdef RACER_FIBER_TSAN
        tsan_caller = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(tsan_fiber, 0);
#endif
#ifdef RACER_FIBER_ASAN
        __sanitizer_start_switch_fiber(&caller_fake_stack, stack.get(), fiber_stack_bytes);
#endif
        swapcontext(&caller, &fiber);
#ifdef RACER_FIBER_ASAN
        __sanitizer_finish_switch_fiber(caller_fake_stack, nullptr, nullptr);
#endif
    }

    // Switches from the fiber's stack back to the caller's; `last`: the
    // fiber's stack is done with for good.
    void switch_out([[maybe_unused]] bool last) {
#ifdef RACER_FIBER_TSAN
        __tsan_switch_to_fiber(tsan_caller, 0);
#endif
#ifdef RACER_FIBER_ASAN
        __sanitizer_start_switch_fiber(last ? nullptr : &fiber_fake_stack, caller_bottom, caller_size);
#endif
        swapcontext(&fiber, &caller);
        // Back in the fiber (never after the last switch).
#ifdef RACER_FIBER_ASAN
        __sanitizer_finish_switch_fiber(fiber_fake_stack, &caller_bottom, &caller_size);
#endif
    }

    // The fiber's first frame: makecontext passes a pointer as two ints.
    static void entry(unsigned int high, unsigned int low) {
        const auto bits = (static_cast<std::uint64_t>(high) << half_bits) | low;
        auto* self = reinterpret_cast<Context*>(static_cast<std::uintptr_t>(bits));
#ifdef RACER_FIBER_ASAN
        __sanitizer_finish_switch_fiber(nullptr, &self->caller_bottom, &self->caller_size);
#endif
        self->body();
        self->finished = true;
        self->switch_out(true);
        std::fputs("racer: a finished fiber was resumed\n", stderr);
        std::abort();
    }
};

Fiber::Fiber(std::function<void()> body) : context_(std::make_unique<Context>()) {
    context_->body = std::move(body);
}

Fiber::~Fiber() {
#ifdef RACER_FIBER_TSAN
    if (context_->tsan_fiber != nullptr) __tsan_destroy_fiber(context_->tsan_fiber);
#endif
}

void Fiber::resume() {
    Context& c = *context_;
    if (c.finished) return;
    if (!c.started) {
        c.started = true;
        // Not cleared: the system hands the pages over as they are first touched.
        c.stack.reset(new unsigned char[fiber_stack_bytes]);
        if (getcontext(&c.fiber) != 0) {
            std::fputs("racer: cannot make the game's fiber\n", stderr);
            std::abort();
        }
        c.fiber.uc_stack.ss_sp = c.stack.get();
        c.fiber.uc_stack.ss_size = fiber_stack_bytes;
        c.fiber.uc_link = nullptr;
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&c));
        makecontext(&c.fiber, reinterpret_cast<void (*)()>(&Context::entry), 2,
                    static_cast<unsigned int>(bits >> half_bits), static_cast<unsigned int>(bits & low_half));
#ifdef RACER_FIBER_TSAN
        c.tsan_fiber = __tsan_create_fiber(0);
#endif
    }
    c.switch_in();
}

void Fiber::suspend() { context_->switch_out(false); }

bool Fiber::finished() const { return context_->finished; }

}  // namespace platform
