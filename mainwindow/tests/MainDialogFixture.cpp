/*
 * Sets up the main dialog on a simulated board, with virtual clocks in place of real timers. Start
 * builds the platform on first use, then constructs, initialises and shows the dialog; tests then
 * move time forward by hand. Profile lines have to be written before Start to be there when the
 * dialog initialises. EventSpy listens to a controller for as long as the spy lives, so the
 * controller must outlive it.
 */
#include "MainDialogFixture.h"

#include "CDialogServices.h"
#include "CKorvane.h"
#include "CPllBoard.h"
#include "CSettingsStore.h"
#include "KorvaneEvents.h"
#include "QtWaitCursor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fstream>
#include <sstream>
#include <stdexcept>

// --- EventSpy --------------------------------------------------------------------------------

EventSpy::EventSpy(CKorvane& controller) : m_controller(controller) {
    m_controller.AddListener(ListenerEntry{this, &EventSpy::Handler});
}

EventSpy::~EventSpy() {
    // The same object and handler pair as in the constructor identifies the entry to remove.
    m_controller.RemoveListener(ListenerEntry{this, &EventSpy::Handler});
}

void EventSpy::Handler(void* listener, const ListenerEvent& event) {
    auto* spy = static_cast<EventSpy*>(listener);
    if (event.code == KorvaneEvent::Reading) {
        return; // one a status poll
    }
    // The sub-code is copied out here, so the spy keeps no pointer into the event; a change
    // without data counts as sub-code 0.
    const std::int32_t sub = event.code == KorvaneEvent::Changed && event.data
                                 ? *static_cast<const std::int32_t*>(event.data)
                                 : 0;
    spy->m_events.push_back({event.code, sub});
}

int EventSpy::Changes(std::int32_t subCode) const {
    int n = 0;
    for (const auto& e : m_events)
        n += e.code == KorvaneEvent::Changed && e.subCode == subCode;
    return n;
}

int EventSpy::Count(std::int32_t code) const {
    int n = 0;
    for (const auto& e : m_events)
        n += e.code == code;
    return n;
}

// --- MainDialogTest ----------------------------------------------------------------------------

MainDialogTest::MainDialogTest() {
    ClearHome();
    options.noise = 0.0; // readouts the tests can predict
}

MainDialogTest::~MainDialogTest() {
    Destroy();
}

void MainDialogTest::ClearHome() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // QDir takes an empty path as the current directory, so without this check an unset variable
    // would delete the working directory.
    if (!config.isEmpty())
        QDir(config).removeRecursively();
    QDir().mkpath(config);
}

InstrumentPlatform& MainDialogTest::Platform() {
    // Built once per test: later changes to options have no effect, and the board keeps its state
    // when Start runs again.
    if (!m_sim) {
        m_sim = std::make_unique<SimulatedPlatform>(options);
        m_platform.portIo = m_sim.get();
        m_platform.portAccess = m_sim.get();
        m_platform.delay = &delay;
        m_platform.timers = &clock;
        m_platform.clock = &clock;
        m_platform.periodicEvents = &clock;
        m_platform.profilePath = ProfilePath();
    }
    return m_platform;
}

CKorvaneAppDlg& MainDialogTest::Start() {
    // The old dialog goes first, so that two never share the one platform.
    Destroy();
    m_dialog = std::make_unique<CKorvaneAppDlg>(Platform());
    if (!m_dialog->Initialize())
        ADD_FAILURE() << "the main dialog did not initialise";
    m_dialog->CenterFrqField().SetTimerService(fieldClock.CreateTimers());
    m_dialog->OffsetFrqField().SetTimerService(fieldClock.CreateTimers());
    m_dialog->show();
    return *m_dialog;
}

void MainDialogTest::Destroy() {
    m_dialog.reset();
}

CKorvane& MainDialogTest::Controller() {
    CKorvane* controller = m_dialog ? m_dialog->GetController() : nullptr;
    if (!controller)
        throw std::logic_error("no controller");
    return *controller;
}

QWidget* MainDialogTest::FindControl(int id) const {
    return m_dialog ? CDialogServices::FindControl(m_dialog.get(), id) : nullptr;
}

std::string MainDialogTest::ProfilePath() const {
    return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/korvane.ini";
}

void MainDialogTest::WriteLastConfig(const std::vector<std::string>& lines) {
    // Binary mode keeps the line ends as written; appending keeps what the profile already holds,
    // so a second call adds a second section.
    std::ofstream out(ProfilePath(), std::ios::binary | std::ios::app);
    out << "[Korvane-LastConfig]\r\n";
    for (const auto& line : lines)
        out << line << "\r\n";
}

std::string MainDialogTest::ProfileText() const {
    std::ifstream in(ProfilePath(), std::ios::binary);
    std::ostringstream text;
    // A missing file inserts nothing, so the result is then empty.
    text << in.rdbuf();
    return text.str();
}

QString MainDialogTest::StoreText() {
    QFile file(
        CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane")).UserStorePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::uint32_t TuningWord(double hz) {
    // A simulation of its own, with default options, keeps the result independent of the test's
    // board.
    SimulatedPlatform sim;
    ImmediateDelay delay;
    const CPllBoard board(sim, sim, delay);
    return static_cast<std::uint32_t>(board.FrequencyToWord(hz));
}
