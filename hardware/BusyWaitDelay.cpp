#include "BusyWaitDelay.h"

BusyWaitDelay::BusyWaitDelay() {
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
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(ns);
    while (Clock::now() < deadline) {
    }
}

void BusyWaitDelay::Free(std::int16_t handle) {
    if (handle < 1 || handle > kSlots)
        return;
    m_delayNs[handle - 1].store(kFree, std::memory_order_release);
}
