/*
 * Tests the main dialog from the outside: mouse and key events go in at its controls, and the
 * outcome is read from the controller, the simulated board, the status line, the readout, the
 * profile and the placement store. A test that needs stored settings calls WriteLastConfig()
 * first, then Start(), which brings up the dialog and its controller, and then Advance() to let
 * status ticks and searches run. Changes also come from the controller's side, as from another
 * client, and the controls must follow. The two tests that plug in their own phase plot or monitor
 * build the dialog themselves and call Initialize() after that.
 */
#include "MainDialogFixture.h"

#include "CDialogServices.h"
#include "CKorvane.h"
#include "KorvaneEvents.h"
#include "ReadoutFormat.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <QFontInfo>

#include <cmath>
#include <fstream>

namespace {

using MainDialog = MainDialogTest;

// Reads the text of the kinds of control these tests compare. Other widgets, combo boxes among
// them, give an empty string, so a combo box has to be compared by its index or currentText().
QString Text(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        return box->toPlainText();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    return {};
}

// --- start-up -----------------------------------------------------------------------------------

TEST_F(MainDialog, FirstStartIsCentredExpandedAndWaitsForTheFirstRefresh) {
    // Ids met throughout these tests: 1018 is the status line, 1017 the readout, 1003 the search
    // button, 1000 Apply and 1007 the phase plot button.
    CKorvaneAppDlg& dialog = Start();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wendmark Korvane"));
    EXPECT_EQ(Text(Control(1009)), QStringLiteral("<<"));
    EXPECT_FALSE(dialog.IsCompact());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame with its title bar is what gets centred, not the client area. The halves use
    // integer division, so an odd remainder has to round here as it does in the dialog.
    const QRect frame = dialog.frameGeometry();
    EXPECT_EQ(frame.x(), area.x() + (area.width() - frame.width()) / 2);
    EXPECT_EQ(frame.y(), area.y() + (area.height() - frame.height()) / 2);

    // The board answers at once, but the status line and the phase plot button wait for the
    // controller's first status tick.
    EXPECT_TRUE(Controller().IsConnected());
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Initializing..."));
    EXPECT_FALSE(Control(1007)->isEnabled());
    // 300 ms is one status tick at the check rate these tests run with, which is why other tests
    // advance in multiples of it.
    Advance(300);
    EXPECT_TRUE(Control(1007)->isEnabled());
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Inputfrequency out of lockrange!"));
    EXPECT_EQ(dialog.focusWidget(), &dialog.CenterFrqField());
}

TEST_F(MainDialog, PortWithoutBoardIsReportedAndEveryControlShowsTheConfiguration) {
    // Lists take the stored number as their index, boxes are ticked for 1, and OpMode=0 selects
    // button 1026. Both ticked and unticked boxes occur, so a control that ignores the profile
    // stands out.
    WriteLastConfig({"ComPort=2", "OpMode=0", "CenterFrq=123456.000000", "OffsetFrq=-12.500000",
                     "LockRange=1", "InputGain=3", "InputAutoGain=0", "OutputGain=2", "OutputPol=0",
                     "OutputLP=1", "AutoTipGuard=1", "TipGuardPol=0"});
    Start();
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("LPT2 is not available!"));
    EXPECT_FALSE(Controller().IsConnected());
    EXPECT_EQ(Control<QComboBox>(1004)->currentIndex(), 1);
    EXPECT_EQ(Control<QComboBox>(1005)->currentIndex(), 3);
    EXPECT_EQ(Control<QComboBox>(1006)->currentIndex(), 2);
    EXPECT_FALSE(Control<QCheckBox>(1024)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(1023)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(1025)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(1027)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(1028)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(1026)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(1029)->isChecked());
    // The field must match the controller exactly, while the controller itself may keep a value up
    // to 0.01 Hz off the one in the profile.
    EXPECT_EQ(Dialog().CenterFrqField().GetValue(), Controller().GetCenterFrq());
    EXPECT_NEAR(Dialog().CenterFrqField().GetValue(), 123456.0, 0.01);
    EXPECT_NEAR(Dialog().OffsetFrqField().GetValue(), -12.5, 0.01);
    EXPECT_FALSE(Control(1007)->isEnabled());

    // the dialog stays usable: settings still reach the controller
    QTest::mouseClick(Control<QCheckBox>(1023), Qt::LeftButton);
    // OutputLP=1 had ticked the box, so one click turns the setting off even though no board is
    // there.
    EXPECT_EQ(Controller().GetOutputLP(), 0);
    // the status line keeps saying why while the port stays closed
    Advance(3 * 300);
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("LPT2 is not available!"));
}

// --- controls follow the controller ---------------------------------------------------------

TEST_F(MainDialog, ModeButtonsAndEnableRulesFollowTheController) {
    Start();
    CKorvane& k = Controller();
    // The rule under test: 1004, 1003 and 1027 need mode 0, while 1028 needs mode 0 and the guard
    // switched on. With the guard off and mode 1 set next, 1028 has two reasons to be grey.
    k.SetAutoTipGuard(0);
    k.SetOpMode(1); // as an automation client would
    EXPECT_FALSE(Control<QRadioButton>(1026)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(1029)->isChecked());
    for (int id : {1004, 1003, 1027, 1028})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;

    k.SetOpMode(0);
    EXPECT_TRUE(Control<QRadioButton>(1026)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(1029)->isChecked());
    for (int id : {1004, 1003, 1027})
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    // Mode 0 is back, so what still keeps this box grey is the guard, switched off at the start.
    EXPECT_FALSE(Control(1028)->isEnabled());

    k.SetAutoTipGuard(1);
    EXPECT_TRUE(Control<QCheckBox>(1027)->isChecked());
    EXPECT_TRUE(Control(1028)->isEnabled());

    // the user's clicks go through the controller
    QTest::mouseClick(Control<QRadioButton>(1029), Qt::LeftButton);
    // The guard is still 1 here. Leaving mode 0 greys 1028 and coming back enables it again,
    // without the guard being touched.
    EXPECT_EQ(k.GetOpMode(), 1);
    EXPECT_FALSE(Control(1028)->isEnabled());
    QTest::mouseClick(Control<QRadioButton>(1026), Qt::LeftButton);
    EXPECT_EQ(k.GetOpMode(), 0);
    EXPECT_TRUE(Control(1028)->isEnabled());
    QTest::mouseClick(Control<QCheckBox>(1027), Qt::LeftButton);
    EXPECT_EQ(k.GetAutoTipGuard(), 0);
    EXPECT_FALSE(Control(1028)->isEnabled());
}

