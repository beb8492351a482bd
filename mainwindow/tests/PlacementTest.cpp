/*
 * Checks where the main window opens, how it switches between expanded and compact height, and
 * what it keeps of both in the settings store. A test may first write a record, then calls
 * Start(), works the dialog by clicks or direct calls, closes it and reads the record back. Order
 * matters: a record has to be in the store before Start(), which applies it, and the stored values
 * are read after close(). The helpers and the dialog meet only in the store, under the "Position"
 * section.
 */
#include "MainDialogFixture.h"

#include "CSettingsStore.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

namespace {

using Placement = MainDialogTest;

const QString kPosition = QStringLiteral("Position");

// Both names must match the ones the dialog uses, or records written here would never reach it.
CSettingsStore Store() {
    return CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane"));
}

// Writes no x2 or y2, so the dialog has to place itself from x1 and y1 alone.
void WriteRecord(int more, int flags, int showCmd, int x1, int y1) {
    const CSettingsStore store = Store();
    // -2 leaves the key out altogether, which differs from storing 0 (compact) or 1 (expanded).
    if (more != -2)
        store.WriteInt(kPosition, QStringLiteral("more"), more);
    store.WriteInt(kPosition, QStringLiteral("flags"), flags);
    store.WriteInt(kPosition, QStringLiteral("showCmd"), showCmd);
    store.WriteInt(kPosition, QStringLiteral("x1"), x1);
    store.WriteInt(kPosition, QStringLiteral("y1"), y1);
}

// The default -99 equals none of the values expected below, so an absent key fails a comparison
// instead of passing by chance.
int Stored(const char* name) {
    return Store().ReadInt(kPosition, QString::fromLatin1(name), -99);
}

// Measures the frame, title bar included, within the area left free by panels. The halves are
// integer divisions: 801 - 640 = 161 gives an offset of 80, so the dialog must round the same way.
bool IsCentred(const QWidget& dialog) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    return frame.x() == area.x() + (area.width() - frame.width()) / 2 &&
           frame.y() == area.y() + (area.height() - frame.height()) / 2;
}

/// d: from the lower edge of button 1009 to the lower edge of group 1030.
int CollapseHeight(QWidget* button, QWidget* group) {
    // Global coordinates make the two edges comparable even if the widgets have different parents.
    // Lower edges at 520 and 300 give 220.
    return group->mapToGlobal(QPoint(0, group->height())).y() -
           button->mapToGlobal(QPoint(0, button->height())).y();
}

TEST_F(Placement, EmptyStoreStartsCentredAndExpanded) {
    CKorvaneAppDlg& dialog = Start();
    EXPECT_TRUE(IsCentred(dialog));
    EXPECT_FALSE(dialog.IsCompact());
    EXPECT_EQ(Control<QPushButton>(1009)->text(), QStringLiteral("<<"));
}

TEST_F(Placement, TwoClicksBringBackTheHeightExactly) {
    CKorvaneAppDlg& dialog = Start();
    const QSize expanded = dialog.size();
    const int d = CollapseHeight(Control(1009), Control(1030));
    // With d at 0 the size check after the click would pass even if nothing had collapsed.
    ASSERT_GT(d, 0);
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    EXPECT_EQ(Control<QPushButton>(1009)->text(), QStringLiteral(">>"));
    EXPECT_EQ(dialog.size(), QSize(expanded.width(), expanded.height() - d));
    // Taken after collapsing, so the last check covers the expanding click only.
    const QPoint topLeft = dialog.pos();

    // what stays is the upper part down to button 1009; groups and lower buttons are cut off
    QWidget* button = Control(1009);
    EXPECT_LE(button->mapTo(&dialog, QPoint(0, button->height())).y(), dialog.height());
    // Cut off means that the top edge lies at or below the dialog's height; the widgets keep their
    // place and the window just ends above them.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        EXPECT_GE(group->mapTo(&dialog, QPoint(0, 0)).y(), dialog.height())
            << group->title().toStdString();
    for (int id : {1010, 1011})
        EXPECT_GE(Control(id)->mapTo(&dialog, QPoint(0, 0)).y(), dialog.height()) << id;
    for (int id : {1017, 1018, 1001, 1002, 1004, 1003, 1000, 1007, 1012})
        EXPECT_LE(Control(id)->mapTo(&dialog, QPoint(0, Control(id)->height())).y(),
                  dialog.height())
            << id;

    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    EXPECT_EQ(Control<QPushButton>(1009)->text(), QStringLiteral("<<"));
    EXPECT_EQ(dialog.size(), expanded);
    EXPECT_EQ(dialog.pos(), topLeft);
}

