/*
 * Drives the entry field as a widget in a dialog: it takes over a line edit of the form, places
 * its spin control, reacts to keys and mouse, and tells its owner of changes. Each test gets a new
 * dialog from the fixture and puts the field in with Create, which has to come first because there
 * is no spin control before it. Tests that depend on time then put field and spin control on a
 * virtual clock, so that repeats and notify delays pass only when the test advances it. Mouse
 * clicks go to the native window and therefore need ShowDialog before them.
 */
#include "CEntryField.h"
#include "CDialogServices.h"
#include "CSpinControl.h"
#include "CVirtualClock.h"
#include "ui_TestDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

/// The widget that Tab moves to from `from`.
QWidget* NextTabStop(QWidget* from) {
    // The focus chain is a ring that also holds labels and disabled or hidden widgets, which Tab
    // skips. The walk ends when it is back at `from`; null means there is no other stop. Widgets
    // count as visible only once the dialog is shown.
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            return w;
        }
    }
    return nullptr;
}

/// A dialog from the test template, with the field as the dialog's member would be: declared
/// after the dialog, so it goes first. Field and spin control run on one virtual clock.
class EntryField : public ::testing::Test {
protected:
    EntryField() { ui.setupUi(&dialog); }

    /// The main dialog's center frequency field.
    void CreateCenterFrequency(int showSpin = 1) {
        ASSERT_NE(field.Create(1001, &dialog, 0.0, "Hz", 2, 1.0, false, 0.0, 10000000.0, showSpin),
                  0);
        UseVirtualClock();
    }

    // Each gets a timer service of its own, but both run on `clock`, so one Advance moves the
    // button repeats and the notify delay together. Call it after Create, as Spin() is null
    // before.
    void UseVirtualClock() {
        field.SetTimerService(clock.CreateTimers());
        field.Spin()->SetTimerService(clock.CreateTimers());
    }

    void CountCallbacks() {
        field.SetChangeCallback([this](CEntryField& f) {
            EXPECT_EQ(&f, &field);
            callbackTimes.push_back(clock.Now());
            // Read during the call, because SetValueAndNotify clears the flag again once the
            // callback has returned.
            modifiedInCallback = f.IsModified();
        });
    }

    void ShowDialog() {
        dialog.show();
        ASSERT_NE(dialog.windowHandle(), nullptr);
    }

    // Mouse events are sent to the dialog's window, so a point in the spin control has to be given
    // in the dialog's coordinates.
    QPoint SpinPoint(int x, int y) const { return field.Spin()->mapTo(&dialog, QPoint(x, y)); }

    void TypeOver(const QString& text) {
        // With everything selected the first key replaces the old text instead of adding to it.
        field.selectAll();
        QTest::keyClicks(&field, text);
    }

    // Declared before the field, whose timers come from it, so the clock outlives them.
    CVirtualClock clock;
    QDialog dialog;
    Ui::TestDialog ui;
    CEntryField field;
    std::vector<std::int64_t> callbackTimes;
    bool modifiedInCallback = false;
};

TEST_F(EntryField, CreateTakesThePlaceOfTheDialogsLineEdit) {
    QLineEdit* old = ui.id1001;
    // Copied before Create, which takes the old edit out of the layout and hides it.
    const QRect oldGeometry = old->geometry();
    CreateCenterFrequency();

    EXPECT_EQ(CDialogServices::FindControl(&dialog, 1001), &field);
    EXPECT_EQ(field.objectName(), "id1001");
    EXPECT_EQ(field.parentWidget(), old->parentWidget());
    EXPECT_EQ(field.geometry(), oldGeometry);
    EXPECT_EQ(field.toolTip(), "Center frequency");
    EXPECT_EQ(ui.labelCenterFrq->buddy(), &field);
    EXPECT_GE(dialog.layout()->indexOf(&field), 0);
    // indexOf gives -1 for a widget that is not in the layout: the old edit has left it and the
    // field has its place.
    EXPECT_LT(dialog.layout()->indexOf(old), 0);
    EXPECT_TRUE(old->isHidden());
    EXPECT_EQ(field.text(), "0.00Hz");

    ShowDialog();
    EXPECT_TRUE(field.isVisible());
    EXPECT_FALSE(old->isVisible());
    EXPECT_EQ(NextTabStop(&field), ui.id1004) << "the field has the old tab position";
    // Checked from both sides: id1 leads to the field and the field leads to id1004.
    EXPECT_EQ(NextTabStop(ui.id1), &field);
}

TEST_F(EntryField, FieldInsideAGroupBoxKeepsItsState) {
    ASSERT_NE(field.Create(1017, &dialog, 0, "Hz", 0, 0.0, false, 0, 10000000, 0), 0);
    // The field has to join the group box and not the dialog passed to Create; otherwise it would
    // lie outside the box's layout.
    EXPECT_EQ(field.parentWidget(), ui.groupPlot);
    EXPECT_FALSE(field.isEnabled()) << "the template disables 1017";
    EXPECT_GE(ui.groupPlot->layout()->indexOf(&field), 0);
}

