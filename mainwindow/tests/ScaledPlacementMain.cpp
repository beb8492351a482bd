// Runs the scaled placement tests on a QApplication in a temporary home, on an offscreen
// desktop scaled by 1.5 (QT_SCALE_FACTOR, which must be set before the application starts).
#include <QApplication>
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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "1.5", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
