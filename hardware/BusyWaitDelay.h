#pragma once

#include "IDelayTimer.h"

#include <chrono>

/// One delay unit of the port link.
inline constexpr std::chrono::nanoseconds kDelayUnit{10};

/// Delays that spin on the monotonic clock; they never sleep or yield.
class BusyWaitDelay final : public IDelayTimer {
public:
    std::int32_t Alloc(std::uint32_t units, int mode) override;
    void Do(std::int16_t handle) override;
    void Free(std::int16_t handle) override;
};