TEST_F(MainDialog, ListsAndBoxesFollowChangesMadeElsewhere) {
    Start();
    CKorvane& k = Controller();
    // Pairs a check box with the setter behind it. Setting 1 and then 0 makes at least one of the
    // two calls a real change, whatever the start value was.
    struct BoxCase {
        int id;
        int (CKorvane::*setter)(int);
    };
    for (const BoxCase& c :
         {BoxCase{1024, &CKorvane::SetInputAutoGain}, BoxCase{1023, &CKorvane::SetOutputLP},
          BoxCase{1025, &CKorvane::SetOutputPol}, BoxCase{1027, &CKorvane::SetAutoTipGuard},
          BoxCase{1028, &CKorvane::SetTipGuardPol}}) {
        (k.*c.setter)(1);
        EXPECT_TRUE(Control<QCheckBox>(c.id)->isChecked()) << c.id;
        (k.*c.setter)(0);
        EXPECT_FALSE(Control<QCheckBox>(c.id)->isChecked()) << c.id;
    }
    k.SetLockRange(2);
    EXPECT_EQ(Control<QComboBox>(1004)->currentIndex(), 2);
    k.SetInputGain(4);
    EXPECT_EQ(Control<QComboBox>(1005)->currentIndex(), 4);
    k.SetOutputGain(3);
    EXPECT_EQ(Control<QComboBox>(1006)->currentIndex(), 3);
    k.SetCenterFrq(250000.0);
    // Compared with what the controller kept and not with 250000.0, since the kept center can
    // differ slightly from the one asked for.
    EXPECT_EQ(Dialog().CenterFrqField().GetValue(), k.GetCenterFrq());
    k.SetOffsetFrq(-33.0);
    EXPECT_EQ(Dialog().OffsetFrqField().GetValue(), k.GetOffsetFrq());
}

TEST_F(MainDialog, UserSelectionsReachTheControllerAndTheReadout) {
    Start();
    CKorvane& k = Controller();
    Control(1005)->setFocus();
    // Key_Down moves a list on by one entry. The results show where the lists began: input gain 0,
    // output gain 1 and lock range 0.
    QTest::keyClick(Control(1005), Qt::Key_Down);
    EXPECT_EQ(k.GetInputGain(), 1);
    // The readout gives the input range with one more digit than the list, whose entry at index 1
    // reads < 1.7V.
    EXPECT_NE(Dialog().ReadoutBoxText().find("1.75V"), std::string::npos);
    QTest::keyClick(Control(1006), Qt::Key_Down);
    EXPECT_EQ(k.GetOutputGain(), 2);
    QTest::keyClick(Control(1004), Qt::Key_Down);
    EXPECT_EQ(k.GetLockRange(), 1);
    EXPECT_NE(Dialog().ReadoutBoxText().find("36.62Hz/V"), std::string::npos);
    QTest::mouseClick(Control<QCheckBox>(1025), Qt::LeftButton);
    // The box begins ticked, so the click takes the polarity from 1 to 0 and the readout changes
    // to Neg.
    EXPECT_EQ(k.GetOutputPol(), 0);
    EXPECT_NE(Dialog().ReadoutBoxText().find(" Neg"), std::string::npos);
}

// --- frequencies
// ----------------------------------------------------------------------------------

TEST_F(MainDialog, TypedCenterFrequencyIsSentOnceByEnter) {
    Start();
    // Created after Start(), so the events of the start-up are not in its counts.
    EventSpy spy(Controller());
    CEntryField& field = Dialog().CenterFrqField();
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("1'000'000"));
    QTest::keyClick(&field, Qt::Key_Return);
    // Apply is the dialog's default button, so Return could act through the field and through the
    // button as well. One event shows that the value went out once.
    EXPECT_EQ(spy.Changes(KorvaneChange::CenterFrq), 1);
    // The board is tuned to center plus offset, so the expected word is that of the sum.
    EXPECT_EQ(Sim().Board(1)->TuningWord(), TuningWord(1000000.0 + Controller().GetOffsetFrq()));
    EXPECT_NEAR(Controller().GetCenterFrq(), 1000000.0, 0.01);
    EXPECT_EQ(field.GetValue(), Controller().GetCenterFrq());
    EXPECT_EQ(field.text(), QStringLiteral("1'000'000.00Hz"));

    // The field now holds a value that was already sent. Return and Apply must both notice this
    // and send neither the center nor the offset again.
    spy.Clear();
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::mouseClick(Control<QPushButton>(1000), Qt::LeftButton);
    EXPECT_EQ(spy.Changes(KorvaneChange::CenterFrq), 0);
    EXPECT_EQ(spy.Changes(KorvaneChange::OffsetFrq), 0);
}

TEST_F(MainDialog, OffsetIsLimitedToTheLockRange) {
    Start();
    // The offset may reach 45 percent of the lock range width to either side: 0.45 * 366.2109375 =
    // 164.794921875. 200 and -500 are cut to that limit, while 12.3 passes as typed.
    ASSERT_EQ(Controller().GetLockRangeWidth(), 366.2109375);
    struct Case {
        const char* typed;
        double sent;
    };
    for (const Case& c :
         {Case{"200", 164.794921875}, Case{"-500", -164.794921875}, Case{"12.3", 12.3}}) {
        CEntryField& field = Dialog().OffsetFrqField();
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, QString::fromLatin1(c.typed));
        QTest::mouseClick(Control<QPushButton>(1000), Qt::LeftButton);
        // The tuning word is compared exactly with the limited offset. The offset read back from
        // the controller gets a tolerance of 0.01 Hz, because it can differ a little from the
        // value sent.
        EXPECT_EQ(Sim().Board(1)->TuningWord(), TuningWord(Controller().GetCenterFrq() + c.sent))
            << c.typed;
        EXPECT_NEAR(Controller().GetOffsetFrq(), c.sent, 0.01) << c.typed;
        EXPECT_EQ(field.GetValue(), Controller().GetOffsetFrq());
    }
    // the words tell the limit apart from what was typed
    EXPECT_NE(TuningWord(100200.0), TuningWord(100164.794921875));
}

