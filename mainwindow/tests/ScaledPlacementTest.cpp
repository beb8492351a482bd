// The window's place under a scale factor (run with QT_SCALE_FACTOR=1.5): the record holds
// screen pixels, as it always has, and the window comes back where it was, start after start.
#include "MainDialogFixture.h"

#include "CSettingsStore.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

using ScaledPlacement = MainDialogTest;

const QString kPosition = QStringLiteral("Position");

CSettingsStore Store() {
    return CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane"));
}

// The default -99 differs from every expected value, so an absent key cannot pass.
int Stored(const char* name) {
    return Store().ReadInt(kPosition, QString::fromLatin1(name), -99);
}

// The other tests' numbers hold only at a ratio of 1.5. This checks both that the variable is set
// and that Qt applied it.
TEST_F(ScaledPlacement, TheScaleFactorOfThisTestIsInForce) {
    ASSERT_EQ(qEnvironmentVariable("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    EXPECT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
}

TEST_F(ScaledPlacement, APositionComesBackWhereItWasStartAfterStart) {
    CKorvaneAppDlg& dialog = Start();
    dialog.move(100, 60);
    // Logical coordinates, while the record holds them times 1.5: 100 becomes 150 and 60 becomes
    // 90.
    const QPoint where = dialog.frameGeometry().topLeft();
    const QSize size = dialog.frameGeometry().size();
    dialog.close();
    // screen pixels in the record
    EXPECT_EQ(Stored("x1"), 150);
    EXPECT_EQ(Stored("y1"), 90);
    // Rounded to the nearest pixel: a width of 641 gives 961.5 and is stored as 962.
    EXPECT_EQ(Stored("x2") - Stored("x1"), qRound(size.width() * 1.5));
    EXPECT_EQ(Stored("y2") - Stored("y1"), qRound(size.height() * 1.5));

    // Several rounds expose a drift: reading the record as logical pixels would move x from 100 to
    // 150 and then to 225.
    for (int start = 1; start <= 3; ++start) {
        CKorvaneAppDlg& again = Start();
        EXPECT_EQ(again.frameGeometry().topLeft(), where) << "start " << start;
        again.close();
        EXPECT_EQ(Stored("x1"), 150) << "start " << start;
        EXPECT_EQ(Stored("y1"), 90) << "start " << start;
    }
}

TEST_F(ScaledPlacement, ARecordInScreenPixelsPlacesTheWindowThere) {
    const CSettingsStore store = Store();
    for (const auto& [key, value] :
         {std::pair{"more", 1}, {"flags", 0}, {"showCmd", 1}, {"x1", 300}, {"y1", 150}})
        store.WriteInt(kPosition, QString::fromLatin1(key), value);
    CKorvaneAppDlg& dialog = Start();
    // 300 / 1.5 = 200 and 150 / 1.5 = 100.
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(200, 100));
}

} // namespace