TEST_F(EntryField, CreateFailsWithoutALineEditOfThatId) {
    EXPECT_EQ(field.Create(4711, &dialog, 0, "Hz", 2, 1.0, false, 0, 1, 1), 0);
    EXPECT_EQ(field.Create(1004, &dialog, 0, "Hz", 2, 1.0, false, 0, 1, 1), 0) << "a combo box";
    EXPECT_EQ(field.Create(1001, nullptr, 0, "Hz", 2, 1.0, false, 0, 1, 1), 0);
    // A failed Create leaves nothing behind: no spin control, and the dialog's own edit still
    // answers to its id.
    EXPECT_EQ(field.Spin(), nullptr);
    EXPECT_EQ(CDialogServices::FindControl(&dialog, 1001), ui.id1001);

    CreateCenterFrequency();
    CEntryField second;
    EXPECT_EQ(second.Create(1001, &dialog, 0, "Hz", 2, 1.0, false, 0, 1, 1), 0)
        << "an attached field is not taken over again";
}

TEST_F(EntryField, CreateStoresTheInitialValueAndClampsIt) {
    // The start value 0 lies below the minimum 10, so the field begins at 10.
    ASSERT_NE(field.Create(1012, &dialog, 0, "", 0, 1.0, true, 10, 4096, 1), 0);
    EXPECT_EQ(field.GetValue(), 10.0);
    EXPECT_EQ(field.text(), "10");
    EXPECT_TRUE(field.IsModified()) << "the clamping at creation sets the changed flag";
    field.ClearChanged();
    EXPECT_FALSE(field.IsModified());
}

TEST_F(EntryField, SpinSitsInsideTheRightEdge) {
    CreateCenterFrequency();
    ShowDialog();
    CSpinControl* spin = field.Spin();
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->isVisible());
    EXPECT_EQ(spin->ControlId(), CEntryField::kSpinControlId);
    EXPECT_TRUE(spin->IsVertical());
    EXPECT_EQ(spin->GetBuddy(), &field);
    const int w = field.width();
    const int h = field.height();
    // 15 pixels wide, with 2 left free at the right, top and bottom. In a field 100 wide it starts
    // at x = 83 and covers 83 to 97.
    EXPECT_EQ(spin->geometry(), QRect(w - 17, 2, 15, h - 4));

    dialog.resize(dialog.width() + 100, dialog.height() + 30);
    // The layout passes the new size on through posted events, so they must run before the
    // geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(spin->geometry(), QRect(field.width() - 17, 2, 15, field.height() - 4));
}

TEST_F(EntryField, HiddenSpinStaysHiddenButTheArrowKeysStillStep) {
    ASSERT_NE(field.Create(1001, &dialog, 5, "Hz", 0, 0.0, false, 0, 10000000, 0), 0);
    UseVirtualClock();
    ShowDialog();
    EXPECT_TRUE(field.Spin()->isHidden());
    // The field was created with step 0, which would leave the value at 5. With step 2 the key
    // gives 5 + 2 = 7.
    field.SetParameters("Hz", 0, 2.0, false, 0, 10000000);
    QTest::keyClick(&field, Qt::Key_Up);
    EXPECT_EQ(field.GetValue(), 7.0);
}

TEST_F(EntryField, FormatsItsValue) {
    CreateCenterFrequency();
    field.SetValue(1234567.891);
    EXPECT_EQ(field.text(), "1'234'567.89Hz");
    // The new range reaches below zero; with the old minimum of 0, the -45.5 would be clamped.
    field.SetParameters(QString::fromUtf8("\xC2\xB0"), 2, 0.0, false, -1000, 1000);
    field.SetValue(-45.5);
    EXPECT_EQ(field.text(), QString::fromUtf8("-45.50\xC2\xB0"));
    field.SetValue(12);
    EXPECT_EQ(field.GetIntValue(), 12);
}

TEST_F(EntryField, TypingSetsTheEditedFlagAndProgramChangesClearIt) {
    CreateCenterFrequency();
    EXPECT_FALSE(field.IsModified());
    TypeOver("1'2'3'4.5 Hz");
    // isModified() is the line edit's own flag for typed text; IsModified() is also true when the
    // value logic has set its changed flag.
    EXPECT_TRUE(field.isModified());
    EXPECT_TRUE(field.IsModified());
    EXPECT_DOUBLE_EQ(field.GetValue(), 1234.5);
    EXPECT_EQ(field.text(), "1'234.50Hz");
    EXPECT_TRUE(field.IsModified()) << "still modified after the read";
    field.SetValue(3.0);
    EXPECT_FALSE(field.IsModified());

    TypeOver("abc");
    EXPECT_EQ(field.GetValue(), 0.0);
    field.SetValue(1.0);
    TypeOver("7");
    // Shows the stored value again, so the typed 7 is dropped without being read.
    field.UpdateText();
    EXPECT_FALSE(field.isModified()) << "the text was replaced by the program";
}

