#pragma once

#include "CKorvane.h"
#include "CPhasePlotDlg.h"
#include "ImmediateDelay.h"
#include "ListenerEntry.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <ostream>

class CEntryField;

/// Lets the tests print texts they compare.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
struct ListenerEvent;

/// Records the controller's events in the order they are sent: (code, sub-code or -1), except
/// the readouts that the status poll sends on its own.
class EventLog {
public:
    explicit EventLog(CKorvane& controller);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    const std::vector<std::pair<int, int>>& Events() const { return m_events; }
    /// Sub-codes of the events 1000, in order.
    std::vector<int> Changes() const;
    void Clear() { m_events.clear(); }

private:
    static void Handler(void* listener, const ListenerEvent& event);

    CKorvane& m_controller;
    ListenerEntry m_entry;
    std::vector<std::pair<int, int>> m_events;
};

/// A controller on the simulated board with its port open, everything timed by one virtual
/// clock, an empty settings store, and the dialog opened on them.
class PhasePlotFixture : public ::testing::Test {
protected:
    explicit PhasePlotFixture(const SimOptions& options = {});
    ~PhasePlotFixture() override;

    void SetUp() override;

    /// A dialog on the controller whose timers run on the virtual clock.
    std::unique_ptr<CPhasePlotDlg> MakeDialog(QWidget* parent = nullptr);
    /// MakeDialog, shown and laid out, as the modal run shows it.
    std::unique_ptr<CPhasePlotDlg> OpenDialog(QWidget* parent = nullptr);

    void Advance(std::uint64_t ms) { m_clock.Advance(ms); }
    /// Replaces the field's text as the user types it.
    static void Type(CEntryField* field, const QString& text);
    /// Clicks the push button `id` of the dialog.
    static void Click(CPhasePlotDlg& dialog, int id);
    /// Lets Qt deliver pending layout and paint events (no timers are involved).
    static void Settle();
    /// Points of the plotted series (empty when there is none).
    static QList<QPointF> PlottedPoints(const CPhasePlotDlg& dialog);
    /// Starts a sweep with the button and runs the clock until it has ended.
    void RunSweep(CPhasePlotDlg& dialog);

    QTemporaryDir m_dir;
    SimulatedPlatform m_sim;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    CKorvane m_controller;
};
