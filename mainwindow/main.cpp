// korvane: the control program of the Korvane PLL FM detector board.
#include "CKorvaneApp.h"

#ifdef KORVANE_WITH_AUTOMATION
#include "CAutomationServer.h"
#endif
#ifdef KORVANE_WITH_PHASEPLOT
#include "CPhasePlotDlg.h"
#endif

int main(int argc, char** argv) {
    CKorvaneApp app;
#ifdef KORVANE_WITH_PHASEPLOT
    app.SetPhasePlotRunner([](CKorvane& controller, QWidget* owner) {
        CPhasePlotDlg dialog(controller, {}, owner);
        dialog.exec();
    });
#endif
#ifdef KORVANE_WITH_AUTOMATION
    CAutomationServer server; // after the application, so it goes before the Qt objects do
    app.SetAutomationServer(&server);
#endif
    return app.Run(argc, argv);
}
