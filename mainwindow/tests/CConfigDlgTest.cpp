/*
 * Drives the configuration dialog with synthetic mouse and key events and checks what it shows,
 * what OK sends to the controller and what Cancel holds back. A test first gives the controller
 * its values, then calls Open(), which builds the dialog and after it a fresh event spy, so the
 * spy counts from the moment the dialog is up. Results are read back from the controller, the spy,
 * the stored remote-control setting and the simulator's memory trace. The controller is a real
 * CKorvane; its ports, delay and clock are simulated.
 */
#include "CConfigDlg.h"

#include "CDialogServices.h"
#include "CKorvane.h"
#include "ImmediateDelay.h"
#include "InstrumentPlatform.h"
#include "KorvaneEvents.h"
#include "MainDialogFixture.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include "RemoteControlSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QDir>
#include <QFile>

#include <fstream>
#include <memory>

namespace {

/// A controller on the simulated platform (boards on LPT1 and LPT2) and its configuration
/// dialog, open.
class ConfigDialog : public ::testing::Test {
protected:
    // The platform keeps raw pointers to the simulator, the delay and the clock, so the fixture
    // must own these for as long as a controller built from it lives.
    ConfigDialog() {
        SimOptions options;
        options.ports = {1, 2};
        options.noise = 0.0;
        sim = std::make_unique<SimulatedPlatform>(options);
        platform.portIo = sim.get();
        platform.portAccess = sim.get();
        platform.delay = &delay;
        platform.timers = &clock;
        platform.clock = &clock;
        platform.periodicEvents = &clock;
        platform.profilePath =
            qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/korvane.ini";
        // The folder must exist because one test writes the profile through std::ofstream, which
        // creates files but no folders. A profile left by an earlier test goes before the
        // controller is built.
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
        QFile::remove(QString::fromStdString(platform.profilePath));
        controller = std::make_unique<CKorvane>(platform);
    }

    /// Opens the dialog (after the controller has what the test wants it to have).
    CConfigDlg& Open() {
        // make_unique finishes before the assignment lets go of the old dialog, so on a second
        // call two dialogs exist for a moment. References into the earlier one dangle afterwards.
        dialog = std::make_unique<CConfigDlg>(*controller);
        dialog->show();
        spy = std::make_unique<EventSpy>(*controller);
        return *dialog;
    }

    // Selecting the whole text first makes the keys replace it; otherwise they would be inserted
    // into the old value.
    void Type(int id, const char* text) {
        CEntryField& field = dialog->Field(id);
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, QString::fromLatin1(text));
    }
    // The index counts from 0 and the port names from 1: ChoosePort(1) selects LPT2, which the
    // controller reports as "2".
    void ChoosePort(int index) { Port()->setCurrentIndex(index); }
    QComboBox* Port() { return CDialogServices::FindControl<QComboBox>(dialog.get(), 1028); }
    void Ok() {
        QTest::mouseClick(CDialogServices::FindControl<QPushButton>(dialog.get(), 1),
                          Qt::LeftButton);
    }
    void Cancel() {
        QTest::mouseClick(CDialogServices::FindControl<QPushButton>(dialog.get(), 2),
                          Qt::LeftButton);
    }
    /// Events of the settings this dialog edits (search range, rate, quartz, calibration).
    int SettingEvents() const {
        // The port is not part of this sum, so a test that switches ports can still expect 0 here.
        return spy->Changes(KorvaneChange::SearchStartFrq) +
               spy->Changes(KorvaneChange::SearchEndFrq) + spy->Changes(KorvaneChange::CheckRate) +
               spy->Changes(KorvaneChange::RefFrq) + spy->Changes(KorvaneChange::PhaseCalibration);
    }

    // Members are destroyed in reverse order: the spy and the dialog go first, then the controller
    // they were built on, then what the controller uses.
    std::unique_ptr<SimulatedPlatform> sim;
    ImmediateDelay delay;
    VirtualClock clock;
    InstrumentPlatform platform;
    std::unique_ptr<CKorvane> controller;
    std::unique_ptr<CConfigDlg> dialog;
    std::unique_ptr<EventSpy> spy;
};

