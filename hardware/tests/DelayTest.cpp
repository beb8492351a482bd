// The two delay timers: the counting one for tests and the busy-wait one for real ports.
#include "BusyWaitDelay.h"
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Two handles with different unit values keep the per-handle, per-units and total counters apart,
// so a mix-up between them would give a wrong number below.
TEST(ImmediateDelayCounts, CountsAllocDoAndFreePerHandle) {
    ImmediateDelay delay;
    const auto a = static_cast<std::int16_t>(delay.Alloc(100, 1));
    const auto b = static_cast<std::int16_t>(delay.Alloc(200, 1));
    EXPECT_NE(a, b);
    EXPECT_EQ(delay.Units(a), 100u);
    EXPECT_EQ(delay.Units(b), 200u);
    delay.Do(a);
    delay.Do(a);
    delay.Do(b);
    delay.Do(99); // unknown handles are not counted
    EXPECT_EQ(delay.DoCount(a), 2);
    EXPECT_EQ(delay.DoCount(b), 1);
    EXPECT_EQ(delay.DoCountForUnits(100), 2);
    // Two waits on a plus one on b make 3; the call with handle 99 adds nothing.
    EXPECT_EQ(delay.TotalDoCount(), 3);
    EXPECT_EQ(delay.LiveHandles(), 2);
    delay.Free(b);
    EXPECT_EQ(delay.FreeCount(), 1);
    EXPECT_EQ(delay.LiveHandles(), 1);
    EXPECT_EQ(delay.AllocCount(), 2);
    EXPECT_EQ(delay.LastMode(), 1);
}

TEST(ImmediateDelayCounts, TheBoardLinkSpendsTheDocumentedDelays) {
    SimulatedPlatform platform;
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    board.Open(1, 24000000.0, 4.5);
    EXPECT_EQ(delay.AllocCount(), 2) << "a second Open allocates nothing";
    // Drops the waits spent while opening, so the sums below cover a single board call. The
    // allocations survive the reset, since Close still frees both handles at the end.
    delay.ResetCounts();
    board.SetFrequency(150000.0);
    // 3 * 29 + 30 is 117 short waits, and the 200-unit delay is not touched by a frequency write.
    EXPECT_EQ(delay.DoCountForUnits(100), 3 * 29 + 30);
    EXPECT_EQ(delay.DoCountForUnits(200), 0);
    delay.ResetCounts();
    board.ReadWord();
    // The sum is 105 short waits; the 200-unit delay runs 16 times in the same read.
    EXPECT_EQ(delay.DoCountForUnits(100), 29 + 13 + 2 + 13 + 16 * 3);
    EXPECT_EQ(delay.DoCountForUnits(200), 16);
    board.Close();
    EXPECT_EQ(delay.FreedHandles(), (std::vector<std::int16_t>{2, 1}))
        << "read delay first, then write delay";
    EXPECT_EQ(delay.LiveHandles(), 0);
}

TEST(BusyWaitDelayTiming, WaitsAtLeastTheAllocatedTime) {
    BusyWaitDelay delay;
    // The argument counts units of 10 ns, so 5000 units are 50 µs.
    const auto handle = static_cast<std::int16_t>(delay.Alloc(5000, 1)); // 50 µs
    ASSERT_GT(handle, 0);
    const auto start = std::chrono::steady_clock::now();
    delay.Do(handle);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The first and last clock reads of the wait are counted in; allow them once.
    EXPECT_GE(spent, std::chrono::microseconds(50) - delay.ClockReadCost());
    // Bounds the allowance subtracted above; with a slow clock read the lower limit would shrink
    // until the check proved nothing.
    EXPECT_LT(delay.ClockReadCost(), std::chrono::microseconds(1)) << "a sane clock read";
    EXPECT_EQ(kDelayUnit, std::chrono::nanoseconds(10));
}

TEST(BusyWaitDelayHandles, HandlesAreDistinctReusedAfterFreeAndBounded) {
    BusyWaitDelay delay;
    std::set<std::int32_t> handles;
    for (int i = 0; i < BusyWaitDelay::kSlots; ++i)
        handles.insert(delay.Alloc(100, 1));
    EXPECT_EQ(handles.size(), static_cast<std::size_t>(BusyWaitDelay::kSlots));
    EXPECT_EQ(handles.count(0), 0u);
    // 0 is the answer for a full table, which is why it must not appear among the handles
    // collected above.
    EXPECT_EQ(delay.Alloc(100, 1), 0) << "no slot left";
    delay.Free(7);
    // With the table full, slot 7 is the one free place, so the returned handle is predictable.
    EXPECT_EQ(delay.Alloc(200, 1), 7);
    delay.Do(0); // unknown handles return at once
    delay.Do(-3);
    delay.Do(1000);
}

} // namespace