TEST_F(MainDialog, NarrowerLockRangePullsTheOffsetIn) {
    // Lock range 2 is four times as wide as range 0, which puts its offset limit at about 659 Hz,
    // so 500 is kept at start-up.
    WriteLastConfig({"LockRange=2", "OffsetFrq=500.000000"});
    Start();
    ASSERT_NEAR(Controller().GetOffsetFrq(), 500.0, 0.01);
    EventSpy spy(Controller());
    QComboBox* list = Control<QComboBox>(1004);
    list->setFocus();
    // The two steps up lead through range 1, where 0.45 * 732.421875 = 329.59 already cuts the
    // 500, to range 0 with 164.79. Both steps can move the offset, hence the check for at least
    // one event below.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(Controller().GetLockRange(), 0);
    const double center = Controller().GetCenterFrq();
    EXPECT_EQ(Sim().Board(1)->TuningWord(), TuningWord(center + 164.794921875));
    EXPECT_NEAR(Controller().GetOffsetFrq(), 164.794921875, 0.01);
    EXPECT_EQ(Dialog().OffsetFrqField().GetValue(), Controller().GetOffsetFrq());
    EXPECT_GE(spy.Changes(KorvaneChange::OffsetFrq), 1);

    // and the other way round: a negative offset goes to the lower limit
    Controller().SetLockRange(2);
    // -600 lies within the 659 Hz of range 2, so it is still whole when the key takes the list to
    // range 1.
    Controller().SetOffsetFrq(-600.0);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(Controller().GetLockRange(), 1);
    EXPECT_EQ(Sim().Board(1)->TuningWord(), TuningWord(center - 0.45 * 732.421875));
    EXPECT_NEAR(Controller().GetOffsetFrq(), -329.58984375, 0.01);
}

TEST_F(MainDialog, SteppedFrequencyIsAppliedAfterTheNotifyDelay) {
    Start();
    EventSpy spy(Controller());
    const double before = Controller().GetCenterFrq();
    CEntryField& field = Dialog().CenterFrqField();
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_Up);
    // Both key presses fall into one delay of 100 ms. At 99 ms nothing has been sent; the last
    // millisecond brings a single event for both steps of 1 Hz, hence before + 2.0.
    AdvanceFields(99);
    EXPECT_EQ(spy.Changes(KorvaneChange::CenterFrq), 0);
    AdvanceFields(1);
    EXPECT_EQ(spy.Changes(KorvaneChange::CenterFrq), 1);
    EXPECT_EQ(Sim().Board(1)->TuningWord(), TuningWord(before + 2.0 + Controller().GetOffsetFrq()));
}

// --- search
// -----------------------------------------------------------------------------------------

TEST_F(MainDialog, SearchButtonCaptionsAndStatusTexts) {
    // A range of 20 kHz keeps the search running long enough to look at its texts and to abort it.
    WriteLastConfig({"SearchStartFrq=140000.000000", "SearchEndFrq=160000.000000"});
    Start();
    Advance(300);
    QPushButton* search = Control<QPushButton>(1003);
    // One button starts and aborts; what a click does depends on whether the controller is
    // searching at that moment.
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(Controller().IsSearching());
    EXPECT_EQ(search->text(), QStringLiteral("&Abort"));
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Searching input frequency"));
    Advance(60);
    // After 60 ms the search stands 700 Hz above its start at 140'000 Hz.
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Searching InputFrq=140'700.00Hz"));

    // a click while searching aborts; the caption returns with the controller's end event,
    // and the status line shows the board's state again
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_FALSE(Controller().IsSearching());
    EXPECT_EQ(search->text(), QStringLiteral("&Search"));
    // No time has passed since the click, so the state text has to return with the end event and
    // cannot wait for the next tick.
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Inputfrequency out of lockrange!"));
}

