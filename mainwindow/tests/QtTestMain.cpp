// Runs the widget tests on a QApplication in a temporary home, so that the settings store and
// the profile file of the user running the tests are never touched.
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
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
