#pragma once

#include "IPeriodicEvent.h"

#include <chrono>
#include <memory>
#include <thread>

/// The real periodic event: a thread of its own that calls back on absolute deadlines of the
/// monotonic clock. It sleeps until shortly before each deadline and spins the rest of the
/// way, so calls land well within a millisecond of their deadline; the deadlines stay on the
/// grid start + k x period, so a long run does not drift; after an overrun the missed
/// deadlines are skipped rather than made up. The thread asks for the lowest real-time
/// priority (SCHED_FIFO) and runs with the normal policy where that is not allowed.
class ThreadPeriodicEvent final : public IPeriodicEvent {
public:
    using Clock = std::chrono::steady_clock;

    /// How long before a deadline the thread stops sleeping and starts spinning.
    static constexpr std::chrono::microseconds kSpinMargin{300};

    ThreadPeriodicEvent();
    ~ThreadPeriodicEvent() override;
    ThreadPeriodicEvent(const ThreadPeriodicEvent&) = delete;
    ThreadPeriodicEvent& operator=(const ThreadPeriodicEvent&) = delete;

    bool SetCallback(std::uint32_t periodMs, std::function<void()> callback) override;
    void Cancel() override;

    /// The deadline after `previous` on the grid of `period`: the first one later than `now`.
    static Clock::time_point NextDeadline(Clock::time_point previous, Clock::duration period,
                                          Clock::time_point now);

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state, Clock::time_point start);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