TEST_F(MainDialog, ASettingRefusedDuringASearchShowsTheSettingInForceAndWhy) {
    WriteLastConfig({"SearchStartFrq=140000.000000", "SearchEndFrq=160000.000000"});
    Start();
    Advance(300);
    // Read before the search starts: this is the value that the controller and the field must both
    // still show after the refusal.
    const double center = Controller().GetCenterFrq();
    QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
    ASSERT_TRUE(Controller().IsSearching());
    CEntryField& field = Dialog().CenterFrqField();
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("130'000"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(Controller().GetCenterFrq(), center);
    EXPECT_EQ(field.GetValue(), center) << "the field shows the center in force";
    // Just the beginning is compared, so the rest of the sentence may change without breaking this
    // test.
    EXPECT_TRUE(Text(Control(1018))
                    .startsWith(QStringLiteral("Not changed: a center-frequency "
                                               "search runs")))
        << Text(Control(1018)).toStdString();
    // The mode buttons go back to the mode in force.
    QTest::mouseClick(Control<QRadioButton>(1029), Qt::LeftButton);
    // A radio button ticks itself on a click, whatever the controller answers. The dialog
    // therefore has to set the pair back when the mode is refused.
    EXPECT_EQ(Controller().GetOpMode(), 0);
    EXPECT_TRUE(Control<QRadioButton>(1026)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(1029)->isChecked());
    // Aborts the search, so that none is running when the dialog is taken down.
    QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
}

TEST_F(MainDialog, SearchFindsTheSimulatedSensorAndShowsTheNewCenter) {
    WriteLastConfig({"SearchStartFrq=140000.000000", "SearchEndFrq=160000.000000"});
    Start();
    QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
    bool averaging = false;
    // Looks at the status line in steps of 20 ms so that a short averaging phase is not missed.
    // The limit of 400 rounds, 8 seconds of simulated time, makes a search without end fail the
    // test instead of hanging it.
    for (int i = 0; i < 400 && Controller().IsSearching(); ++i) {
        Advance(20);
        averaging =
            averaging || Text(Control(1018)) == QStringLiteral("Adjusting center frequency");
    }
    EXPECT_TRUE(averaging);
    ASSERT_FALSE(Controller().IsSearching());
    EXPECT_EQ(Text(Control(1003)), QStringLiteral("&Search"));
    // The search need not hit the sensor's frequency exactly; a center within 1 Hz counts as
    // found.
    EXPECT_NEAR(Controller().GetCenterFrq(), options.f0, 1.0);
    EXPECT_EQ(Dialog().CenterFrqField().GetValue(), Controller().GetCenterFrq());
}

// A search that passes its end says what it searched, and the message stays while the loop
// stays unlocked; the board's state comes back with lock.
TEST_F(MainDialog, ASearchPastItsEndSaysNoResonanceInTheRangeSearched) {
    // The range is 1'400 Hz wide and far below the sensor's frequency, so the search soon runs
    // past its end without a find.
    WriteLastConfig({"SearchStartFrq=20000.000000", "SearchEndFrq=21400.000000"});
    Start();
    Advance(300);
    QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
    for (int i = 0; i < 100 && Controller().IsSearching(); ++i)
        Advance(60);
    ASSERT_FALSE(Controller().IsSearching());
    const QString message = QStringLiteral("No resonance between 20'000.00Hz and 21'400.00Hz");
    EXPECT_EQ(Text(Control(1018)), message);
    Advance(10 * 300);
    // The message is kept while the loop is unlocked, so the next check makes sense only if no
    // lock has come in meanwhile.
    ASSERT_FALSE(Controller().IsLocked());
    EXPECT_EQ(Text(Control(1018)), message) << "the status ticks keep it while unlocked";

    // 10 Hz beside the sensor is well inside the lock range, so the loop locks after some ticks.
    // The loop below gives it at most 20 before the assertion decides.
    Controller().SetCenterFrq(options.f0 - 10.0);
    for (int i = 0; i < 20 && !Controller().IsLocked(); ++i)
        Advance(300);
    ASSERT_TRUE(Controller().IsLocked());
    EXPECT_NE(Text(Control(1018)), message);

    // an aborted search says nothing of the kind
    const std::int32_t aborted = SearchResult::Aborted;
    Controller().Notify(KorvaneEvent::SearchEnded, &aborted);
    EXPECT_NE(Text(Control(1018)), message);
}

// A center the board cannot run is moved into its range: the status line says to what and why,
// and keeps saying so while the loop is out of lock; a center it can run says nothing.
TEST_F(MainDialog, ACenterOutsideTheBoardsRangeSaysWhatWasSetAndWhy) {
    Start();
    Advance(300);
    CEntryField& field = Dialog().CenterFrqField();
    // Types a center, confirms it with Return and gives back the center then in force as formatted
    // text. That is the number the status message must name, not the typed one.
    const auto type = [&](const QString& text) {
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, text);
        QTest::keyClick(&field, Qt::Key_Return);
        return QString::fromStdString(FormatFrequencyText(Controller().GetCenterFrq()));
    };
    const QString low = type(QStringLiteral("5000"));
    // The lowest center depends on the lock range, so the test asks for more than 9260 and takes
    // the exact number from the controller.
    EXPECT_GT(Controller().GetCenterFrq(), 9260.0);
    EXPECT_EQ(Text(Control(1018)),
              QStringLiteral("Center frequency set to %1: 5'000.00Hz is below the lowest the "
                             "board runs at lock range %2")
                  .arg(low, Control<QComboBox>(1004)->currentText()));
    const QString shown = Text(Control(1018));
    // Five status ticks pass; a message that a tick replaces would be gone by then.
    Advance(5 * 300);
    EXPECT_EQ(Text(Control(1018)), shown);

    const QString high = type(QStringLiteral("3500000"));
    EXPECT_LT(Controller().GetCenterFrq(), 3500000.0);
    EXPECT_EQ(Text(Control(1018)),
              QStringLiteral("Center frequency set to %1: 3'500'000.00Hz is above the highest "
                             "the board runs")
                  .arg(high));

    // The board can run 149'990 Hz, so the limit message must go at once and must not come back
    // with the ticks.
    type(QStringLiteral("149990"));
    EXPECT_FALSE(Text(Control(1018)).startsWith(QStringLiteral("Center frequency set to")));
    Advance(5 * 300);
    EXPECT_FALSE(Text(Control(1018)).startsWith(QStringLiteral("Center frequency set to")));
}

// --- recording
// --------------------------------------------------------------------------------------------

TEST_F(MainDialog, ARunningRecordingShowsBesideTheStatusLineAndStopsThere) {
    Start();
    QPushButton* stop = Control<QPushButton>(1013);
    ASSERT_NE(stop, nullptr);
    // The button exists from the start and is merely hidden until a recording runs.
    EXPECT_TRUE(stop->isHidden());
    const QString path = QDir::home().filePath(QStringLiteral("run.csv"));
    ASSERT_TRUE(Controller().StartRecording(path.toStdString()));
    EXPECT_FALSE(stop->isHidden()) << "shown as the recording starts";
    Advance(3000);
    // No time passes between this read and the click on the button, so the tool tip and the
    // closing message must both name this count.
    const std::uint64_t readings = Controller().GetRecordedReadings();
    EXPECT_GT(readings, 0u);
    // the tool tip counts them as it is shown
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), stop->mapToGlobal(QPoint(2, 2)));
    // sendEvent() returns after the event was handled, so the tool tip can be read on the next
    // line. The event is built by hand because no real pointer rests on the button.
    QApplication::sendEvent(stop, &hover);
    EXPECT_EQ(stop->toolTip().toStdString(),
              QStringLiteral("Recording to %1: %2 readings").arg(path).arg(readings).toStdString());
    EXPECT_EQ(stop->text(), QStringLiteral("Stop R&ecording"));

    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(Controller().IsRecording());
    EXPECT_TRUE(stop->isHidden());
    const QString said = QStringLiteral("Recorded %1 readings to %2").arg(readings).arg(path);
    EXPECT_EQ(Text(Control(1018)), said);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // The line feed at the end shows that the last line was written whole. The file may hold more
    // lines than readings, so the count is a lower bound.
    EXPECT_TRUE(csv.endsWith('\n'));
    EXPECT_GE(csv.count('\n'), qsizetype(readings));
}

