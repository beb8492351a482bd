#pragma once

#include "CKorvaneAppDlg.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IAutomationServer;
struct CommandLine;
struct ScpiServerOptions;
class QApplication;

/// The application: reads the command line, sets up the platform (the ppdev ports or the
/// simulated board, the Qt timers), connects to the object runtime (the D-Bus session bus)
/// and runs the one main dialog modally; the program ends when the dialog ends.
///
/// Start modes: a user start, or an automation start (-Automation, -Embedding,
/// --automation). A user start runs without a session bus (automation is then unavailable);
/// an automation start without one shows string 100 and ends.
class CKorvaneApp {
public:
    CKorvaneApp();
    ~CKorvaneApp();
    CKorvaneApp(const CKorvaneApp&) = delete;
    CKorvaneApp& operator=(const CKorvaneApp&) = delete;

    /// The running application (the last one constructed), or null.
    static CKorvaneApp* Instance();

    /// Runs the program; returns its exit code (0 normal end, 1 cannot run, 2 bad command line).
    int Run(int argc, char** argv);

    /// The main dialog while it runs, else null. The automation object finds it here.
    CKorvaneAppDlg* GetMainDialog() const { return m_mainDialog; }
    bool IsAutomationStart() const { return m_automationStart; }
    /// Started with --simulate: on the simulated board.
    bool IsSimulatedStart() const { return m_simulatedStart; }
    /// True when the session bus could be reached at start.
    bool IsAutomationAvailable() const { return m_busAvailable; }

    // --- what other layers plug in (before Run)
    void SetAutomationServer(IAutomationServer* server) { m_server = server; }
    void SetPhasePlotRunner(CKorvaneAppDlg::PhasePlotRunner runner) {
        m_phasePlotRunner = std::move(runner);
    }
    void SetMonitorFactory(CKorvaneAppDlg::MonitorFactory factory) {
        m_monitorFactory = std::move(factory);
    }
    /// Replaces the session-bus check (tests).
    void SetSessionBusCheck(std::function<bool()> check) { m_busCheck = std::move(check); }
    /// Called with the main dialog right before it runs modally (tests end it from here).
    void SetBeforeRunHook(std::function<void(CKorvaneAppDlg&)> hook) {
        m_beforeRun = std::move(hook);
    }

    /// True when a display can be reached: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is
    /// set, or a -platform option is given.
    static bool HasDisplay(const std::vector<std::string>& args);

private:
    int RunMainDialog(const CommandLine& commandLine);

    static CKorvaneApp* s_instance;
    int m_argc = 0;
    std::unique_ptr<QApplication> m_qtApp;
    CKorvaneAppDlg* m_mainDialog = nullptr;
    IAutomationServer* m_server = nullptr;
    CKorvaneAppDlg::PhasePlotRunner m_phasePlotRunner;
    CKorvaneAppDlg::MonitorFactory m_monitorFactory;
    std::function<bool()> m_busCheck;
    std::function<void(CKorvaneAppDlg&)> m_beforeRun;
    bool m_automationStart = false;
    bool m_simulatedStart = false;
    bool m_busAvailable = false;
    std::unique_ptr<ScpiServerOptions> m_scpi; ///< set when the SCPI server is asked for
    bool m_scpiFromSetting = false; ///< by the Config dialog's setting, not the command line
};