// The argument has the opposite sense to the method's name: true asks for the expanded window,
// false for the compact one, matching "more" in the record.
TEST_F(Placement, AskingForTheCurrentStateChangesNothing) {
    CKorvaneAppDlg& dialog = Start();
    const QSize expanded = dialog.size();
    dialog.SetCompactMode(true);
    EXPECT_EQ(dialog.size(), expanded);
    EXPECT_FALSE(dialog.IsCompact());
    dialog.SetCompactMode(false);
    const QSize compact = dialog.size();
    dialog.SetCompactMode(false);
    EXPECT_EQ(dialog.size(), compact);
    EXPECT_TRUE(dialog.IsCompact());
}

TEST_F(Placement, CompactAtTheSamePlaceAfterARestart) {
    CKorvaneAppDlg& dialog = Start();
    dialog.move(40, 50);
    // Read back rather than assumed to be (40, 50), so the test compares with the place the window
    // really got.
    const QPoint where = dialog.frameGeometry().topLeft();
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    const QSize compact = dialog.size();
    dialog.close();
    EXPECT_EQ(Stored("more"), 0);
    EXPECT_EQ(Stored("x1"), where.x());
    EXPECT_EQ(Stored("y1"), where.y());
    // x2 and y2 are exclusive edges: x1 = 40 with a width of 640 stores 680, where QRect::right()
    // would give 679.
    EXPECT_EQ(Stored("x2") - Stored("x1"), dialog.frameGeometry().width());
    EXPECT_EQ(Stored("y2") - Stored("y1"), dialog.frameGeometry().height());
    EXPECT_EQ(Stored("showCmd"), 1);
    EXPECT_EQ(Stored("flags"), 0);

    CKorvaneAppDlg& again = Start();
    EXPECT_TRUE(again.IsCompact());
    EXPECT_EQ(Control<QPushButton>(1009)->text(), QStringLiteral(">>"));
    EXPECT_EQ(again.size(), compact);
    EXPECT_EQ(again.frameGeometry().topLeft(), where);

    // and expanded again after the next restart when left expanded
    QTest::mouseClick(Control<QPushButton>(1009), Qt::LeftButton);
    again.close();
    EXPECT_EQ(Stored("more"), 1);
    EXPECT_FALSE(Start().IsCompact());
}

TEST_F(Placement, RecordIsWrittenInItsOrder) {
    Start().close();
    const QString text = StoreText();
    // Starts below every valid index, so a first key at offset 0 still passes.
    int last = -1;
    for (const char* key : {"more=", "flags=", "showCmd=", "x1=", "y1=", "x2=", "y2="}) {
        const int at = text.indexOf(QString::fromLatin1(key));
        ASSERT_GE(at, 0) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

struct MissingCase {
    const char* name;
    int flags, showCmd, x1, y1;
};

// Each case sets a single field to -1, which the dialog takes as absent; one such field discards
// the whole record.
TEST_F(Placement, AMissingValueCountsAsNoRecord) {
    for (const MissingCase& c :
         {MissingCase{"x1 of -1", 0, 1, -1, 100}, MissingCase{"y1 of -1", 0, 1, 100, -1},
          MissingCase{"flags of -1", -1, 1, 100, 100},
          MissingCase{"showCmd of -1", 0, -1, 100, 100}}) {
        SCOPED_TRACE(c.name);
        ClearHome();
        // "more" is 0 here, so a dialog that did read it would start compact and fail the check
        // below.
        WriteRecord(0, c.flags, c.showCmd, c.x1, c.y1);
        CKorvaneAppDlg& dialog = Start();
        EXPECT_TRUE(IsCentred(dialog));
        EXPECT_FALSE(dialog.IsCompact()); // "more" is not read then
        Destroy();
    }
}

TEST_F(Placement, WindowBeyondTheScreenIsPulledBack) {
    WriteRecord(1, 0, 1, 5000, 5000);
    CKorvaneAppDlg& dialog = Start();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const int icon = dialog.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &dialog);
    // One large icon's width stays visible: a desktop 800 wide and an icon of 32 give x = 768.
    EXPECT_EQ(dialog.frameGeometry().x(), desktop.x() + desktop.width() - icon);
    EXPECT_EQ(dialog.frameGeometry().y(), desktop.y() + desktop.height() - icon);
    EXPECT_FALSE(IsCentred(dialog));
}

TEST_F(Placement, RecordWithoutMoreStartsExpandedWhereItWas) {
    // Unlike a missing coordinate, a missing "more" does not discard the record: the position
    // still applies and only the size falls back to expanded.
    WriteRecord(-2, 0, 1, 30, 20);
    CKorvaneAppDlg& dialog = Start();
    EXPECT_FALSE(dialog.IsCompact());
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(30, 20));
}

TEST_F(Placement, ShowStateAndFlagsComeBackAsStored) {
    WriteRecord(1, 2, 2, 30, 20); // minimised, with flags the window system once wrote
    CKorvaneAppDlg& dialog = Start();
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMinimized);
    // Closing must keep the 2 in both values; a window shown normally without a record writes 0
    // and 1 instead.
    dialog.close();
    EXPECT_EQ(Stored("flags"), 2);
    EXPECT_EQ(Stored("showCmd"), 2);
}

} // namespace
