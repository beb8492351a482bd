// Runs the fault tests of the main window on a QApplication in a temporary home, on an
// offscreen desktop of two screens of different sizes side by side, whose bounding rectangle
// has a corner that no screen shows:
//
//   +-------------+---------+
//   |             |    B    |  A: 1280 x 1024 at (0, 0), the primary screen
//   |      A      +---------+  B: 1024 x 768 at (1280, 0)
//   |             |  (gap)  |
//   +-------------+---------+
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray homePath = home.path().toLocal8Bit();
    const QByteArray configPath = homePath + "/.config";
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", configPath.constData(), 1);

    const QString screens = home.path() + QStringLiteral("/screens.json");
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({ "screens": [
        { "name": "A", "x": 0, "y": 0, "width": 1280, "height": 1024,
          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 },
        { "name": "B", "x": 1280, "y": 0, "width": 1024, "height": 768,
          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
    file.close();
    const QByteArray platform = "offscreen:configfile=" + screens.toLocal8Bit();
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
