#include "PhasePlotFixture.h"

#include "CDialogServices.h"
#include "CEntryField.h"
#include "CPhasePlotChart.h"
#include "CSettingsStore.h"
#include "InstrumentPlatform.h"
#include "KorvaneEvents.h"
#include "ListenerEvent.h"
#include "VirtualPlatform.h"
#include "VirtualTimerService.h"

#include <QApplication>
#include <QFile>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>

// --- EventLog -------------------------------------------------------------------------------

EventLog::EventLog(CKorvane& controller)
    : m_controller(controller), m_entry{this, &EventLog::Handler} {
    m_controller.AddListener(m_entry);
}

EventLog::~EventLog() {
    m_controller.RemoveListener(m_entry);
}

void EventLog::Handler(void* listener, const ListenerEvent& event) {
    int sub = -1;
    if (event.code == KorvaneEvent::Reading) {
        return; // one a status poll
    }
    if (event.code == KorvaneEvent::Changed && event.data != nullptr) {
        sub = *static_cast<const std::int32_t*>(event.data);
        if (sub >= KorvaneChange::PllFrq) {
            return; // readouts of the status poll
        }
    }
    static_cast<EventLog*>(listener)->m_events.emplace_back(event.code, sub);
}

std::vector<int> EventLog::Changes() const {
    std::vector<int> changes;
    for (const auto& [code, sub] : m_events) {
        if (code == KorvaneEvent::Changed) {
            changes.push_back(sub);
        }
    }
    return changes;
}

// --- PhasePlotFixture -----------------------------------------------------------------------

PhasePlotFixture::PhasePlotFixture(const SimOptions& options)
    : m_sim(options),
      m_controller(VirtualPlatform(m_sim, m_delay, m_clock,
                                   m_dir.filePath(QStringLiteral("korvane.ini")).toStdString())) {}

PhasePlotFixture::~PhasePlotFixture() {
    m_controller.ClosePort();
}

void PhasePlotFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // Every test starts without stored window state.
    QFile::remove(
        CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane")).UserStorePath());
    ASSERT_EQ(m_controller.OpenPort("1"), 1);
}

std::unique_ptr<CPhasePlotDlg> PhasePlotFixture::MakeDialog(QWidget* parent) {
    return std::make_unique<CPhasePlotDlg>(
        m_controller, [this] { return std::make_unique<VirtualTimerService>(m_clock); }, parent);
}

std::unique_ptr<CPhasePlotDlg> PhasePlotFixture::OpenDialog(QWidget* parent) {
    auto dialog = MakeDialog(parent);
    dialog->show();
    Settle();
    return dialog;
}

void PhasePlotFixture::Type(CEntryField* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void PhasePlotFixture::Click(CPhasePlotDlg& dialog, int id) {
    QPushButton* button = dialog.Button(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    ASSERT_TRUE(button->isEnabled()) << "button " << id << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

void PhasePlotFixture::Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QList<QPointF> PhasePlotFixture::PlottedPoints(const CPhasePlotDlg& dialog) {
    QLineSeries* series = dialog.Chart().Series(0);
    return series ? series->points() : QList<QPointF>();
}

void PhasePlotFixture::RunSweep(CPhasePlotDlg& dialog) {
    Click(dialog, CPhasePlotDlg::kStartAbortButton);
    ASSERT_TRUE(m_controller.IsPhaseSweepMeasuring());
    const std::uint64_t duration = std::uint64_t(m_controller.GetPhaseSweepSamples() + 1) *
                                       m_controller.GetPhaseSweepTimePerSample() +
                                   100;
    Advance(duration);
    ASSERT_FALSE(m_controller.IsPhaseSweepMeasuring());
}
