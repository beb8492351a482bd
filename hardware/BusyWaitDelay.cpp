#include "BusyWaitDelay.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

/// The cheapest of a few batches of clock reads, per read: a low estimate keeps delays long
/// enough when the machine is busy while measuring.
std::chrono::nanoseconds MeasureClockRead() {
    constexpr int kBatches = 5;
    constexpr int kReads = 200;
    std::chrono::nanoseconds best = std::chrono::nanoseconds::max();
    for (int batch = 0; batch < kBatches; ++batch) {
        const Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        for (int i = 0; i < kReads; ++i)
            last = Clock::now();
        best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(last - start) /
                                  kReads);
    }
    return best;
}

} // namespace

BusyWaitDelay::BusyWaitDelay() : m_clockRead(MeasureClockRead()) {
    for (auto& slot : m_delayNs)
        slot.store(kFree, std::memory_order_relaxed);
}

std::int32_t BusyWaitDelay::Alloc(std::uint32_t units, int /*mode*/) {
    const std::int64_t ns = static_cast<std::int64_t>(units) * kDelayUnit.count();
    for (int i = 0; i < kSlots; ++i) {
        std::int64_t expected = kFree;
        if (m_delayNs[i].compare_exchange_strong(expected, ns, std::memory_order_acq_rel))
            return i + 1;
    }
    return 0;
}

void BusyWaitDelay::Do(std::int16_t handle) {
    if (handle < 1 || handle > kSlots)
        return;
    const std::int64_t ns = m_delayNs[handle - 1].load(std::memory_order_acquire);
    if (ns <= 0)
        return;
    // The first read already spent about one read's time since the call.
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(ns) - m_clockRead;
    while (Clock::now() < deadline) {
    }
}

void BusyWaitDelay::Free(std::int16_t handle) {
    if (handle < 1 || handle > kSlots)
        return;
    m_delayNs[handle - 1].store(kFree, std::memory_order_release);
}
