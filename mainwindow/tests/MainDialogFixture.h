#pragma once

#include "CKorvaneAppDlg.h"
#include "CScriptedPrompts.h"
#include "CVirtualClock.h"
#include "IDialogAttachment.h"
#include "ImmediateDelay.h"
#include "InstrumentPlatform.h"
#include "ListenerEntry.h"
#include "ListenerEvent.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKorvane;

/// Records the events of a controller: the code, and the sub-code of event 1000 (else 0).
class EventSpy {
public:
    struct Event {
        std::int32_t code;
        std::int32_t subCode;
    };

    explicit EventSpy(CKorvane& controller);
    ~EventSpy();
    EventSpy(const EventSpy&) = delete;
    EventSpy& operator=(const EventSpy&) = delete;

    const std::vector<Event>& Events() const { return m_events; }
    /// How many events 1000 with `subCode` arrived.
    int Changes(std::int32_t subCode) const;
    /// How many events with `code` arrived.
    int Count(std::int32_t code) const;
    void Clear() { m_events.clear(); }

private:
    static void Handler(void* listener, const ListenerEvent& event);
    CKorvane& m_controller;
    std::vector<Event> m_events;
};

/// Stands in for the automation object: counts how often the dialog let go of it.
class FakeAutomation final : public IDialogAttachment {
public:
    void DetachDialog() override { ++detached; }
    int detached = 0;
};

/// The main dialog on the simulated board, its timers on virtual clocks, in a fresh temporary
/// home (profile file and settings store start empty for every test).
class MainDialogTest : public ::testing::Test {
protected:
    MainDialogTest();
    ~MainDialogTest() override;

    /// The platform for a controller; built from `options` on the first call.
    InstrumentPlatform& Platform();
    /// Starts the main dialog as the program does: construct, initialise, show.
    CKorvaneAppDlg& Start();
    /// Ends and destroys the current dialog (without closing it first).
    void Destroy();
    CKorvaneAppDlg& Dialog() { return *m_dialog; }
    CKorvane& Controller();

    /// Controller time: `ms` of virtual time for its timers (status tick every 300 ms).
    void Advance(std::uint64_t ms) { clock.Advance(ms); }
    /// Entry field time: their notify timers.
    void AdvanceFields(std::int64_t ms) { fieldClock.Advance(ms); }

    template <class T = QWidget> T* Control(int id) const;
    QWidget* FindControl(int id) const;

    /// Writes `lines` ("key=value") as the section "Korvane-LastConfig" of the profile.
    void WriteLastConfig(const std::vector<std::string>& lines);
    std::string ProfileText() const;
    std::string ProfilePath() const;
    /// The user's settings store file as text ("" when missing).
    static QString StoreText();
    static void ClearHome();

    SimOptions options;
    ImmediateDelay delay;
    VirtualClock clock;
    CVirtualClock fieldClock;
    CScriptedPrompts prompts;

private:
    std::unique_ptr<SimulatedPlatform> m_sim;
    InstrumentPlatform m_platform;
    std::unique_ptr<CKorvaneAppDlg> m_dialog;

protected:
    SimulatedPlatform& Sim() {
        Platform();
        return *m_sim;
    }
};

template <class T> T* MainDialogTest::Control(int id) const {
    return qobject_cast<T*>(FindControl(id));
}

/// The tuning word a board on the default quartz is sent for `hz`: what the simulated board
/// decodes when the controller was sent that frequency.
std::uint32_t TuningWord(double hz);
