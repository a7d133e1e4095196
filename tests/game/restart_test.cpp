// Restarting accumulates nothing: after thousands of restarts the game's top
// runs at the same stack depth and the heap holds what it held after the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "game/game.h"
#include "tests/game/game_test_support.h"

namespace racer_test {
namespace {

std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // in the arenas, and in blocks of their own
#endif
}

TEST(Restart, TenThousandRestartsKeepStackAndHeapFlat) {
    constexpr int restarts = 10'000;
    // Allocations settle during the first restarts: the runtime's queues reach
    // their working size, and the tone recorder of the headless machine (left
    // out below by its capacity) moves into a page-rounded block of its own
    // when it outgrows the allocator's arena, near restart 700.
    constexpr int settled = 1'000;
    // Each restart: into the trees in the first pass ("2"), then Yes ("5").
    Game game({2026, 6, 15, 12, 0, 0});
    std::vector<std::uintptr_t> stack_at_entry;
    std::vector<std::size_t> heap_at_entry;
    stack_at_entry.reserve(restarts + 1);
    heap_at_entry.reserve(restarts + 1);
    game.run([&] {
        volatile int local = 0;
        stack_at_entry.push_back(reinterpret_cast<std::uintptr_t>(&local));
        // The headless machine's tone recorder grows by design; leave it out.
        const std::size_t recorder = game.machine.tones().capacity() * sizeof(platform::RecordedTone);
        heap_at_entry.push_back(heap_in_use() - recorder);
        game.machine.script_text(game.machine.now(), game.entries <= restarts ? "25" : "265");
    });
    ASSERT_EQ(game.entries, restarts + 1);
    EXPECT_TRUE(game.machine.error_reports().empty());

    const auto [low, high] = std::minmax_element(stack_at_entry.begin(), stack_at_entry.end());
    EXPECT_EQ(*low, *high) << "the game's top moved by " << *high - *low << " bytes of stack";

    const auto later = heap_at_entry.begin() + settled;
    const auto [least, most] = std::minmax_element(later, heap_at_entry.end());
    EXPECT_EQ(*most, *least) << "heap in use at start " << settled << ": " << heap_at_entry[settled]
                             << ", at the last: " << heap_at_entry.back() << ", first: " << heap_at_entry.front();
}

}  // namespace
}  // namespace racer_test
