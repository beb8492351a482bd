/*
 * Takes the program from its command line to the end of the main dialog. Run settles the
 * arguments, the Qt application, the remote control options and the session bus in that order,
 * then hands over to RunMainDialog, which builds the instrument platform and the dialog on its
 * stack. Between the two, m_scpi carries the server's options, and m_scpiFromSetting decides
 * whether a server that cannot listen ends the start. m_mainDialog points at the dialog only while
 * RunMainDialog is running.
 */
#include "CKorvaneApp.h"

#include "BusyWaitDelay.h"
#include "CDialogServices.h"
#include "CScpiServer.h"
#include "CommandLine.h"
#include "IAutomationServer.h"
#include "PpdevPort.h"
#include "QtTimerHostFactory.h"
#include "QtWaitCursor.h"
#include "RemoteControlSetting.h"
#include "SimulatedPlatform.h"
#include "StringTable.h"
#include "TerminationSignals.h"
#include "ThreadPeriodicEventFactory.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdlib>
#include <iostream>

#ifndef KORVANE_VERSION
// Has to be a string literal, as QStringLiteral below takes nothing else.
#define KORVANE_VERSION "unknown"
#endif

CKorvaneApp* CKorvaneApp::s_instance = nullptr;

CKorvaneApp::CKorvaneApp() {
    s_instance = this;
}

CKorvaneApp::~CKorvaneApp() {
    m_scpi.reset();
    // A later object may have taken over s_instance; it then stays with that one.
    if (s_instance == this)
        s_instance = nullptr;
}

CKorvaneApp* CKorvaneApp::Instance() {
    return s_instance;
}

// A variable that is set but empty counts as not set. A platform given as an argument is enough
// without any variable, since Qt reads that option itself.
bool CKorvaneApp::HasDisplay(const std::vector<std::string>& args) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    for (const std::string& arg : args)
        if (arg == "-platform" || arg == "--platform" || arg.rfind("-platform=", 0) == 0)
            return true;
    return false;
}