// Quitting asks before it ends a recording; the system's request to end ends it cleanly and
// says so on standard error.
TEST_F(MainDialog, QuittingWhileRecordingAsksOrEndsTheRecordingAndSaysSo) {
    Start();
    const QString path = QDir::home().filePath(QStringLiteral("quit.csv"));
    ASSERT_TRUE(Controller().StartRecording(path.toStdString()));
    Advance(900);

    EXPECT_FALSE(Dialog().close()); // the user's close; no answer queued: Cancel
    // A refused close has to leave things as they were: after one question the window is still
    // there and the recording goes on.
    ASSERT_EQ(prompts.Questions().size(), 1u);
    EXPECT_TRUE(prompts.Questions()[0].text.startsWith(QStringLiteral("A recording to ") + path));
    EXPECT_EQ(prompts.Questions()[0].choices,
              QStringList({QStringLiteral("Stop and &Quit"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_TRUE(Controller().IsRecording());

    // The number is an index into the choices compared above.
    prompts.AnswerQuestion(0); // Stop and Quit
    // Standard error is collected from here until GetCapturedStderr(). It must stay empty, since a
    // recording ended by the user's own choice needs no report.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Dialog().close());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "stopped as the user chose";
    EXPECT_FALSE(Dialog().isVisible());
    // The controller is gone once the dialog has closed, so the file read next must already be
    // complete.
    EXPECT_EQ(Dialog().GetController(), nullptr);
    QFile stopped(path);
    ASSERT_TRUE(stopped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stopped.readAll().endsWith('\n'));
    // Removes the closed dialog, so that the Start() below begins with a new one.
    Destroy();

    Start();
    // A second file name keeps this recording apart from the one checked above.
    ASSERT_TRUE(Controller().StartRecording(path.toStdString() + ".2"));
    Advance(900);
    testing::internal::CaptureStderr();
    Dialog().RequestClose();
    const std::string said = testing::internal::GetCapturedStderr();
    // The count is still 2: one question for the refused close and one for the confirmed one.
    EXPECT_EQ(prompts.Questions().size(), 2u) << "no question for the system's request";
    EXPECT_EQ(Dialog().GetController(), nullptr);
    EXPECT_NE(said.find("the recording to " + path.toStdString() + ".2 ended with the program"),
              std::string::npos)
        << said;
    QFile file(path + QStringLiteral(".2"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith('\n'));
}

// --- notifications ------------------------------------------------------------------------------

/// Everything a notification could change, as text.
QString Snapshot(QWidget* dialog) {
    QString s;
    // Covers the shown controls whose object name begins with id. A search button at rest gives
    // id1003=&Search/1/0; which is the text, the enabled state and, for buttons, the checked
    // state. Combo boxes add their index, since Text() returns nothing for them.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->objectName().startsWith(QStringLiteral("id")) || w->isHidden())
            continue;
        s += w->objectName() + QLatin1Char('=') + Text(w) + QLatin1Char('/') +
             QString::number(w->isEnabled());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            s += QLatin1Char('/') + QString::number(b->isChecked());
        if (auto* c = qobject_cast<QComboBox*>(w))
            s += QLatin1Char('/') + QString::number(c->currentIndex());
        s += QLatin1Char(';');
    }
    return s;
}

TEST_F(MainDialog, NotificationsOutsideTheTablesChangeNothing) {
    Start();
    Advance(300);
    // A refresh of the status line would overwrite this marker, so even a rewrite with the text
    // shown before is caught. Time stands still from here on, so no tick can do it.
    Control<QLineEdit>(1018)->setText(QStringLiteral("marker"));
    const QString before = Snapshot(&Dialog());
    // The sub-code is passed by address. The call after the loop passes a null pointer instead,
    // which the dialog has to put up with.
    for (std::int32_t sub : {0, 12, 13, 16, 17, 18, 19, 22, 23, 24, 32, -1})
        Controller().Notify(KorvaneEvent::Changed, &sub);
    Controller().Notify(KorvaneEvent::Changed, nullptr);
    for (std::int32_t code : {0, 1, 999, 1005, 1006, 1007, 1008, 2000})
        Controller().Notify(code, nullptr);
    EXPECT_EQ(Snapshot(&Dialog()), before);
}

TEST_F(MainDialog, SearchNotificationsSetCaptionAndStatusLine) {
    Start();
    // No search is running: the events are raised by hand, so the test covers the dialog's
    // reaction alone. The step event carries the frequency as a double.
    const double hz = 1250000.0;
    Controller().Notify(KorvaneEvent::SearchStep, &hz);
    EXPECT_EQ(Text(Control(1003)), QStringLiteral("&Abort"));
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Searching InputFrq=1'250'000.00Hz"));
    Controller().Notify(KorvaneEvent::SearchAveraging, nullptr);
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Adjusting center frequency"));
    // The end event carries its result as a 32-bit integer, unlike the step event with its double.
    // The type behind the pointer has to match the event code.
    const std::int32_t result = 2;
    Controller().Notify(KorvaneEvent::SearchEnded, &result);
    EXPECT_EQ(Text(Control(1003)), QStringLiteral("&Search"));
    // the search's message goes with it: the board's state is shown again
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Inputfrequency out of lockrange!"));
    Controller().Notify(KorvaneEvent::SearchStepping, nullptr);
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Searching input frequency"));
}

// --- readout panel
// --------------------------------------------------------------------------------

TEST_F(MainDialog, ReadoutShowsTheLockedBoard) {
    // The center lies close enough to the sensor for the loop to lock. The guard is on because the
    // readout's status is expected to say Locked Guard.
    WriteLastConfig({"CenterFrq=149990.000000", "InputAutoGain=0", "AutoTipGuard=1"});
    Start();
    Advance(7 * 300);
    ASSERT_TRUE(Controller().IsLocked());
    const CKorvane& k = Controller();
    // The expected text is built from the controller's own getters through BuildReadout(). The
    // test thus checks that the dialog fills in the right values; the format itself is taken as
    // given.
    ReadoutValues v;
    v.connected = 1;
    v.communicationUp = 1;
    v.locked = 1;
    v.inputGainCheck = k.GetInputGainCheck();
    v.inputFrq = k.GetCurrentInputFrq();
    v.pllFrq = k.GetCurrentPLLFrq();
    v.inputRange = k.GetInputRange(k.GetInputGain());
    v.fmSensitivity = k.GetOutputSensitivity();
    v.outputSensitivity = k.GetOutputSensitivity(k.GetOutputGain());
    v.phaseSensitivity = k.GetPhaseSensitivity();
    v.outputGainFactor = k.GetOutputGainFactor(k.GetOutputGain());
    v.outputPol = k.GetOutputPol();
    v.autoTipGuard = 1;
    const ReadoutText expected = BuildReadout(v);
    EXPECT_EQ(Dialog().ReadoutBoxText(), expected.readout);
    // ReadoutBoxText() keeps the line ends as \r\n, while the text box gives back a plain \n, so
    // the expected text is converted before the comparison.
    QString shown = QString::fromStdString(expected.readout);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(Text(Control(1017)), shown);
    EXPECT_EQ(Text(Control(1018)).toStdString(), expected.status);
    EXPECT_NEAR(k.GetCurrentInputFrq(), options.f0, 1.0);
    EXPECT_NE(Dialog().ReadoutBoxText().find("Status: Locked Guard\r\n"), std::string::npos);

    // the board goes: the next tick says so and the phase plot button goes grey
    Sim().Board(1)->SetPlugged(false);
    Advance(300);
    EXPECT_EQ(Text(Control(1018)), QStringLiteral("Hardware not detected!"));
    EXPECT_FALSE(Control(1007)->isEnabled());
    // The guard setting is unchanged, so the word Guard stays although the lock is gone.
    EXPECT_NE(Text(Control(1017)).indexOf(QStringLiteral("Status: UnLocked Guard")), -1);
}

// --- close and automation
// -------------------------------------------------------------------------

TEST_F(MainDialog, AttachedAutomationRefusesToCloseUntilReleased) {
    Start();
    FakeAutomation automation;
    Dialog().SetAttachedAutomation(&automation);
    // A change that saving would write to the profile. After the refused close neither the profile
    // nor the placement store may show a save; after the accepted one OutputGain=2 must be found.
    Controller().SetOutputGain(2);

    Dialog().close();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, QStringLiteral("Cannot exit"));
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_NE(Dialog().GetController(), nullptr);
    EXPECT_EQ(ProfileText().find("[Korvane-LastConfig]"), std::string::npos);
    EXPECT_TRUE(StoreText().isEmpty());

    QTest::keyClick(&Dialog(), Qt::Key_Escape); // the cancel path asks too
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_TRUE(Dialog().isVisible());

    // With the automation object taken away, the next close goes through and the number of
    // messages stays at 2.
    Dialog().SetAttachedAutomation(nullptr);
    Dialog().close();
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().GetController(), nullptr);
    EXPECT_NE(ProfileText().find("[Korvane-LastConfig]"), std::string::npos);
    EXPECT_NE(ProfileText().find("OutputGain=2"), std::string::npos);
    EXPECT_NE(StoreText().indexOf(QStringLiteral("x1")), -1);
    // The object was released before the close, so the dialog had none left to notify.
    EXPECT_EQ(automation.detached, 0);
}

// Here the object is still attached when the dialog is destroyed. It must be told exactly once, or
// it would go on believing in a dialog that is gone.
TEST_F(MainDialog, DestroyedDialogLetsGoOfTheAutomationObject) {
    Start();
    FakeAutomation automation;
    Dialog().SetAttachedAutomation(&automation);
    Destroy();
    EXPECT_EQ(automation.detached, 1);
}

// Escape ends the dialog with the same saving as close(): configuration and placement are stored
// and the controller is destroyed.
TEST_F(MainDialog, EscapeSavesTheConfigurationThenThePlacement) {
    Start();
    Controller().SetOutputGain(3);
    QTest::keyClick(&Dialog(), Qt::Key_Escape);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().GetController(), nullptr); // listener gone, port closed, controller gone
    EXPECT_NE(ProfileText().find("OutputGain=3"), std::string::npos);
    EXPECT_NE(StoreText().indexOf(QStringLiteral("more=1")), -1);
    EXPECT_TRUE(prompts.Messages().empty());

    // the board was let go: another controller can take the port at once
    Start();
    EXPECT_TRUE(Controller().IsConnected());
    // The gain comes back from the profile, which shows that the section saved on leaving is the
    // one read at start-up.
    EXPECT_EQ(Controller().GetOutputGain(), 3);
}

TEST_F(MainDialog, UnsavableConfigurationIsReportedAndTheDialogStillCloses) {
    // the profile's folder is a file: the profile cannot be written
    const std::string blocker = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/blocker";
    { std::ofstream(blocker) << "x"; }
    // Nothing can be created below a plain file, so saving must fail. The path is changed before
    // Start(), because that is when the dialog and its controller are built from the platform.
    Platform().profilePath = blocker + "/korvane.ini";
    Start();
    Dialog().close();
    // The user gets one warning that names the section, and the close goes on regardless.
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_NE(prompts.Messages()[0].text.indexOf(QStringLiteral("Korvane-LastConfig")), -1);
    EXPECT_EQ(prompts.Messages()[0].icon, IUserPrompts::Icon::Warning);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().GetController(), nullptr);
}

