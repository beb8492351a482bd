// The program korvane as the system ends it: a desktop logout (SIGTERM) or a Ctrl-C in the
// terminal (SIGINT) closes it as the user's close does, saving the configuration and the
// window's placement.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#ifndef KORVANE_BINARY
#error "KORVANE_BINARY names the program"
#endif

namespace {

/// The signals process `pid` has taken over (its handlers installed), from /proc.
unsigned long long CaughtSignals(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

bool Catches(qint64 pid, int signalNumber) {
    return (CaughtSignals(pid) >> (signalNumber - 1)) & 1;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct SignalCase {
    const char* name;
    int number;
};

class Termination : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Termination, ClosesAsTheUserWouldSavingConfigurationAndPlacement) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/.config");
    ASSERT_TRUE(QDir().mkpath(config));
    const QString profile = config + QStringLiteral("/korvane.ini");
    {
        QFile file(profile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Korvane-LastConfig]\r\nOutputGain=2\r\n[Mine]\r\nOpMode=1\r\n");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess korvane;
    korvane.setProcessEnvironment(env);
    korvane.start(QStringLiteral(KORVANE_BINARY), {QStringLiteral("--simulate")});
    ASSERT_TRUE(korvane.waitForStarted());
    const qint64 pid = korvane.processId();

    // Until its handlers are in place the signal would still end it the default way. The bound
    // only keeps a broken program from hanging the test.
    QElapsedTimer waited;
    waited.start();
    while (!(Catches(pid, SIGTERM) && Catches(pid, SIGINT)) && waited.elapsed() < 30000 &&
           korvane.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_TRUE(Catches(pid, SIGTERM) && Catches(pid, SIGINT))
        << korvane.readAllStandardError().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), GetParam().number), 0);
    if (!korvane.waitForFinished(30000)) {
        korvane.kill();
        korvane.waitForFinished();
        FAIL() << "the program did not end";
    }
    EXPECT_EQ(korvane.exitStatus(), QProcess::NormalExit) << "not ended by the signal itself";
    EXPECT_EQ(korvane.exitCode(), 0);

    const QByteArray saved = ReadAll(profile);
    EXPECT_TRUE(saved.startsWith("[Korvane-LastConfig]\r\n"));
    for (const char* key : {"ComPort=1\r\n", "OutputGain=2\r\n", "CenterFrq=",
                            "OffsetFrq=0.000000\r\n", "PhaseSweepTimePerSample=20\r\n"})
        EXPECT_TRUE(saved.contains(QByteArray("\r\n") + key)) << key << " in\n"
                                                              << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Mine]\r\nOpMode=1\r\n"));

    const QByteArray store = ReadAll(config + QStringLiteral("/Wendmark/Korvane.ini"));
    for (const char* key : {"more=1", "showCmd=1", "x1=", "y1=", "x2=", "y2="})
        EXPECT_TRUE(store.contains(key)) << key << " in\n" << store.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, Termination,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
