#pragma once

#include <functional>

/// Numbered timers of one window, as the dialogs and controls use them: a timer runs under a
/// small integer id, ticks periodically until its id is stopped, and starting a running id
/// restarts it. Ticks arrive one at a time on the user-interface thread, through the handler.
///
/// CWindowTimers is the real implementation (Qt timers); CVirtualClock hands out timers on a
/// virtual clock that tests advance by hand.
class ITimerService {
public:
    /// Receives the id of the timer that ticked.
    using Handler = std::function<void(int id)>;

    virtual ~ITimerService() = default;

    /// Sets the receiver of all ticks of this service (replaces the previous one).
    virtual void SetHandler(Handler handler) = 0;
    /// Starts timer `id` with a period of `periodMs` milliseconds (at least 1); a running timer
    /// with the same id is restarted, its first tick one period after this call.
    virtual void StartTimer(int id, int periodMs) = 0;
    /// Stops timer `id`; no tick of it arrives afterwards. Stopping an idle id does nothing.
    virtual void StopTimer(int id) = 0;
    /// True while timer `id` runs.
    virtual bool IsTimerRunning(int id) const = 0;
};
