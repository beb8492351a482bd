// The main window as a user meets it: it shows the user's settings and the board's real
// condition, nothing older, and every key does what the screen shows. Driven with key and
// mouse events on the real widgets.
#include "MainDialogFixture.h"

#include "AccessibleNames.h"
#include "CAboutDlg.h"
#include "CConfigDlg.h"
#include "CDialogServices.h"
#include "CKorvane.h"
#include "CQtUserPrompts.h"
#include "ReadoutFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

namespace {

class MainDialogUser : public MainDialogTest {
protected:
    std::string Status() { return Control<QLineEdit>(1018)->text().toStdString(); }
    QString Readout() { return Control<QPlainTextEdit>(1017)->toPlainText(); }
    /// The readout shows measured values, not " -".
    bool ShowsValues() {
        return Readout().startsWith(QStringLiteral("Input : ")) && !ShowsNoValues(Readout());
    }

    /// Starts the dialog and makes it the active window, as the user's desktop does, so that
    /// its mnemonics reach it.
    CKorvaneAppDlg& StartActive() {
        CKorvaneAppDlg& dialog = Start();
        Activate(dialog);
        return dialog;
    }
    static void Activate(QWidget& window) {
        // The offscreen platform activates the window system's window, but the application
        // does not always hear of it before the next key arrives.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(window.isActiveWindow());
    }
    /// A key press and release where the keyboard focus is.
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    /// The main dialog with the loop locked on the simulated sensor; `lockedStatus` is what
    /// the status line then says.
    void StartLocked() {
        WriteLastConfig({"CenterFrq=149990.000000", "InputAutoGain=1"});
        StartActive();
        Advance(10 * 300);
        ASSERT_TRUE(Controller().IsLocked());
        lockedStatus = Status();
        ASSERT_TRUE(ShowsValues());
    }
    std::string lockedStatus;

    /// Runs `trigger`, which opens a modal dialog, and hands that dialog to `drive` once it
    /// runs. Returns the dialog's title, or "" when none opened.
    static QString WithModal(const std::function<void()>& trigger,
                             const std::function<void(QWidget&)>& drive) {
        QString title;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            poll.stop();
            title = modal->windowTitle();
            drive(*modal);
            if (modal == QApplication::activeModalWidget())
                modal->close(); // whatever the keys left open
        });
        poll.start();
        trigger();
        poll.stop();
        return title;
    }

    /// Chooses LPT`port` in the configuration dialog with the keyboard, as a user does, and
    /// confirms it with Enter.
    void ChoosePortInTheConfigDialog(int port) {
        const QString title =
            WithModal([this] { QTest::mouseClick(Control<QPushButton>(1010), Qt::LeftButton); },
                      [port](QWidget& config) {
                          Activate(config);
                          Key(Qt::Key_P, Qt::AltModifier); // "&Parallel port:"
                          ASSERT_TRUE(qobject_cast<QComboBox*>(QApplication::focusWidget()));
                          Key(Qt::Key_Home);
                          for (int i = 1; i < port; ++i)
                              Key(Qt::Key_Down);
                          Key(Qt::Key_Return); // OK, the dialog's default button
                          EXPECT_FALSE(config.isVisible());
                      });
        EXPECT_EQ(title, QStringLiteral("Korvane Configuration"));
    }

    /// What the readout shows with no board: every value " -", the scales still there.
    static bool ShowsNoValues(const QString& readout) {
        return readout.startsWith(QStringLiteral("Input :  -")) &&
               readout.contains(QStringLiteral("\nDeltaF:  -")) &&
               readout.contains(QStringLiteral("\nOutput:  -")) &&
               readout.contains(QStringLiteral("\nStatus: UnLocked"));
    }

    /// The widgets the Tab key visits from `start` on, once round.
    std::vector<QWidget*> TabRound(QWidget* start) {
        start->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited;
        for (int i = 0; i < 64; ++i) {
            QWidget* now = QApplication::focusWidget();
            if (!visited.empty() && now == visited.front())
                break;
            visited.push_back(now);
            Key(Qt::Key_Tab);
        }
        return visited;
    }
};

// --- the board's real condition ---------------------------------------------------------------