// --- the template --------------------------------------------------------------------------------

TEST_F(MainDialog, TemplateHasEveryControlWithItsCaptionAndItems) {
    Start();
    struct Caption {
        int id;
        const char* text;
    };
    // The ampersands mark the mnemonic letters and are part of text(), so a changed mnemonic fails
    // here too.
    for (const Caption& c :
         {Caption{1003, "&Search"}, Caption{1000, "Apply"}, Caption{1009, "<<"},
          Caption{1007, "P&hase Plot..."}, Caption{1012, "Mon&itor..."},
          Caption{1010, "Con&fig..."}, Caption{1011, "Abo&ut..."},
          Caption{1024, "&AutoRange"}, Caption{1023, "&Low pass"},
          Caption{1025, "Positive &Polarity"}, Caption{1027, "Retract &tip if unlocked"},
          Caption{1028, "Positi&ve Direction"}, Caption{1026, "PLL FM &Detector"},
          Caption{1030, "Output"}})
        EXPECT_EQ(Text(Control(c.id)), QString::fromLatin1(c.text)) << c.id;
    // The caption contains a line break whose place is a matter of layout, so it is read as a
    // blank here.
    EXPECT_EQ(Text(Control(1029)).replace(QLatin1Char('\n'), QLatin1Char(' ')),
              QStringLiteral("Co&nst. Frequency and Phase Measurement"));
    EXPECT_TRUE(Control<QPushButton>(1000)->isDefault());

    const auto items = [this](int id) {
        QStringList list;
        for (int i = 0; i < Control<QComboBox>(id)->count(); ++i)
            list << Control<QComboBox>(id)->itemText(i);
        return list;
    };
    // The entries give half the lock range width: 366.2109375 / 2 is shown as +-183Hz.
    EXPECT_EQ(items(1004), (QStringList{"+-183Hz", "+-366Hz", "+-732Hz"}));
    EXPECT_EQ(items(1005), (QStringList{"< 10V", "< 1.7V", "< 310mV", "< 54mV", "< 9mV"}));
    EXPECT_EQ(items(1006), (QStringList{"x0.1", "x1", "x10", "x100"}));
    // lists only: typed text cannot stand in them
    for (int id : {1004, 1005, 1006})
        EXPECT_FALSE(Control<QComboBox>(id)->isEditable()) << id;

    // labels and their mnemonics lead to their controls
    struct Label {
        const char* text;
        int buddy;
    };
    for (const Label& l :
         {Label{"&CenterFrq", 1001}, Label{"&OffsetFrq", 1002}, Label{"Lock&Range", 1004},
          Label{"A&mplitude", 1005}, Label{"&Gain", 1006}}) {
        // Starts as null for every label, so a missing one stops at the assertion instead of
        // reusing the last find.
        QLabel* found = nullptr;
        for (QLabel* label : Dialog().findChildren<QLabel*>())
            if (label->text() == QString::fromLatin1(l.text))
                found = label;
        ASSERT_NE(found, nullptr) << l.text;
        // A label's mnemonic moves the focus to its buddy, so a wrong buddy would send the user to
        // the wrong control.
        EXPECT_EQ(found->buddy(), Control(l.buddy)) << l.text;
    }
    for (const char* group : {"Input", "Tip Guard", "Mode of Operation"}) {
        bool present = false;
        for (QGroupBox* box : Dialog().findChildren<QGroupBox*>())
            present = present || box->title() == QString::fromLatin1(group);
        EXPECT_TRUE(present) << group;
    }
}

