/*
 * Keeps the running timers of several services in one list and fires them in order of due time
 * when Advance moves the clock. Each service passes its calls on with itself as owner, so equal
 * ids of different services stay apart; Advance calls back through Tick.
 */
#include "CVirtualClock.h"

#include <algorithm>

/// The timers of one window on the clock.
class CVirtualClock::Timers final : public ITimerService {
public:
    explicit Timers(CVirtualClock& clock) : m_clock(clock) {}
    // Removes this service's entries, so the clock does not tick a destroyed owner.
    ~Timers() override { m_clock.Forget(this); }

    void SetHandler(Handler handler) override { m_handler = std::move(handler); }
    void StartTimer(int id, int periodMs) override { m_clock.Start(this, id, periodMs); }
    void StopTimer(int id) override { m_clock.Stop(this, id); }
    bool IsTimerRunning(int id) const override { return m_clock.IsRunning(this, id); }

    void Tick(int id) {
        if (m_handler) {
            m_handler(id);
        }
    }

private:
    CVirtualClock& m_clock;
    Handler m_handler;
};

CVirtualClock::CVirtualClock() = default;
CVirtualClock::~CVirtualClock() = default;

std::unique_ptr<ITimerService> CVirtualClock::CreateTimers() {
    return std::make_unique<Timers>(*this);
}

void CVirtualClock::Start(Timers* owner, int id, int periodMs) {
    Stop(owner, id);
    // A period of 0 would stay due forever and keep Advance from ending.
    const std::int64_t period = std::max(1, periodMs);
    m_entries.push_back({owner, id, period, m_now + period, m_nextOrder++});
}

void CVirtualClock::Stop(Timers* owner, int id) {
    std::erase_if(m_entries, [&](const Entry& e) { return e.owner == owner && e.id == id; });
}

bool CVirtualClock::IsRunning(const Timers* owner, int id) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.owner == owner && e.id == id; });
}

void CVirtualClock::Forget(Timers* owner) {
    std::erase_if(m_entries, [&](const Entry& e) { return e.owner == owner; });
}

void CVirtualClock::Advance(std::int64_t ms) {
    const std::int64_t end = m_now + std::max<std::int64_t>(0, ms);
    for (;;) {
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const Entry& a, const Entry& b) {
                                         return a.due != b.due ? a.due < b.due : a.order < b.order;
                                     });
        if (next == m_entries.end() || next->due > end) {
            break;
        }
        m_now = next->due;
        // Rescheduled before the tick, so the handler can stop or restart this very timer. With a
        // 400 ms timer whose handler swaps it for a 50 ms one, Advance(500) ticks at 400, 450 and
        // 500.
        next->due += next->period;
        // The new order puts it behind others due at the same time.
        next->order = m_nextOrder++;
        Timers* owner = next->owner;
        const int id = next->id;
        // The handler may start, stop or destroy timers: `next` is not used after this call.
        owner->Tick(id);
    }
    m_now = end;
}