TEST_F(ConfigDialog, ShowsTheControllersValues) {
    controller->SetSearchStartFrq(20000.0);
    controller->SetSearchEndFrq(300000.0);
    controller->SetCheckRate(250);
    controller->SetPhaseCalibration(3.3);
    CConfigDlg& config = Open();
    EXPECT_EQ(config.windowTitle(), QStringLiteral("Korvane Configuration"));
    EXPECT_EQ(config.Field(1029).text(), QStringLiteral("20'000Hz"));
    EXPECT_EQ(config.Field(1030).text(), QStringLiteral("300'000Hz"));
    EXPECT_EQ(config.Field(1026).text(), QStringLiteral("250ms"));
    EXPECT_EQ(config.Field(1027).text(), QStringLiteral("24'000'000.00Hz"));
    EXPECT_EQ(config.Field(1031).text(), QStringLiteral("3.30V"));
    EXPECT_EQ(Port()->currentIndex(), 0);
    EXPECT_FALSE(Port()->isEditable());
    QStringList items;
    for (int i = 0; i < Port()->count(); ++i)
        items << Port()->itemText(i);
    // The list does not follow the ports present: the simulator has ports 1 and 2, yet LPT3 is
    // offered.
    EXPECT_EQ(items, (QStringList{"LPT1", "LPT2", "LPT3"}));
    for (const char* label : {"&Start from:", "&End at:", "Status update &rate:",
                              "&Quartz frequency:", "P&hase Calibration:", "&Parallel port:"}) {
        bool found = false;
        for (QLabel* l : config.findChildren<QLabel*>())
            found = found || l->text() == QString::fromLatin1(label);
        EXPECT_TRUE(found) << label;
    }
    // A widget narrower than its minimum size hint would cut its text. Widgets without a hint
    // report -1 and pass.
    for (QWidget* w : config.findChildren<QWidget*>()) {
        if (!w->isHidden()) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    }
}

// The setting is stored apart from the controller, so it is read with Load() and causes no setting
// events even after OK. Defaults are saved at the start and the end because the store outlives the
// dialog.
TEST_F(ConfigDialog, RemoteControlIsKeptForTheNextStartOnOkOnly) {
    RemoteControlSetting{}.Save();
    CConfigDlg& config = Open();
    auto* group = config.findChild<QGroupBox*>(QStringLiteral("groupRemoteControl"));
    ASSERT_NE(group, nullptr);
    const auto boxes = group->findChildren<QCheckBox*>();
    const auto lines = group->findChildren<QLineEdit*>();
    ASSERT_EQ(boxes.size(), 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(boxes[0]->isChecked());
    boxes[0]->setChecked(true);
    lines[0]->setText(QStringLiteral(" 0.0.0.0:5026 "));
    lines[1]->setText(QStringLiteral("192.168.1.0/24"));
    boxes[1]->setChecked(true);
    Cancel();
    EXPECT_EQ(RemoteControlSetting::Load(), RemoteControlSetting{});
    // This Open() destroys the cancelled dialog with its children, so group, boxes and lines must
    // not be used from here on.
    CConfigDlg& again = Open();
    auto* group2 = again.findChild<QGroupBox*>(QStringLiteral("groupRemoteControl"));
    group2->findChildren<QCheckBox*>()[0]->setChecked(true);
    group2->findChildren<QLineEdit*>()[0]->setText(QStringLiteral(" 0.0.0.0:5026 "));
    group2->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("192.168.1.0/24"));
    Ok();
    // The blanks around the typed address are gone after OK.
    const RemoteControlSetting expected{true, "0.0.0.0:5026", "192.168.1.0/24", false};
    EXPECT_EQ(RemoteControlSetting::Load(), expected);
    EXPECT_EQ(SettingEvents(), 0);
    RemoteControlSetting{}.Save();
}

