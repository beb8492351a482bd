// Pictures of the dialogs for the documentation: the main dialog on the simulated board with
// the loop locked (expanded and compact), the configuration dialog and the About box. They
// are written into the build folder (screenshots/).
#include "MainDialogFixture.h"

#include "CAboutDlg.h"
#include "CConfigDlg.h"
#include "CKorvane.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

namespace {

class Screenshots : public MainDialogTest {
protected:
    /// Saves a picture of `widget` and checks that it shows something.
    static void Save(QWidget& widget, const QString& name) {
        QDir().mkpath(QStringLiteral(KORVANE_SCREENSHOT_DIR));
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
        const QString path = QStringLiteral(KORVANE_SCREENSHOT_DIR "/") + name;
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
