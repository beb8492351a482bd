// korvane: the control program of the Korvane PLL FM detector board. The composition root:
// the application with every window and the automation server plugged in.
#include "CAutomationServer.h"
#include "CKorvaneApp.h"
#include "CMonitorWnd.h"
#include "CPhasePlotDlg.h"

#include <csignal>

int main(int argc, char** argv) {
    // A recording that reaches the file-size limit gets an error it can report, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    CKorvaneApp app;
    app.SetPhasePlotRunner([](CKorvane& controller, QWidget* owner) {
        CPhasePlotDlg dialog(controller, {}, owner);
        dialog.exec();
    });
    app.SetMonitorFactory([](CKorvane& controller, QWidget* owner) -> QWidget* {
        return new CMonitorWnd(controller, {}, owner);
    });
    CAutomationServer server; // after the application, so it goes before the Qt objects do
    app.SetAutomationServer(&server);
    return app.Run(argc, argv);
}