TEST_F(ConfigDialog, OkWithoutChangesSendsNothing) {
    // Connected before Open() creates the spy, so the events of this connection are not counted.
    controller->OpenPort("1");
    Open();
    Ok();
    EXPECT_TRUE(spy->Events().empty()); // not even the port: no re-open, no events at all
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ConfigDialog, ChangingOnlyThePortOpensIt) {
    controller->OpenPort("1");
    Open();
    ChoosePort(1);
    Ok();
    EXPECT_EQ(controller->GetComPort(), "2");
    EXPECT_TRUE(controller->IsConnected());
    EXPECT_EQ(SettingEvents(), 0);
    EXPECT_EQ(controller->GetRefFrq(), 24000000.0);
}

// One row of the table below. The member pointer lets one loop check different settings; sent is
// what the controller must hold after OK.
struct TypedCase {
    int id;
    const char* typed;
    double (CKorvane::*getter)() const;
    double sent;
};

// The quartz field takes 23 to 25 MHz, so 30000000 becomes 25000000 and 20000000 becomes 23000000.
// The calibration 2.345 must arrive with its third decimal although the field shows two.
TEST_F(ConfigDialog, TypedValuesAreClampedAndRounded) {
    const std::vector<TypedCase> cases = {
        {1027, "30000000", &CKorvane::GetRefFrq, 25000000.0},
        {1027, "20000000", &CKorvane::GetRefFrq, 23000000.0},
        {1031, "12", &CKorvane::GetPhaseCalibration, 10.0},
        {1031, "2.345", &CKorvane::GetPhaseCalibration, 2.345},
        {1029, "0", &CKorvane::GetSearchStartFrq, 9260.0}, // sent as 0, kept by the controller
        {1030, "5'000'000", &CKorvane::GetSearchEndFrq, 3000740.0},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        controller = std::make_unique<CKorvane>(platform);
        Open();
        Type(c.id, c.typed);
        Ok();
        EXPECT_EQ(((*controller).*c.getter)(), c.sent);
        // The dialog and the spy were built on the controller that the next round replaces, so
        // they have to go first.
        dialog.reset();
        spy.reset();
    }
}

// The rate goes out as a whole number: 149.6 becomes 150 and 149.4 becomes 149. 70000 is above the
// upper limit and ends at 65000.
TEST_F(ConfigDialog, RateIsRoundedToWholeMilliseconds) {
    for (const auto& [typed, rate] :
         {std::pair{"149.6", 150}, std::pair{"149.4", 149}, std::pair{"70000", 65000}}) {
        controller = std::make_unique<CKorvane>(platform);
        Open();
        Type(1026, typed);
        Ok();
        EXPECT_EQ(controller->GetCheckRate(), rate) << typed;
        EXPECT_EQ(spy->Changes(KorvaneChange::CheckRate), 1) << typed;
        dialog.reset();
        spy.reset();
    }
}

TEST_F(ConfigDialog, ReopeningShowsWhatTheControllerKept) {
    Open();
    Type(1029, "0");
    Ok();
    dialog.reset();
    spy.reset();
    EXPECT_EQ(Open().Field(1029).text(), QStringLiteral("9'260Hz"));
}

// The field ends at 25 MHz, so the controller's 26 MHz is clamped as it is shown. Clamping marks
// the field as modified, and a plain OK then sends 25000000 without a key pressed.
TEST_F(ConfigDialog, ValueOutsideAFieldsRangeIsShownClampedAndSent) {
    controller->SetRefFrq(26000000.0); // as an automation client might
    CConfigDlg& config = Open();
    EXPECT_EQ(config.Field(1027).text(), QStringLiteral("25'000'000.00Hz"));
    EXPECT_TRUE(config.Field(1027).IsModified());
    Ok();
    EXPECT_EQ(controller->GetRefFrq(), 25000000.0);
    EXPECT_EQ(spy->Changes(KorvaneChange::RefFrq), 1);
    EXPECT_EQ(SettingEvents(), 1);
}

