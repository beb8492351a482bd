#pragma once

#include <cstdint>
#include <functional>

/// A periodic callback that runs outside the user-interface thread (the phase sweep's pacing).
///
/// Contract for implementations:
/// - SetCallback starts the calls: the first one period after SetCallback, then on a fixed
///   grid of deadlines (start + k x period), without drift. After an overrun the missed
///   deadlines are skipped, never made up in a burst.
/// - Calls never overlap.
/// - Cancel stops further calls. Called from another thread it returns only when no call
///   is running any more; called from inside the callback it returns at once (the current
///   call finishes normally and is the last). Cancel may be called any number of times.
/// - Destroying the event cancels it first; it may be destroyed on any thread except from
///   inside its own callback.
class IPeriodicEvent {
public:
    virtual ~IPeriodicEvent() = default;

    /// Starts calling `callback` every `periodMs` milliseconds. Returns false when the event
    /// could not be started (period 0, already started, no thread available).
    virtual bool SetCallback(std::uint32_t periodMs, std::function<void()> callback) = 0;
    virtual void Cancel() = 0;
};