TEST_F(MainDialogUser, APortWithoutABoardChosenInTheConfigDialogShowsTheBoardGone) {
    StartLocked();
    EXPECT_TRUE(Control(1007)->isEnabled());
    EXPECT_TRUE(Control(1003)->isEnabled());

    ChoosePortInTheConfigDialog(2);
    ASSERT_EQ(Controller().GetComPort(), "2");
    ASSERT_EQ(Controller().IsConnected(), 0);
    EXPECT_EQ(Status(), "LPT2 is not available!");
    EXPECT_FALSE(Control(1007)->isEnabled()) << "the phase plot needs the board";
    EXPECT_FALSE(Control(1003)->isEnabled()) << "so does the search";
    EXPECT_TRUE(ShowsNoValues(Readout())) << Readout().toStdString();

    // The reason stays while the port stays closed; the poll does not cover it.
    Advance(5 * 300);
    EXPECT_EQ(Status(), "LPT2 is not available!");
    EXPECT_TRUE(ShowsNoValues(Readout()));

    // Back on LPT1 the board is there again, and so is what needs it.
    ChoosePortInTheConfigDialog(1);
    ASSERT_EQ(Controller().IsConnected(), 1);
    EXPECT_TRUE(Control(1007)->isEnabled());
    EXPECT_TRUE(Control(1003)->isEnabled());
    Advance(10 * 300);
    EXPECT_EQ(Status(), lockedStatus);
    EXPECT_TRUE(ShowsValues());
}

TEST_F(MainDialogUser, ThePortDiagnosisStaysUntilTheConditionChanges) {
    Sim().SetBusy(1, true);
    StartActive();
    const std::string diagnosis = Status();
    ASSERT_EQ(diagnosis.rfind("LPT1 is not available! ", 0), 0u) << diagnosis;
    ASSERT_NE(diagnosis.find("in use"), std::string::npos);
    Advance(5 * 300);
    EXPECT_EQ(Status(), diagnosis);
    EXPECT_EQ(Control(1018)->toolTip().toStdString(), diagnosis);

    // The other program lets go; choosing the port again opens it.
    Sim().SetBusy(1, false);
    ChoosePortInTheConfigDialog(2);
    ChoosePortInTheConfigDialog(1);
    Advance(300);
    EXPECT_EQ(Status(), "Inputfrequency out of lockrange!");
}

TEST_F(MainDialogUser, WithoutABoardSearchCannotBeStarted) {
    WriteLastConfig({"ComPort=2"});
    StartActive();
    QPushButton* search = Control<QPushButton>(1003);
    EXPECT_FALSE(search->isEnabled());
    QTest::mouseClick(search, Qt::LeftButton);
    Key(Qt::Key_S, Qt::AltModifier); // "&Search"
    Advance(300);
    EXPECT_EQ(Controller().IsSearching(), 0);
    EXPECT_EQ(Status(), "LPT2 is not available!");
    EXPECT_EQ(search->text(), QStringLiteral("&Search"));
}

TEST_F(MainDialogUser, AnUnpluggedBoardDisablesWhatNeedsItAndEndsASearchVisibly) {
    WriteLastConfig({"SearchStartFrq=100000.000000", "SearchEndFrq=140000.000000"});
    Start();
    Advance(300);
    QPushButton* search = Control<QPushButton>(1003);
    QTest::mouseClick(search, Qt::LeftButton);
    Advance(2 * 60);
    ASSERT_EQ(Status().rfind("Searching InputFrq=", 0), 0u) << Status();
    EXPECT_TRUE(search->isEnabled()) << "a running search can be aborted";

    Sim().Board(1)->SetPlugged(false);
    Advance(60); // the search's next step finds the board gone and ends
    EXPECT_EQ(Controller().IsSearching(), 0);
    EXPECT_EQ(search->text(), QStringLiteral("&Search"));
    EXPECT_EQ(Status().rfind("Searching", 0), std::string::npos) << Status();
    Advance(300); // and the poll that takes over says so
    EXPECT_EQ(Status(), "Hardware not detected!");
    EXPECT_FALSE(search->isEnabled());
    EXPECT_FALSE(Control(1007)->isEnabled());

    Sim().Board(1)->SetPlugged(true);
    Advance(300);
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(Control(1007)->isEnabled());
}

