#pragma once

#include "IDelayTimer.h"

#include <array>
#include <atomic>
#include <chrono>

/// One delay unit of the port link.
inline constexpr std::chrono::nanoseconds kDelayUnit{10};

/// Delays that spin on the monotonic clock; they never sleep or yield. Alloc, Do and Free may
/// be called from any thread; Do takes no lock.
///
/// Reading the clock takes time of its own (tens of nanoseconds on a virtual machine), which
/// would otherwise be added to every delay: the cost of one read, measured at construction,
/// is taken off the deadline, so Do returns within one clock read after the delay has passed
/// since it was called (instead of one or two reads late).
class BusyWaitDelay final : public IDelayTimer {
public:
    BusyWaitDelay();

    /// Returns a handle from 1 up, or 0 when every slot is taken.
    std::int32_t Alloc(std::uint32_t units, int mode) override;
    /// Spins for the handle's delay; an unknown or freed handle returns at once.
    void Do(std::int16_t handle) override;
    void Free(std::int16_t handle) override;

    static constexpr int kSlots = 64;
    /// The measured cost of one clock read that each delay is shortened by.
    std::chrono::nanoseconds ClockReadCost() const { return m_clockRead; }

private:
    static constexpr std::int64_t kFree = -1;
    /// Length of each slot's delay in nanoseconds, kFree when the slot is not allocated.
    std::array<std::atomic<std::int64_t>, kSlots> m_delayNs;
    std::chrono::nanoseconds m_clockRead{0};
};