TEST_F(ConfigDialog, PortIsOpenedBeforeTheCalibrationIsSent) {
    controller->OpenPort("1");
    Open();
    ChoosePort(1);
    Type(1027, "24500000");
    Type(1031, "4");
    // Switched on after the first connection and the typing, so the trace holds just what OK
    // causes.
    sim->SetMemoryTrace(true);
    Ok();
    EXPECT_EQ(controller->GetComPort(), "2");
    EXPECT_EQ(controller->GetRefFrq(), 24500000.0);
    EXPECT_EQ(controller->GetPhaseCalibration(), 4.0);
    EXPECT_TRUE(controller->IsConnected());
    // Every re-open for the new calibration went to LPT2: nothing reached LPT1 (888) after
    // the switch, which the calibration would have caused had it come first.
    int toLpt1 = 0;
    int toLpt2 = 0;
    // Each comparison adds 0 or 1, and reads are not counted. The count for LPT2 must be above
    // zero, otherwise an empty trace would pass as well.
    for (const TraceEntry& e : sim->Trace()) {
        toLpt1 += e.write && e.address == 888;
        toLpt2 += e.write && e.address == 632;
    }
    EXPECT_EQ(toLpt1, 0);
    EXPECT_GT(toLpt2, 0);
}

TEST_F(ConfigDialog, CancelChangesNothing) {
    controller->OpenPort("1");
    Open();
    ChoosePort(2);
    Type(1029, "50000");
    Type(1030, "60000");
    Type(1026, "1000");
    Type(1027, "23500000");
    Type(1031, "1");
    Cancel();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(spy->Events().empty());
    EXPECT_EQ(controller->GetComPort(), "1");
    // These are the values a new controller starts with, since the test sets none before Open().
    EXPECT_EQ(controller->GetSearchStartFrq(), 10000.0);
    EXPECT_EQ(controller->GetCheckRate(), 300);
    EXPECT_EQ(controller->GetRefFrq(), 24000000.0);
    EXPECT_EQ(controller->GetPhaseCalibration(), 4.5);

    // Esc is the same
    dialog.reset();
    spy.reset();
    Open();
    Type(1031, "1");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(controller->GetPhaseCalibration(), 4.5);
}

TEST_F(ConfigDialog, PortOutsideTheListIsLeftAlone) {
    // a profile can name a port the list does not have; OK must not replace it with "0"
    { std::ofstream(platform.profilePath) << "[odd]\nComPort=5\n"; }
    controller->LoadConfig("odd");
    ASSERT_EQ(controller->GetComPort(), "5");
    Open();
    // -1 is Qt's index for no selection. Turned into a port name by adding 1 it would become "0",
    // so OK has to leave the port out.
    EXPECT_EQ(Port()->currentIndex(), -1);
    Ok();
    EXPECT_EQ(controller->GetComPort(), "5");
}

TEST_F(ConfigDialog, ClosedDialogIsNoLongerNotified) {
    Open();
    dialog.reset();
    spy.reset();
    // a notification after the dialog went must not reach it (a sanitizer build sees that)
    controller->SetSearchStartFrq(12345.0);
    EXPECT_EQ(controller->GetSearchStartFrq(), 12345.0);
}

TEST_F(ConfigDialog, TheFieldsOfBothGroupsLineUp) {
    CConfigDlg& dialog = Open();
    QWidget* port = dialog.findChild<QComboBox*>(QStringLiteral("id1028"));
    std::vector<QWidget*> fields = {port};
    for (int id : {1029, 1030, 1026, 1027, 1031})
        fields.push_back(&dialog.Field(id));
    // x() counts from a widget's own parent, and the fields sit in different groups, so edges are
    // mapped to the dialog before they are compared.
    const auto left = [&dialog](QWidget* w) { return w->mapTo(&dialog, QPoint(0, 0)).x(); };
    const auto right = [&](QWidget* w) { return left(w) + w->width(); };
    for (QWidget* field : fields) {
        EXPECT_EQ(left(field), left(fields[1])) << field->objectName().toStdString();
        EXPECT_EQ(right(field), right(fields[1])) << field->objectName().toStdString();
    }
    // and the labels end at one edge beside them
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 6);
    for (QLabel* label : labels) {
        EXPECT_LT(right(label), left(fields[1])) << label->text().toStdString();
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight)
            << label->text().toStdString();
        EXPECT_EQ(right(label), right(labels.front())) << label->text().toStdString();
    }
}

} // namespace
