#include "CKorvaneApp.h"

#include "CKorvane.h"
#include "IAutomationServer.h"
#include "MainDialogFixture.h"
#include "StringTable.h"

#include <QTimer>

#include <vector>

namespace {

class FakeServer final : public IAutomationServer {
public:
    bool RegisterRunning(CKorvaneApp& app) override {
        ++registered;
        sawApp = &app;
        return true;
    }
    void RenewRegistration(CKorvaneApp& app) override {
        ++renewed;
        sawApp = &app;
    }
    int registered = 0;
    int renewed = 0;
    CKorvaneApp* sawApp = nullptr;
};

/// Runs the whole program in this process on the simulated board; the main dialog is closed
/// as soon as its modal run begins.
class Application : public MainDialogTest {
protected:
    int Run(std::vector<std::string> args, bool bus) {
        args.insert(args.begin(), "korvane");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        app.SetSessionBusCheck([bus] { return bus; });
        app.SetAutomationServer(&server);
        app.SetBeforeRunHook([this](CKorvaneAppDlg& dialog) {
            ++runs;
            ranWithPort = dialog.GetController() && dialog.GetController()->IsConnected();
            sawDialog = CKorvaneApp::Instance()->GetMainDialog() == &dialog;
            QTimer::singleShot(0, &dialog, [&dialog] {
                shownWhenRunning = dialog.isVisible();
                dialog.close();
            });
        });
        return app.Run(static_cast<int>(args.size()), argv.data());
    }

    CKorvaneApp app;
    FakeServer server;
    int runs = 0;
    bool ranWithPort = false;
    bool sawDialog = false;
    static inline bool shownWhenRunning = false;
};

TEST_F(Application, UserStartWithoutSessionBusStillRuns) {
    EXPECT_EQ(Run({"--simulate=noise=0"}, false), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranWithPort);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(shownWhenRunning);
    EXPECT_FALSE(app.IsAutomationStart());
    EXPECT_FALSE(app.IsAutomationAvailable());
    EXPECT_EQ(server.registered + server.renewed, 0);
    EXPECT_EQ(app.GetMainDialog(), nullptr);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_NE(ProfileText().find("[Korvane-LastConfig]"), std::string::npos);
}

TEST_F(Application, TheMonitorOptionOpensTheMonitorBesideTheMainWindow) {
    QWidget* made = nullptr;
    bool visibleWhenRunning = false;
    app.SetMonitorFactory([&made](CKorvane&, QWidget* owner) {
        made = new QWidget(owner, Qt::Window);
        return made;
    });
    app.SetBeforeRunHook([&](CKorvaneAppDlg& dialog) {
        visibleWhenRunning = dialog.GetMonitor() == made && made && made->isVisible() &&
                             dialog.isVisible();
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    });
    std::vector<std::string> args = {"korvane", "--simulate", "--monitor"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    app.SetSessionBusCheck([] { return false; });
    EXPECT_EQ(app.Run(int(args.size()), argv.data()), 0);
    EXPECT_TRUE(visibleWhenRunning);

    // without the option there is none
    made = nullptr;
    app.SetBeforeRunHook([&](CKorvaneAppDlg& dialog) {
        visibleWhenRunning = dialog.GetMonitor() != nullptr;
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    });
    args.pop_back();
    argv.clear();
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(app.Run(int(args.size()), argv.data()), 0);
    EXPECT_FALSE(visibleWhenRunning);
    EXPECT_EQ(made, nullptr);
}

TEST_F(Application, UserStartRenewsTheRegistration) {
    EXPECT_EQ(Run({"--simulate"}, true), 0);
    EXPECT_EQ(server.renewed, 1);
    EXPECT_EQ(server.registered, 0);
    EXPECT_EQ(server.sawApp, &app);
    EXPECT_TRUE(app.IsAutomationAvailable());
}

TEST_F(Application, AutomationStartPublishesAndShowsTheDialog) {
    for (const char* sw : {"-Automation", "-Embedding", "--automation"}) {
        SCOPED_TRACE(sw);
        server = FakeServer();
        runs = 0;
        EXPECT_EQ(Run({sw, "--simulate"}, true), 0);
        EXPECT_EQ(server.registered, 1);
        EXPECT_EQ(server.renewed, 0);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(shownWhenRunning);
        EXPECT_TRUE(app.IsAutomationStart());
    }
}

TEST_F(Application, AutomationStartWithoutSessionBusSaysSoAndEnds) {
    EXPECT_EQ(Run({"-Automation", "--simulate"}, false), 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(server.registered, 0);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, ResourceString(100));
    EXPECT_EQ(ProfileText(), "");
}

TEST_F(Application, BadCommandLineEndsBeforeAnything) {
    EXPECT_EQ(Run({"--simulate", "--bogus"}, true), 2);
    EXPECT_EQ(Run({"--simulate=q=0"}, true), 2);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(Application, NoBoardOnThePortIsNotAnEnd) {
    EXPECT_EQ(Run({"--simulate=ports=none"}, false), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ranWithPort);
}

} // namespace