TEST_F(MainDialogUser, TheSearchMessageGoesWhenTheSearchEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> config;
        bool abort;
    };
    const Case cases[] = {
        {"aborted while unlocked",
         {"SearchStartFrq=140000.000000", "SearchEndFrq=160000.000000"},
         true},
        {"passed its end without a lock",
         {"SearchStartFrq=100000.000000", "SearchEndFrq=103000.000000"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearHome();
        WriteLastConfig(c.config);
        StartActive();
        Advance(300);
        QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
        Advance(2 * 60);
        ASSERT_EQ(Status().rfind("Searching InputFrq=", 0), 0u) << Status();
        if (c.abort) {
            QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton); // "&Abort"
            EXPECT_EQ(Controller().IsSearching(), 0);
        }
        for (int i = 0; i < 100 && Controller().IsSearching(); ++i)
            Advance(60);
        ASSERT_EQ(Controller().IsSearching(), 0);
        // the status line shows what a refresh builds from the board's state
        const std::string shown = Status();
        EXPECT_EQ(shown.rfind("Searching", 0), std::string::npos) << shown;
        Dialog().RefreshStatusPanel();
        EXPECT_EQ(Status(), shown);
        Advance(5 * 300);
        EXPECT_EQ(Status().rfind("Searching", 0), std::string::npos) << Status();
        Destroy();
    }
}

// --- displays
// -------------------------------------------------------------------------------------

TEST_F(MainDialogUser, TheReadoutAndTheStatusLineTakeNoTypedText) {
    StartLocked();
    const QString readout = Readout();
    for (int id : {1017, 1018}) {
        Control(id)->setFocus();
        QTest::keyClick(Control(id), Qt::Key_End);
        QTest::keyClicks(Control(id), QStringLiteral("XYZ"));
        QTest::keyClick(Control(id), Qt::Key_Backspace);
        QTest::keyClick(Control(id), Qt::Key_Return);
    }
    EXPECT_EQ(Readout(), readout);
    EXPECT_EQ(Status(), lockedStatus);
    EXPECT_TRUE(Control<QLineEdit>(1018)->isReadOnly());
    EXPECT_TRUE(Control<QPlainTextEdit>(1017)->isReadOnly());
}

TEST_F(MainDialogUser, EveryRefreshShowsTheReadoutAsBuilt) {
    StartLocked();
    const QString built = Readout();
    // whatever else got into the box goes at the next refresh, even when the readout itself
    // is the same as last time
    Control<QPlainTextEdit>(1017)->setPlainText(QStringLiteral("stale"));
    Dialog().RefreshStatusPanel();
    EXPECT_EQ(Readout(), built);
}

TEST_F(MainDialogUser, AnOutputOutOfRangeKeepsTheSignOfItsScale) {
    // 10 Hz off the resonance at gain x100: far beyond the output's 10 V, negative polarity
    WriteLastConfig({"CenterFrq=149990.000000", "OutputGain=3", "OutputPol=0"});
    Start();
    Advance(10 * 300);
    ASSERT_TRUE(Controller().IsLocked());
    const QStringList lines = Readout().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2].toStdString(), "Output: out of range -183.1mHz/V");
}

// --- the lists ----------------------------------------------------------------------------------

TEST_F(MainDialogUser, TheGainListsShowTheSettingInForceWhateverIsTyped) {
    StartActive();
    struct Case {
        int id;
        const char* typed;
    };
    const Case cases[] = {
        {1006, "X100"},    {1006, "x"},    {1006, "x5"}, {1006, "x10"}, {1006, "10"},
        {1005, "< 310MV"}, {1005, "< 2V"}, {1005, "<"},  {1005, "9"},
    };
    int (CKorvane::*const getter[])() const = {&CKorvane::GetInputGain, &CKorvane::GetOutputGain};
    for (const Case& c : cases) {
        for (Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(c.typed) + (leave == Qt::Key_Tab ? " Tab" : " Enter"));
            QComboBox* list = Control<QComboBox>(c.id);
            list->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(list, QString::fromLatin1(c.typed));
            Key(leave);
            const int setting = (Controller().*getter[c.id == 1005 ? 0 : 1])();
            // the box shows exactly the item of the setting in force, never typed text
            EXPECT_EQ(list->currentIndex(), setting);
            EXPECT_EQ(list->currentText(), list->itemText(setting));
            EXPECT_EQ(list->lineEdit(), nullptr);
            EXPECT_EQ(Sim().Board(1)->InputGainSelection(), Controller().GetInputGain());
        }
    }
}

// --- Enter and Space --------------------------------------------------------------------------

