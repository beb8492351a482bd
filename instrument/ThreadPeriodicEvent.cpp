#include "ThreadPeriodicEvent.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/prctl.h>
#include <system_error>

struct ThreadPeriodicEvent::State {
    std::mutex mutex;
    std::condition_variable wake; ///< wakes the sleeping thread on Cancel
    std::condition_variable idle; ///< tells Cancel that a running call has finished
    bool cancelled = false;
    bool inCallback = false;
    std::atomic<bool> cancelRequested{false}; ///< read while spinning, without the mutex
    std::thread::id worker;
    std::function<void()> callback;
    Clock::duration period{};
};

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

ThreadPeriodicEvent::ThreadPeriodicEvent() : m_state(std::make_shared<State>()) {}

ThreadPeriodicEvent::~ThreadPeriodicEvent() {
    Cancel();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach(); // the thread owns its state and ends after this call
        } else {
            m_thread.join();
        }
    }
}

bool ThreadPeriodicEvent::SetCallback(std::uint32_t periodMs, std::function<void()> callback) {
    if (periodMs == 0 || !callback || m_thread.joinable()) {
        return false;
    }
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled) {
            return false;
        }
        m_state->callback = std::move(callback);
        m_state->period = std::chrono::milliseconds(periodMs);
    }
    try {
        m_thread = std::thread(&ThreadPeriodicEvent::Run, m_state, Clock::now());
    } catch (const std::system_error&) {
        return false;
    }
    // Where the system allows it, the lowest real-time priority lets the thread run the moment
    // its sleep ends instead of queueing behind a busy machine. Without the right to it the
    // thread keeps the normal policy.
    sched_param realtime{};
    realtime.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    ::pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &realtime);
    return true;
}

void ThreadPeriodicEvent::Cancel() {
    std::unique_lock lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->cancelRequested.store(true, std::memory_order_relaxed);
    m_state->wake.notify_all();
    if (m_state->worker != std::this_thread::get_id()) {
        m_state->idle.wait(lock, [this] { return !m_state->inCallback; });
    }
}

ThreadPeriodicEvent::Clock::time_point ThreadPeriodicEvent::NextDeadline(Clock::time_point previous,
                                                                         Clock::duration period,
                                                                         Clock::time_point now) {
    Clock::time_point next = previous + period;
    if (next <= now) {
        next += ((now - next) / period + 1) * period;
    }
    return next;
}

void ThreadPeriodicEvent::Run(const std::shared_ptr<State>& state, Clock::time_point start) {
    // Sleeps may end this late at most; the default slack of 50 us would eat the spin margin.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    {
        std::lock_guard lock(state->mutex);
        state->worker = std::this_thread::get_id();
    }
    Clock::time_point deadline = start + state->period;
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            if (state->wake.wait_until(lock, deadline - kSpinMargin,
                                       [&] { return state->cancelled; })) {
                break;
            }
        }
        while (Clock::now() < deadline && !state->cancelRequested.load(std::memory_order_relaxed)) {
            CpuRelax();
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) {
                break;
            }
            state->inCallback = true;
        }
        state->callback();
        {
            std::lock_guard lock(state->mutex);
            state->inCallback = false;
        }
        state->idle.notify_all();
        deadline = NextDeadline(deadline, state->period, Clock::now());
    }
}
