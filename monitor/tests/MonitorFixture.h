#pragma once

#include "CKorvane.h"
#include "CMonitorWnd.h"
#include "ITimerService.h"
#include "ITimerSink.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>

class ITimerHost;

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

/// The window's numbered timers on the controller's virtual clock, so that the status poll and
/// the chart timer run on one time line that the test moves by hand.
class VirtualWindowTimers final : public ITimerService, private ITimerSink {
public:
    explicit VirtualWindowTimers(VirtualClock& clock);
    ~VirtualWindowTimers() override;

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

/// A controller on the simulated board polling every `checkRateMs`, its port open, everything
/// timed by one virtual clock, an empty settings store, a temporary folder for the window's
/// store and files.
class MonitorFixture : public ::testing::Test {
protected:
    explicit MonitorFixture(int checkRateMs = 10);
    ~MonitorFixture() override;

    void SetUp() override;

    /// The window, shown and laid out.
    std::unique_ptr<CMonitorWnd> OpenWindow();
    void Advance(std::uint64_t ms) { m_clock.Advance(ms); }
    /// Lets Qt deliver pending layout and paint events.
    static void Settle();
    /// The points of a strip's values.
    static QList<QPointF> Points(const CMonitorWnd& window, int strip);
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    SimulatedPlatform m_sim;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    CKorvane m_controller;
    int m_checkRate;
};