TEST_F(MainDialogUser, EnterAndSpaceOnAButtonPressThatButtonNotApply) {
    CKorvane* plotted = nullptr;
    Platform();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        struct Case {
            int id;
            const char* opens; ///< the title of the dialog it opens, or null
        };
        for (const Case& c : {Case{1003, nullptr}, Case{1007, nullptr}, Case{1009, nullptr},
                              Case{1010, "Korvane Configuration"}, Case{1011, "About Korvane"}}) {
            SCOPED_TRACE(testing::Message() << "key " << key << " on " << c.id);
            ClearHome();
            StartActive();
            Dialog().SetPhasePlotRunner([&](CKorvane& k, QWidget*) { plotted = &k; });
            plotted = nullptr;
            Advance(300);
            const double center = Controller().GetCenterFrq();
            // a center typed but not applied: Apply would send it
            CEntryField& field = Dialog().CenterFrqField();
            field.setFocus();
            field.selectAll();
            QTest::keyClicks(&field, QStringLiteral("123456"));

            QWidget* button = Control(c.id);
            button->setFocus(Qt::TabFocusReason);
            const QString title = WithModal([&] { QTest::keyClick(button, key); }, [](QWidget&) {});
            EXPECT_EQ(Controller().GetCenterFrq(), center) << "Apply did not run";
            EXPECT_TRUE(field.IsModified());
            EXPECT_EQ(title, QString::fromLatin1(c.opens ? c.opens : ""));
            if (c.id == 1003) {
                EXPECT_EQ(Controller().IsSearching(), 1);
            } else if (c.id == 1007) {
                EXPECT_EQ(plotted, &Controller());
            } else if (c.id == 1009) {
                EXPECT_TRUE(Dialog().IsCompact());
            }

            // Enter in the entry field applies, whichever button pressed itself before (the
            // end of a search shows the center in force, so the value is typed again).
            if (Controller().IsSearching())
                Controller().SearchCenterFrqAbort();
            field.setFocus();
            field.selectAll();
            QTest::keyClicks(&field, QStringLiteral("123456"));
            QTest::keyClick(&field, Qt::Key_Return);
            EXPECT_NEAR(Controller().GetCenterFrq(), 123456.0, 0.01);
            Destroy();
        }
    }
}

TEST_F(MainDialogUser, EnterOnCancelInTheConfigDialogCancels) {
    StartActive();
    const QString title =
        WithModal([this] { QTest::mouseClick(Control<QPushButton>(1010), Qt::LeftButton); },
                  [](QWidget& config) {
                      Activate(config);
                      Key(Qt::Key_P, Qt::AltModifier);
                      Key(Qt::Key_Down); // LPT2
                      auto* cancel = config.findChild<QPushButton*>(QStringLiteral("id2"));
                      ASSERT_NE(cancel, nullptr);
                      cancel->setFocus(Qt::TabFocusReason);
                      QTest::keyClick(cancel, Qt::Key_Return);
                      EXPECT_FALSE(config.isVisible());
                  });
    EXPECT_EQ(title, QStringLiteral("Korvane Configuration"));
    EXPECT_EQ(Controller().GetComPort(), "1");
    EXPECT_EQ(Controller().IsConnected(), 1);
}

// --- Tab order and compact mode -------------------------------------------------------------

TEST_F(MainDialogUser, TabFollowsTheLayoutInBothModes) {
    StartActive();
    Advance(300); // the phase plot button waits for the first refresh
    std::vector<QWidget*> expected;
    for (int id : {1017, 1018, 1001, 1002, 1004, 1003, 1000, 1007, 1012, 1009, 1005,
                   1024, 1006, 1023, 1025, 1027, 1028, 1026, 1029, 1010, 1011})
        expected.push_back(Control(id));
    // The mode buttons are one stop, at the one that is set, as radio groups are on every
    // desktop: the arrow keys move within it.
    expected.erase(expected.begin() + 18);
    Controller().SetAutoTipGuard(1); // 1028 is enabled only with it
    std::vector<QWidget*> round = TabRound(Control(1017));
    EXPECT_EQ(round, expected);
    // the buttons beside the fields from top to bottom
    EXPECT_LT(Control(1007)->y(), Control(1012)->y());
    EXPECT_LT(Control(1012)->y(), Control(1009)->y());

    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    ASSERT_TRUE(Dialog().IsCompact());
    round = TabRound(Control(1017));
    expected.resize(10); // down to "<<", now ">>"
    EXPECT_EQ(round, expected);
}

