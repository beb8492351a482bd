#pragma once

#include "ITimerService.h"
#include "ITimerSink.h"

#include <memory>
#include <set>

class ITimerHost;
class VirtualClock;

/// Numbered window timers on the controller's virtual clock, so that a window's timers (a plot
/// or chart timer, its fields' notify timers), the status poll and the sweep's periodic callback
/// all run on one time line that the test moves by hand.
class VirtualTimerService final : public ITimerService, private ITimerSink {
public:
    explicit VirtualTimerService(VirtualClock& clock);
    ~VirtualTimerService() override;

    void SetHandler(Handler handler) override { m_handler = std::move(handler); }
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    bool IsTimerRunning(int id) const override { return m_running.count(id) != 0; }

private:
    void OnTimer(int id) override;

    std::unique_ptr<ITimerHost> m_host;
    Handler m_handler;
    std::set<int> m_running;
};
