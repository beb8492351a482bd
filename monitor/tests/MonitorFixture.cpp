#include "MonitorFixture.h"

#include "CMonitorChart.h"
#include "CSettingsStore.h"
#include "InstrumentPlatform.h"

#include <QApplication>
#include <QFile>
#include <QLineSeries>

namespace {

InstrumentPlatform MakePlatform(SimulatedPlatform& sim, ImmediateDelay& delay, VirtualClock& clock,
                                const QTemporaryDir& dir) {
    InstrumentPlatform platform;
    platform.portIo = &sim;
    platform.portAccess = &sim;
    platform.delay = &delay;
    platform.timers = &clock;
    platform.clock = &clock;
    platform.periodicEvents = &clock;
    platform.profilePath = dir.filePath(QStringLiteral("korvane.ini")).toStdString();
    return platform;
}

} // namespace

MonitorFixture::MonitorFixture(int checkRateMs)
    : m_controller(MakePlatform(m_sim, m_delay, m_clock, m_dir)), m_checkRate(checkRateMs) {}

MonitorFixture::~MonitorFixture() {
    m_controller.ClosePort();
}

void MonitorFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    QFile::remove(
        CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane")).UserStorePath());
    ASSERT_EQ(m_controller.SetCheckRate(m_checkRate), 1);
    ASSERT_EQ(m_controller.OpenPort("1"), 1);
}

std::unique_ptr<CMonitorWnd> MonitorFixture::OpenWindow() {
    auto window = std::make_unique<CMonitorWnd>(
        m_controller, [this] { return std::make_unique<VirtualTimerService>(m_clock); }, nullptr,
        m_dir.path().toStdString());
    window->setAttribute(Qt::WA_DeleteOnClose, false); // the test owns it
    window->show();
    Settle();
    return window;
}

void MonitorFixture::Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QList<QPointF> MonitorFixture::Points(const CMonitorWnd& window, int strip) {
    return window.Chart(strip).Values();
}