TEST_F(EntryField, ArrowKeysStepAndAreNotPassedOn) {
    CreateCenterFrequency();
    CountCallbacks();
    field.SetNotifyDelay(100);
    field.SetValue(10.0);
    field.setCursorPosition(2);
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_Down);
    // 10 + 1 + 1 - 1 = 11: the three steps count at once, though they lead to just one callback.
    EXPECT_EQ(field.GetValue(), 11.0);
    EXPECT_EQ(field.text(), "11.00Hz");
    EXPECT_TRUE(callbackTimes.empty()) << "the owner hears of steps only after the delay";
    clock.Advance(100);
    ASSERT_EQ(callbackTimes.size(), 1u);
    EXPECT_TRUE(modifiedInCallback);

    // Auto-repeat of a held key arrives as repeated presses: one step each.
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the press as an auto-repeat. Three of them take the value from
        // 11 to 8.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(&field, &repeat);
    }
    EXPECT_EQ(field.GetValue(), 8.0);
}

TEST_F(EntryField, SpinButtonsTakeTheFocusAndStep) {
    CreateCenterFrequency();
    ShowDialog();
    // Moves the focus away first, so that the click has to bring it back.
    ui.id1000->setFocus();
    // A point near the top edge hits the up button, and one near the bottom edge the down button:
    // 0, 1 and back to 0.
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, SpinPoint(7, 2));
    EXPECT_EQ(dialog.focusWidget(), &field);
    EXPECT_EQ(field.GetValue(), 1.0);
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                      SpinPoint(7, field.Spin()->height() - 2));
    EXPECT_EQ(field.GetValue(), 0.0);

    // Repeats come without a click: the field takes the focus itself.
    QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, SpinPoint(7, 2));
    ui.id1000->setFocus();
    // The press stepped from 0 to 1; the first repeat is due after 400 ms and steps to 2.
    clock.Advance(400);
    EXPECT_EQ(dialog.focusWidget(), &field);
    EXPECT_EQ(field.GetValue(), 2.0);
    QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, SpinPoint(7, 2));

    // Any other scroll code only takes the focus.
    ui.id1000->setFocus();
    field.OnSpinScroll(*field.Spin(), Qt::Vertical, 5);
    EXPECT_EQ(dialog.focusWidget(), &field);
    EXPECT_EQ(field.GetValue(), 2.0);
}

struct HoldCase {
    int notifyDelay;
    std::vector<std::int64_t> expectedCallbacks;
};

// A hold makes 1 step for the press and 13 for the repeats from 400 to 1000 in steps of 50. Each
// step restarts the notify timer. With a delay of 100 it runs out once at 100, before the repeats
// begin, and again at 1000 + 100. With 700 the repeat at 400 comes first, so only 1000 + 700 is
// left.
TEST_F(EntryField, HoldingASpinButtonNotifiesAfterTheSettleDelay) {
    // Press at 0, repeats at 400, 450, ... 1000, release at 1000.
    const HoldCase cases[] = {{100, {100, 1100}}, {700, {1700}}};
    CreateCenterFrequency();
    ShowDialog();
    CountCallbacks();
    for (const HoldCase& c : cases) {
        field.SetNotifyDelay(c.notifyDelay);
        callbackTimes.clear();
        // The clock runs on from one case to the next, so the times are counted from this press.
        const std::int64_t start = clock.Now();
        QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, SpinPoint(7, 2));
        clock.Advance(1000);
        QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, SpinPoint(7, 2));
        clock.Advance(2000);
        for (std::int64_t& t : callbackTimes) {
            t -= start;
        }
        EXPECT_EQ(callbackTimes, c.expectedCallbacks) << "notify delay " << c.notifyDelay;
        // The notify timer has set the changed flag, which stays until the owner clears it.
        field.ClearChanged();
    }
    EXPECT_EQ(field.GetValue(), 28.0) << "14 steps per hold";
}

TEST_F(EntryField, SetValueAndNotifyReachesTheOwnersMemberFunction) {
    struct Owner {
        int calls = 0;
        void OnChange(CEntryField&) { ++calls; }
    } owner;
    CreateCenterFrequency();
    field.SetChangeCallback(&owner, &Owner::OnChange);
    field.SetValueAndNotify(5);
    field.SetValueAndNotify(5);
    // Only the first call changes the value, from 0 to 5; the second finds 5 already there.
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FALSE(field.IsModified());

    // A null owner also removes the callback set before: the value goes to 6, but the count stays
    // at 1.
    field.SetChangeCallback(static_cast<Owner*>(nullptr), &Owner::OnChange);
    field.SetValueAndNotify(6);
    EXPECT_EQ(owner.calls, 1) << "no callback without an owner";
}

} // namespace
