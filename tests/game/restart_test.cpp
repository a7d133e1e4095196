// Restarting accumulates nothing: after thousands of restarts the game's top
// runs at the same stack depth and the heap holds what it held after the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/game/game_test_support.h"
#include "tests/support/heap.h"

namespace racer_test {
namespace {

TEST(Restart, TenThousandRestartsKeepStackAndHeapFlat) {
    constexpr int restarts = 10'000;
    // Allocations settle during the first restarts: the runtime's queues reach
    // their working size, and the headless machine's tone recorder (left out
    // below by its capacity) outgrows the allocator's small blocks and moves to
    // a page-rounded block of its own, which the allocators count with an extra
    // page (near restart 700 with malloc, 1,000 under ThreadSanitizer).
    constexpr int settled = 3'000;
    // Each restart: into the trees in the first pass ("2"), then Yes ("5").
    // A summer night, the cheapest scenery to paint, keeps each restart short.
    Game game({2026, 6, 15, 2, 0, 0});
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

    // The tone queue's blocks come and go with the sound still queued at the
    // moment of a restart, so the heap may wobble by a few of them; a leak of
    // even one byte a restart would add up to more than this over the last 7,000.
    constexpr std::size_t wobble = 4096;
    const std::size_t base = heap_at_entry[settled];
    const auto [least, most] = std::minmax_element(heap_at_entry.begin() + settled, heap_at_entry.end());
    EXPECT_LE(*most, base + wobble) << "heap in use at start " << settled << ": " << base << ", at most " << *most
                                    << ", at the last start " << heap_at_entry.back();
    EXPECT_GE(*least + wobble, base) << "heap in use at start " << settled << ": " << base << ", at least " << *least;
}

}  // namespace
}  // namespace racer_test
