// Pictures of the dialogs for the documentation: the main dialog on the simulated board with
// the loop locked (expanded and compact), searching, and with the board gone; the
// configuration dialog and the About box. They are written into the build folder
// (screenshots/), or into the folder KORVANE_SCREENSHOT_DIR names: tools/make-screenshots.sh
// runs them on a real X server and writes them into docs/.
#include "MainDialogFixture.h"

#include "CAboutDlg.h"
#include "CConfigDlg.h"
#include "CKorvane.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

namespace {

class Screenshots : public MainDialogTest {
protected:
    /// Saves a picture of `widget` and checks that it shows something.
    static QString Folder() {
        const QString chosen = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
        return chosen.isEmpty() ? QStringLiteral(KORVANE_SCREENSHOT_DIR) : chosen;
    }

    static void Save(QWidget& widget, const QString& name) {
        QDir().mkpath(Folder());
        QCoreApplication::processEvents(); // what is pending is painted first
        const QPixmap picture = widget.grab();
        ASSERT_FALSE(picture.isNull());
        const QImage image = picture.toImage();
        EXPECT_EQ(image.size(), widget.size());
        // not one flat colour
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied);
        const QString path = Folder() + QLatin1Char('/') + name;
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }

    /// The main dialog with the loop locked on the simulated sensor.
    CKorvaneAppDlg& StartLocked() {
        // a little off the resonance, so that the deviation shows
        WriteLastConfig({"CenterFrq=149987.500000", "InputAutoGain=1", "AutoTipGuard=1"});
        CKorvaneAppDlg& dialog = Start();
        Advance(7 * 300);
        EXPECT_TRUE(Controller().IsLocked());
        dialog.CenterFrqField().deselect();
        return dialog;
    }
};

TEST_F(Screenshots, MainDialog) {
    CKorvaneAppDlg& dialog = StartLocked();
    Save(dialog, QStringLiteral("main-dialog.png"));
    dialog.SetCompactMode(false);
    Save(dialog, QStringLiteral("main-dialog-compact.png"));
}

TEST_F(Screenshots, MainDialogSearching) {
    WriteLastConfig({"SearchStartFrq=140000.000000", "SearchEndFrq=160000.000000",
                     "InputAutoGain=1", "AutoTipGuard=1"});
    CKorvaneAppDlg& dialog = Start();
    Advance(300);
    QTest::mouseClick(Control<QPushButton>(1003), Qt::LeftButton);
    Advance(3 * 60);
    ASSERT_TRUE(Controller().IsSearching());
    ASSERT_TRUE(Control<QLineEdit>(1018)->text().startsWith(QStringLiteral("Searching")));
    dialog.CenterFrqField().deselect();
    Save(dialog, QStringLiteral("main-dialog-searching.png"));
}

TEST_F(Screenshots, MainDialogBoardGone) {
    CKorvaneAppDlg& dialog = StartLocked();
    Sim().Board(1)->SetPlugged(false);
    Advance(300);
    ASSERT_EQ(Control<QLineEdit>(1018)->text(), QStringLiteral("Hardware not detected!"));
    ASSERT_FALSE(Control(1003)->isEnabled());
    ASSERT_FALSE(Control(1007)->isEnabled());
    Save(dialog, QStringLiteral("main-dialog-board-gone.png"));
}

TEST_F(Screenshots, ConfigurationDialog) {
    Start();
    CConfigDlg config(Controller(), &Dialog());
    config.show();
    Save(config, QStringLiteral("config-dialog.png"));
}

TEST_F(Screenshots, AboutBox) {
    CAboutDlg about;
    about.show();
    Save(about, QStringLiteral("about.png"));
}

} // namespace
