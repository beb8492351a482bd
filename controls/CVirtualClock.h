#pragma once

#include "ITimerService.h"

#include <cstdint>
#include <memory>
#include <vector>

/// A clock that only moves when told to, with numbered window timers on it. Tests hand its
/// timer services to controls and dialogs, then advance the time and see every tick that falls
/// due, in time order, without waiting.
///
/// All timer services of one clock share its time, so the timers of a field and of its spin
/// control tick in the order a real message loop would deliver them. The clock must outlive
/// the services it created.
class CVirtualClock {
public:
    CVirtualClock();
    ~CVirtualClock();
    CVirtualClock(const CVirtualClock&) = delete;
    CVirtualClock& operator=(const CVirtualClock&) = delete;

    /// A new set of numbered timers (one per window) running on this clock.
    std::unique_ptr<ITimerService> CreateTimers();

    /// Milliseconds since the clock was made.
    std::int64_t Now() const { return m_now; }
    /// Moves the time forward by `ms`, delivering every tick that falls due on the way, each at
    /// its own time (timers started or stopped by a tick take effect at once).
    void Advance(std::int64_t ms);

private:
    class Timers;
    friend class Timers;

    struct Entry {
        Timers* owner;
        int id;
        std::int64_t period;
        std::int64_t due;
        std::uint64_t order; // start order, breaks ties between timers due at the same time
    };

    void Start(Timers* owner, int id, int periodMs);
    void Stop(Timers* owner, int id);
    bool IsRunning(const Timers* owner, int id) const;
    void Forget(Timers* owner);

    std::int64_t m_now = 0;
    std::uint64_t m_nextOrder = 0;
    std::vector<Entry> m_entries;
};
