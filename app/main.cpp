// korvane: the control program of the Korvane PLL FM detector board.
#include "CKorvaneApp.h"

#include <csignal>

#ifdef KORVANE_WITH_AUTOMATION
#include "CAutomationServer.h"
#endif
#ifdef KORVANE_WITH_PHASEPLOT
#include "CPhasePlotDlg.h"
#endif
#ifdef KORVANE_WITH_MONITOR
#include "CMonitorWnd.h"
#endif

int main(int argc, char** argv) {
    // A recording that reaches the file-size limit gets an error it can report, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    CKorvaneApp app;
#ifdef KORVANE_WITH_PHASEPLOT
    app.SetPhasePlotRunner([](CKorvane& controller, QWidget* owner) {
        CPhasePlotDlg dialog(controller, {}, owner);
        dialog.exec();
    });
#endif
#ifdef KORVANE_WITH_MONITOR
    app.SetMonitorFactory([](CKorvane& controller, QWidget* owner) -> QWidget* {
        return new CMonitorWnd(controller, {}, owner);
    });
#endif
#ifdef KORVANE_WITH_AUTOMATION
    CAutomationServer server; // after the application, so it goes before the Qt objects do
    app.SetAutomationServer(&server);
#endif
    return app.Run(argc, argv);
}
