#pragma once

#include <cstdint>

/// Busy-wait delays of the port link, allocated once and run after each port write or
/// before each read.
class IDelayTimer {
public:
    virtual ~IDelayTimer() = default;

    /// Allocates a delay of `units` delay units; `mode` is passed through as given (1).
    virtual std::int32_t Alloc(std::uint32_t units, int mode) = 0;
    /// Returns after the delay the handle was allocated with.
    virtual void Do(std::int16_t handle) = 0;
    virtual void Free(std::int16_t handle) = 0;
};
