/*
 * Stores and restores the position of real dialogs through the settings store. Some tests make the
 * record by storing a dialog, others write its values directly to set up cases such as a maximised
 * window or a rectangle off the screen. All of them use the same section, so the fixture deletes
 * the store file before each test.
 */
#include "CWidgetPlacement.h"
#include "CDialogPlacement.h"
#include "CSettingsStore.h"

#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

const QString kSection = CDialogPlacement::PlacementSection(CDialogPlacement::PlacementName(135));

/// Placement records of real dialogs, in the temporary home of the test program.
class WidgetPlacement : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(CSettingsStore("Wendmark", "Korvane").UserStorePath()); }

    // Right and bottom are edges just past the rectangle, unlike those of QRect: left 100 and
    // right 400 restore a width of 300.
    void WriteRecord(int left, int top, int right, int bottom, int state) {
        CSettingsStore store("Wendmark", "Korvane");
        store.WriteInt(kSection, "(valid)", 1);
        store.WriteInt(kSection, "Left", left);
        store.WriteInt(kSection, "Top", top);
        store.WriteInt(kSection, "Right", right);
        store.WriteInt(kSection, "Bottom", bottom);
        store.WriteInt(kSection, "State", state);
    }
};

TEST_F(WidgetPlacement, ADialogComesBackWhereItWas) {
    QDialog first;
    first.setGeometry(120, 90, 300, 200);
    first.show();
    ASSERT_TRUE(CWidgetPlacement::StoreDialogPlacement(&first, kSection));
    // The first dialog is out of the way before the second is restored, so the match comes from
    // the record alone.
    first.hide();

    QDialog second;
    ASSERT_TRUE(
        CWidgetPlacement::RestoreDialogPlacement(&second, kSection, CDialogPlacement::kRestoreAll));
    EXPECT_EQ(second.geometry(), QRect(120, 90, 300, 200));
    EXPECT_TRUE(second.isVisible());
    EXPECT_FALSE(second.isMaximized());
}

TEST_F(WidgetPlacement, MaximisedKeepsTheStoredNormalRectangle) {
    WriteRecord(100, 150, 400, 350, 1);
    QDialog dialog;
    ASSERT_TRUE(
        CWidgetPlacement::RestoreDialogPlacement(&dialog, kSection, CDialogPlacement::kRestoreAll));
    EXPECT_TRUE(dialog.isMaximized());
    EXPECT_EQ(dialog.normalGeometry(), QRect(100, 150, 300, 200));

    // Storing it again reports the normal rectangle, not the maximised one.
    dialog.show();
    ASSERT_TRUE(CWidgetPlacement::StoreDialogPlacement(&dialog, kSection));
    CSettingsStore store("Wendmark", "Korvane");
    // The fallback values differ from the expected ones, so a missing entry cannot pass for a
    // stored one.
    EXPECT_EQ(store.ReadInt(kSection, "State", 99), 1);
    EXPECT_EQ(store.ReadInt(kSection, "Left", 0), 100);
    EXPECT_EQ(store.ReadInt(kSection, "Right", 0), 400);
}

TEST_F(WidgetPlacement, ARecordOffEveryScreenStillShowsTheDialog) {
    // The record is 1000 wide (-49000 less -50000) and 200 high. The dialog has to be moved onto
    // the primary screen and its width limited to it: a screen 800 wide gives 800 by 200.
    WriteRecord(-50000, -40000, -49000, -39800, -1);
    QDialog dialog;
    ASSERT_TRUE(
        CWidgetPlacement::RestoreDialogPlacement(&dialog, kSection, CDialogPlacement::kRestoreAll));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(dialog.geometry()))
        << "dialog at " << dialog.x() << ", " << dialog.y();
    EXPECT_EQ(dialog.size(), QSize(std::min(1000, screen.width()), 200));
}

TEST_F(WidgetPlacement, NoDialogOrNoValidRecordChangesNothing) {
    EXPECT_FALSE(CWidgetPlacement::StoreDialogPlacement(nullptr, kSection));
    EXPECT_FALSE(CWidgetPlacement::RestoreDialogPlacement(nullptr, kSection, 3));
    QDialog dialog;
    dialog.setGeometry(10, 20, 200, 100);
    // The fixture has removed the store file, so there is no record, and the dialog keeps its
    // rectangle.
    EXPECT_FALSE(CWidgetPlacement::RestoreDialogPlacement(&dialog, kSection, 3));
    EXPECT_EQ(dialog.geometry(), QRect(10, 20, 200, 100));
    EXPECT_FALSE(CWidgetPlacement::StoreDialogPlacement(&dialog, QString()));
}

// The size itself depends on the platform, so only its shape and sign are checked.
TEST(StandardIconSize, IsSquareAndPositive) {
    const QSize size = CWidgetPlacement::StandardIconSize();
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(size.width(), size.height());
}

} // namespace
