#pragma once

#include "IDelayTimer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

/// A delay timer whose delays take no time and which counts every call, for tests and for
/// measuring the protocol's own cost. Safe to call and to inspect from several threads.
class ImmediateDelay final : public IDelayTimer {
public:
    /// Returns handles 1, 2, 3, ... in order of allocation (never reused).
    std::int32_t Alloc(std::uint32_t units, int mode) override;
    void Do(std::int16_t handle) override;
    void Free(std::int16_t handle) override;

    int AllocCount() const;
    int FreeCount() const;
    /// Do calls for one handle.
    long DoCount(std::int16_t handle) const;
    /// Do calls for every handle allocated with `units`.
    long DoCountForUnits(std::uint32_t units) const;
    long TotalDoCount() const;
    /// Handles allocated and not yet freed.
    int LiveHandles() const;
    /// Units a handle was allocated with (0 for an unknown handle).
    std::uint32_t Units(std::int16_t handle) const;
    /// Mode argument of the last Alloc.
    int LastMode() const;
    /// Handles in the order Free was called with them.
    std::vector<std::int16_t> FreedHandles() const;
    void ResetCounts();

private:
    struct Slot {
        std::uint32_t units = 0;
        bool live = false;
        long doCount = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::int16_t, Slot> m_slots;
    std::vector<std::int16_t> m_freed;
    std::int16_t m_nextHandle = 1;
    int m_allocCount = 0;
    int m_freeCount = 0;
    int m_lastMode = 0;
};