int CKorvaneApp::Run(int argc, char** argv) {
    // With argc 3 this takes argv[1] and argv[2]. With argc 0 both ends are argv, so the range is
    // empty instead of running backwards.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine commandLine = CommandLine::Parse(args);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::cout << CommandLine::Usage();
        return kExitOk;
    case CommandLine::Action::Version:
        std::cout << CommandLine::VersionText();
        return kExitOk;
    case CommandLine::Action::Error:
        std::cerr << "korvane: " << commandLine.error << "\n"
                  << "Try 'korvane --help' for more information.\n";
        return kExitUsage;
    case CommandLine::Action::Run:
        break;
    }
    m_automationStart = commandLine.automationStart;
    m_simulatedStart = commandLine.simulate;
    if (commandLine.scpi) {
        // Parsed before Qt starts, so a bad option gives the usage exit code even where there is
        // no display.
        std::string problem;
        auto options = ScpiServerOptions::Parse(commandLine.scpiListen, commandLine.scpiAllow,
                                                commandLine.scpiReadOnly, problem);
        if (!options) {
            std::cerr << "korvane: " << problem << "\n";
            return kExitUsage;
        }
        m_scpi = std::make_unique<ScpiServerOptions>(*options);
    }

    // An application object that already exists is used as it is, and then no display is looked
    // for. The check comes before construction because QApplication aborts the process when it can
    // load no platform plugin.
    if (!QApplication::instance()) {
        if (!HasDisplay(args)) {
            std::cerr << "korvane: cannot open a window: no display is set (neither DISPLAY nor "
                         "WAYLAND_DISPLAY).\n"
                         "Start it from a desktop session, or set QT_QPA_PLATFORM=offscreen to "
                         "run it without a screen.\n";
            return kExitFailure;
        }
        // QApplication keeps a reference to the count it is given, so it gets the member, not the
        // parameter that ends with this call.
        m_argc = argc;
        m_qtApp = std::make_unique<QApplication>(m_argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Wendmark"));

    // Without --scpi, the Config dialog's "Remote control" setting may ask for the server.
    if (!commandLine.scpi) {
        const RemoteControlSetting remote = RemoteControlSetting::Load();
        std::string problem;
        auto options =
            remote.enabled ? ScpiServerOptions::Parse(remote.listen.toStdString(),
                                                      remote.allow.toStdString(),
                                                      remote.readOnly, problem)
                           : std::nullopt;
        // Options that do not parse end the start when they come from --scpi, but from the stored
        // setting they only cost the server. A setting that is off also gives no options, and
        // stays silent.
        if (options) {
            m_scpi = std::make_unique<ScpiServerOptions>(*options);
            m_scpiFromSetting = true;
        } else if (remote.enabled) {
            std::cerr << "korvane: the Remote control setting cannot be taken, so no SCPI "
                         "server runs: "
                      << problem << "\n";
        }
    }

    // 1: the object runtime is the session bus
    m_busAvailable = m_busCheck ? m_busCheck() : QDBusConnection::sessionBus().isConnected();
    // Without the bus no client can reach an automation start, so it ends here; a user start goes
    // on and only skips the renewal.
    if (m_automationStart && !m_busAvailable) {
        CDialogServices::MessageBox(nullptr, ResourceString(100));
        return kExitFailure;
    }
    // 3: publish for the client, or repair the registration
    if (m_server) {
        // The dialog does not exist yet: the server is given this object and looks the dialog up
        // when a client asks.
        if (m_automationStart)
            m_server->RegisterRunning(*this);
        else if (m_busAvailable)
            m_server->RenewRegistration(*this);
    }
    // 4: the main dialog, in both start modes
    return RunMainDialog(commandLine);
}

int CKorvaneApp::RunMainDialog(const CommandLine& commandLine) {
    const bool simulate = commandLine.simulate;
    const SimOptions& sim = commandLine.sim;
    const bool monitor = commandLine.monitor;
    // One of these two is filled, by start mode. The platform holds bare pointers to it and to the
    // helpers below, so all of them are declared before the dialog: locals are destroyed in
    // reverse order, and the dialog goes first.
    std::unique_ptr<SimulatedPlatform> simulated;
    std::unique_ptr<PpdevPort> ppdev;
    InstrumentPlatform platform;
    if (simulate) {
        simulated = std::make_unique<SimulatedPlatform>(sim);
        platform.portIo = simulated.get();
        platform.portAccess = simulated.get();
        platform.simulated = true;
    } else {
        ppdev = std::make_unique<PpdevPort>();
        platform.portIo = ppdev.get();
        platform.portAccess = ppdev.get();
    }
    BusyWaitDelay delay;
    QtTimerHostFactory timers;
    ThreadPeriodicEventFactory periodicEvents;
    QtWaitCursor waitCursor;
    platform.delay = &delay;
    platform.timers = &timers;
    platform.periodicEvents = &periodicEvents;
    platform.waitCursor = &waitCursor;

    CKorvaneAppDlg dialog(platform);
    dialog.SetPhasePlotRunner(m_phasePlotRunner);
    dialog.SetMonitorFactory(m_monitorFactory);
    // A logout or a Ctrl-C closes the program as the user's close does; a request that comes
    // before the dialog runs waits for its run.
    const TerminationSignals termination([&dialog](int) { dialog.RequestClose(); });
    // Points at a local, so both returns below clear it before the dialog is destroyed.
    m_mainDialog = &dialog;
    int exitCode = kExitOk;
    std::unique_ptr<CScpiServer> scpi; // goes before the dialog and its controller
    if (dialog.Initialize()) {
        // The server works on the dialog's controller, so it is built only once Initialize has
        // succeeded.
        if (m_scpi) {
            scpi = std::make_unique<CScpiServer>(*dialog.GetController(), *m_scpi,
                                                 KORVANE_VERSION);
            std::string problem;
            if (!scpi->Listen(problem)) {
                // A server asked for by --scpi is what this start is for, so failing to listen
                // ends it with an error code.
                if (!m_scpiFromSetting) {
                    std::cerr << "korvane: " << problem << "\n";
                    m_mainDialog = nullptr;
                    return kExitFailure;
                }
                // The setting asked for it, not this start: the window runs without it.
                std::cerr << "korvane: " << problem << "; no SCPI server runs\n";
                scpi.reset();
            }
        }
        if (monitor) {
            dialog.show(); // the main window first, the monitor beside it
            dialog.OpenMonitor();
        }
        // The last chance to act on the finished dialog, as exec returns only when it closes.
        if (m_beforeRun)
            m_beforeRun(dialog);
        dialog.exec();
    } else {
        // Only a failed Initialize sets another code; what exec returns is not used, so a dialog
        // that ran ends with kExitOk.
        exitCode = dialog.ExitCode();
    }
    m_mainDialog = nullptr;
    return exitCode;
}