TEST_F(MainDialog, TabOrderFollowsTheTemplate) {
    Start();
    // the layout, top to bottom and left to right: the displays, the fields, the buttons beside
    // them, the groups, the buttons below
    const std::vector<int> order = {1017, 1018, 1001, 1002, 1004, 1003, 1000, 1007, 1012, 1009,
                                    1005, 1024, 1006, 1023, 1025, 1027, 1028, 1026, 1029, 1010,
                                    1011};
    // what Tab moves to: the next widget in the chain that takes focus by Tab, not counting the
    // parts of the control itself (the line edit of a combo box, the spin of a field)
    const auto next = [](QWidget* w) {
        // The focus chain is a ring, so the walk ends at the latest when it is back at w. Hidden
        // widgets are skipped, which is why the stop button 1013 is not in the list above.
        QWidget* n = w->nextInFocusChain();
        while (n != w &&
               (!(n->focusPolicy() & Qt::TabFocus) || n->isHidden() || w->isAncestorOf(n)))
            n = n->nextInFocusChain();
        return n;
    };
    // The last entry has no successor in the list, so the loop stops one short and does not check
    // where Tab leads from there.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(next(Control(order[i])), Control(order[i + 1])) << order[i];
}

TEST_F(MainDialog, NoTextIsClippedAtTheDesktopFont) {
    // The application font is shared by the whole test program. It is kept here and put back at
    // the end for the tests that follow.
    const QFont desktopFont = QApplication::font();
    for (int points : {desktopFont.pointSize(), 9, 13}) {
        SCOPED_TRACE(points);
        QFont font = desktopFont;
        font.setPointSize(points);
        // Set before Start(), so that the dialog is laid out with this font from the beginning.
        QApplication::setFont(font);
        CKorvaneAppDlg& dialog = Start();
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if ((!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) &&
                 !qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w)) ||
                w->isHidden() || qobject_cast<QComboBox*>(w->parentWidget()))
                continue; // (a combo box's line edit is the combo box's business)
            const std::string name = w->objectName().toStdString();
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
            // Controls can sit inside group boxes, so the position is mapped to the dialog before
            // it is compared with the dialog's area.
            EXPECT_TRUE(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())))
                << name;
        }
        // the frequency fields show ten million with their unit beside the spin control
        CEntryField& center = dialog.CenterFrqField();
        // The spin control takes kSpinWidth off the field, and the text has to fit into the rest.
        EXPECT_GE(center.width() - CEntryField::kSpinWidth,
                  center.fontMetrics().horizontalAdvance(QStringLiteral("10'000'000.00Hz")));
        // the readout shows its 30 columns, the status line its longest message
        const QFontMetrics readout(Control(1017)->font());
        // 30 zeros stand for 30 columns of whatever text. That holds because the font gives its
        // characters one width, which is checked further down.
        EXPECT_GE(Control(1017)->width(), readout.horizontalAdvance(QString(30, QLatin1Char('0'))));
        EXPECT_GE(Control<QPlainTextEdit>(1017)->viewport()->height(), 4 * readout.lineSpacing());
        EXPECT_GE(Control(1018)->width(),
                  readout.horizontalAdvance(QStringLiteral("Inputfrequency out of lockrange!")));
        // the readout's columns line up: every character it shows has one width
        EXPECT_TRUE(CDialogServices::HasOneWidth(Control(1017)->font(),
                                                 CDialogServices::PrintableAscii() +
                                                     QString::fromStdString(dialog.ReadoutBoxText())
                                                         .remove(QLatin1Char('\r'))
                                                         .remove(QLatin1Char('\n'))));
        // The next round needs a dialog built with its own font size.
        Destroy();
    }
    QApplication::setFont(desktopFont);
}

