// korvane-testhost: the program korvane with a test door (CTestHostControl) on the bus, and
// message boxes answered at once. The automation tests start it through bus activation.
#include "CAutomationServer.h"
#include "CKorvaneApp.h"
#include "CScriptedPrompts.h"
#include "CTestHostControl.h"

#include <QDBusConnection>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    CScriptedPrompts prompts;
    CKorvaneApp app;
    CAutomationServer server;
    app.SetAutomationServer(&server);
    std::unique_ptr<CTestHostControl> control;
    app.SetBeforeRunHook([&](CKorvaneAppDlg& dialog) {
        control = std::make_unique<CTestHostControl>(dialog, prompts);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerObject(QStringLiteral("/KorvaneTestHost"), control.get(),
                           QDBusConnection::ExportAllSlots);
        // Tests that start the host themselves learn its bus name here.
        std::printf("korvane-testhost: ready on %s\n", qPrintable(bus.baseService()));
        std::fflush(stdout);
    });
    const int code = app.Run(argc, argv);
    control.reset();
    return code;
}