TEST_F(MainDialogUser, InCompactModeTheHiddenSettingsCannotBeReachedFromTheKeyboard) {
    StartActive();
    CKorvane& k = Controller();
    k.SetAutoTipGuard(1);
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    ASSERT_TRUE(Dialog().IsCompact());
    Control(1018)->setFocus(); // where Space and Down do nothing

    const std::vector<int> before = {k.GetInputAutoGain(), k.GetOutputLP(),    k.GetOutputPol(),
                                     k.GetAutoTipGuard(),  k.GetTipGuardPol(), k.GetOpMode(),
                                     k.GetInputGain(),     k.GetOutputGain()};
    // every mnemonic of the hidden part, each followed by Space, Down and Tab + Space
    const QString opened = WithModal(
        [&] {
            for (Qt::Key mnemonic :
                 {Qt::Key_M, Qt::Key_A, Qt::Key_G, Qt::Key_L, Qt::Key_P, Qt::Key_T, Qt::Key_V,
                  Qt::Key_D, Qt::Key_N, Qt::Key_F, Qt::Key_U}) {
                Key(mnemonic, Qt::AltModifier);
                Key(Qt::Key_Space);
                Key(Qt::Key_Down);
            }
            for (int i = 0; i < 20; ++i) {
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_TRUE(focus->isVisible()) << focus->objectName().toStdString();
                EXPECT_LE(focus->mapTo(&Dialog(), QPoint(0, focus->height())).y(),
                          Dialog().height())
                    << focus->objectName().toStdString();
                QTest::keyClick(focus, Qt::Key_Tab);
            }
        },
        [](QWidget&) {});
    EXPECT_EQ(opened, QString()) << "no dialog of the hidden buttons opened";
    const std::vector<int> after = {k.GetInputAutoGain(), k.GetOutputLP(),    k.GetOutputPol(),
                                    k.GetAutoTipGuard(),  k.GetTipGuardPol(), k.GetOpMode(),
                                    k.GetInputGain(),     k.GetOutputGain()};
    EXPECT_EQ(after, before);

    // expanded again, all of it is there
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    for (QGroupBox* group : Dialog().findChildren<QGroupBox*>())
        EXPECT_TRUE(group->isVisible()) << group->title().toStdString();
    for (int id : {1010, 1011})
        EXPECT_TRUE(Control(id)->isVisible()) << id;
}

TEST_F(MainDialogUser, TheCannotExitMessageIsWideEnoughForItsTitle) {
    Start();
    FakeAutomation automation;
    Dialog().SetAttachedAutomation(&automation);
    IUserPrompts* scripted = CDialogServices::SetPrompts(nullptr); // Qt's own message box
    int width = 0;
    int needed = 0;
    QString text;
    const QString title = WithModal([this] { Dialog().close(); },
                                    [&](QWidget& box) {
                                        width = box.width();
                                        needed =
                                            CQtUserPrompts::TitleBarWidth(box, box.windowTitle());
                                        if (auto* message = qobject_cast<QMessageBox*>(&box))
                                            text = message->text();
                                    });
    CDialogServices::SetPrompts(scripted);
    EXPECT_EQ(text, QStringLiteral("Cannot exit"));
    EXPECT_FALSE(title.isEmpty());
    EXPECT_GE(width, needed) << title.toStdString();
    EXPECT_TRUE(Dialog().isVisible());
    Dialog().SetAttachedAutomation(nullptr);
}

// --- names for screen readers --------------------------------------------------------------------

TEST_F(MainDialogUser, EveryControlAndDisplayHasANameInWords) {
    Start();
    const auto unnamed = [](QWidget* window) {
        return AccessibleNames::Unnamed(window).join(QLatin1Char('\n')).toStdString();
    };
    EXPECT_EQ(unnamed(&Dialog()), "") << "expanded";
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    EXPECT_EQ(unnamed(&Dialog()), "") << "compact";
    EXPECT_EQ(Control(1009)->accessibleName(), QStringLiteral("More controls"));
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    EXPECT_EQ(Control(1009)->accessibleName(), QStringLiteral("Fewer controls"));

    CConfigDlg config(Controller(), &Dialog());
    config.show();
    EXPECT_EQ(unnamed(&config), "") << "configuration";
    CAboutDlg about(&Dialog());
    about.show();
    EXPECT_EQ(unnamed(&about), "") << "about";
}

TEST_F(MainDialogUser, TheReadoutAndTheStatusLineAreFoundByName) {
    Start();
    for (const char* name : {"Readout", "Status line"}) {
        QWidget* found = nullptr;
        for (QWidget* w : Dialog().findChildren<QWidget*>())
            if (w->accessibleName() == QString::fromLatin1(name))
                found = w;
        EXPECT_NE(found, nullptr) << name;
    }
}

TEST(AccessibleNameWords, SymbolsAreNoName) {
    for (const char* name : {"", "<<", ">>", "-", "1001", "x", "x10"})
        EXPECT_FALSE(AccessibleNames::IsInWords(QString::fromLatin1(name))) << name;
    for (const char* name : {"Readout", "Status line", "LPT1", "OK"})
        EXPECT_TRUE(AccessibleNames::IsInWords(QString::fromLatin1(name))) << name;
}

} // namespace