TEST_F(MainDialog, PortInUseSaysWhy) {
    // The port is marked as taken before Start(), because the dialog tries to open it while it
    // starts.
    Sim().SetBusy(1, true);
    Start();
    // The blank after the exclamation mark tells this message from the plain one for a missing
    // board: here a reason follows.
    EXPECT_TRUE(Text(Control(1018)).startsWith(QStringLiteral("LPT1 is not available! ")));
    EXPECT_NE(Text(Control(1018)).indexOf(QStringLiteral("in use")), -1);
    // With the reason added the text can be longer than the line, so the tool tip has to carry the
    // whole of it.
    EXPECT_EQ(Control(1018)->toolTip(), Text(Control(1018)));
}

// --- the other dialogs
// ------------------------------------------------------------------------------

/// Closes the modal dialog that opens next and tells its title.
class ModalWatcher {
public:
    // A modal dialog holds up the click that opens it, so code after the click could not close it.
    // The zero timer is set beforehand and fires inside the modal dialog's own event loop. The
    // watcher must live until then, as the timer's function keeps a pointer to it.
    ModalWatcher() {
        QTimer::singleShot(0, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                title = modal->windowTitle();
                modal->close();
            }
        });
    }
    // Stays empty if no modal dialog was up when the timer fired, and the comparison with the
    // expected title then fails.
    QString title;
};

TEST_F(MainDialog, ButtonsAndTheWindowMenuOpenTheirDialogs) {
    Start();
    {
        // A watcher serves for one dialog, so the next opening gets a new one in its own scope.
        ModalWatcher watcher;
        QTest::mouseClick(Control<QPushButton>(1010), Qt::LeftButton);
        EXPECT_EQ(watcher.title, QStringLiteral("Korvane Configuration"));
    }
    {
        ModalWatcher watcher;
        QTest::mouseClick(Control<QPushButton>(1011), Qt::LeftButton);
        EXPECT_EQ(watcher.title, QStringLiteral("About Korvane"));
    }
    QAction* about = nullptr;
    for (QAction* action : Dialog().actions())
        if (action->text() == QStringLiteral("&About Korvane..."))
            about = action;
    ASSERT_NE(about, nullptr);
    // The action carries its command number as data. trigger() below then opens the dialog without
    // going through the menu itself.
    EXPECT_EQ(about->data().toInt(), CKorvaneAppDlg::kAboutCommand);
    {
        ModalWatcher watcher;
        about->trigger();
        EXPECT_EQ(watcher.title, QStringLiteral("About Korvane"));
    }
}

TEST_F(MainDialog, PhasePlotButtonRunsThePhasePlotForTheController) {
    // Declared before the dialog, because the runner refers to both variables for as long as the
    // dialog holds it.
    CKorvane* given = nullptr;
    QWidget* owner = nullptr;
    Platform();
    std::unique_ptr<CKorvaneAppDlg> dialog = std::make_unique<CKorvaneAppDlg>(Platform());
    // Takes the place of the phase plot and merely notes its arguments, so the click returns at
    // once.
    dialog->SetPhasePlotRunner([&](CKorvane& controller, QWidget* parent) {
        given = &controller;
        owner = parent;
    });
    ASSERT_TRUE(dialog->Initialize());
    dialog->show();
    auto* button = CDialogServices::FindControl<QPushButton>(dialog.get(), 1007);
    QTest::mouseClick(button, Qt::LeftButton); // still disabled: nothing happens
    EXPECT_EQ(given, nullptr);
    Advance(300);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(given, dialog->GetController());
    EXPECT_EQ(owner, dialog.get());
}

TEST_F(MainDialog, TheMonitorButtonOpensOneModelessWindowAndRaisesIt) {
    Platform();
    std::unique_ptr<CKorvaneAppDlg> dialog = std::make_unique<CKorvaneAppDlg>(Platform());
    int made = 0;
    CKorvane* given = nullptr;
    // QPointer turns null by itself when the window is deleted, so the test can ask whether it
    // still exists without touching freed memory.
    QPointer<QWidget> window;
    dialog->SetMonitorFactory([&](CKorvane& controller, QWidget* owner) {
        ++made;
        given = &controller;
        // The window belongs to the dialog as its child, but the Window flag makes it a window of
        // its own.
        window = new QWidget(owner, Qt::Window);
        return window.data();
    });
    ASSERT_TRUE(dialog->Initialize());
    dialog->show();
    auto* button = CDialogServices::FindControl<QPushButton>(dialog.get(), 1012);
    ASSERT_NE(button, nullptr);
    // No tick has passed yet. The phase plot button would still be grey at this point, but this
    // one must not wait for the board.
    EXPECT_TRUE(button->isEnabled()) << "the monitor shows the board's absence too";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(made, 1);
    EXPECT_EQ(given, dialog->GetController());
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(dialog->GetMonitor(), window.data());
    // again: the same window, shown again when it was hidden
    window->hide();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window->isVisible());
    // once closed and gone, the next press makes a new one
    delete window.data();
    // The dialog has to notice the deletion by itself; with a stale pointer the next press would
    // try to show a window that is gone.
    EXPECT_EQ(dialog->GetMonitor(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(made, 2);
    // the main window's end takes the monitor down before the controller
    dialog->DestroyWindow();
    // The monitor was made with a reference to the controller, so outliving it would leave that
    // reference dangling.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(dialog->GetController(), nullptr);
}

} // namespace
