#pragma once

/// Receives the ticks of numbered timers. Ticks arrive on the thread that owns the sink
/// (the user-interface thread), one at a time.
class ITimerSink {
public:
    virtual ~ITimerSink() = default;

    /// A tick of the timer `id`.
    virtual void OnTimer(int id) = 0;
};
