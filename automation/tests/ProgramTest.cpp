// The program korvane itself as an automation server: started by the bus for a client, one
// instance per client, gone with its client (also one killed in the middle of a sweep); and a
// user start that renews the activation entry.
#include "BusFixture.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#ifndef KORVANE_PROGRAM
#error "KORVANE_PROGRAM names the program"
#endif
#ifndef KORVANECTL
#error "KORVANECTL names the command-line client"
#endif

namespace {

class ProgramTest : public BusFixture {};

TEST_F(ProgramTest, TheProgramServesEachClientWithAnInstanceOfItsOwn) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString first = Activate(alice);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(Value(Get(alice, first, QStringLiteral("IsCommunicationUp"))).toBool())
        << "the simulated board answers";
    EXPECT_FALSE(NameHasOwner(QStringLiteral("Korvane.Application")));

    QDBusConnection bob = Client(QStringLiteral("bob"));
    const QString second = Activate(bob);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(Pid(first), Pid(second));
    EXPECT_EQ(Set(bob, second, QStringLiteral("PLLCenterFrq"), 150000.0).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get(bob, first, QStringLiteral("PLLCenterFrq")).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));

    Disconnect(alice);
    EXPECT_TRUE(WaitGone(first)) << "an instance no user touched ends with its client";
    EXPECT_TRUE(NameHasOwner(second));
    Disconnect(bob);
    EXPECT_TRUE(WaitGone(second));
    EXPECT_NEAR(ProfileValue("Korvane-LastConfig", "CenterFrq").toDouble(), 150000.0, 0.01);
}

TEST_F(ProgramTest, AClientKilledMidSweepLeavesTheUsersSettingsInTheProfile) {
    // The sweep runs in constant-frequency mode with automatic gain at rest; the settings the
    // client made are mode 0 and automatic gain on, and those are what the instance saves when
    // it closes after its client has gone.
    QProcess client;
    client.setProcessEnvironment(ProcessEnvironment());
    client.start(QStringLiteral(KORVANECTL), {QStringLiteral("shell")});
    ASSERT_TRUE(client.waitForStarted());
    client.write("set OperatingMode 0\nset InputAutoGain true\nset PhaseSweepSamples 1024\n"
                 "set PhaseSweepTimePerSample 1000\ncall PhaseSweepStart\n");
    QString out;
    ASSERT_TRUE(WaitUntil([&] {
        out += QString::fromUtf8(client.readAllStandardOutput());
        return out.contains(QLatin1String("true"));
    })) << "the sweep started: "
        << out.toStdString() << client.readAllStandardError().toStdString();

    QString instance;
    const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
    for (const QString& name : names.value()) {
        const uint pid = name.startsWith(QLatin1Char(':')) ? Pid(name) : 0;
        if (pid != 0 && pid != static_cast<uint>(::getpid()) &&
            pid != static_cast<uint>(client.processId())) {
            instance = name;
        }
    }
    ASSERT_FALSE(instance.isEmpty()) << "the instance korvanectl holds";
    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    ASSERT_TRUE(client.waitForFinished(20000));

    EXPECT_TRUE(WaitGone(instance)) << "the instance closes when its client has gone";
    EXPECT_EQ(ProfileValue("Korvane-LastConfig", "OpMode"), QStringLiteral("0"));
    EXPECT_EQ(ProfileValue("Korvane-LastConfig", "InputAutoGain"), QStringLiteral("1"));
    EXPECT_EQ(ProfileValue("Korvane-LastConfig", "PhaseSweepSamples"), QStringLiteral("1024"));
}

TEST_F(ProgramTest, AUserStartRenewsTheActivationEntry) {
    QProcess user;
    user.setProcessEnvironment(ProcessEnvironment());
    user.start(QStringLiteral(KORVANE_PROGRAM), {QStringLiteral("--simulate")});
    ASSERT_TRUE(user.waitForStarted());
    const QString entry =
        HomePath() + QStringLiteral("/.local/share/dbus-1/services/Korvane.Application.service");
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(entry); }));
    EXPECT_FALSE(NameHasOwner(QStringLiteral("Korvane.Application"))) << "it publishes nothing";
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=" KORVANE_PROGRAM " -Automation --simulate\n"));
    user.kill(); // the user's instance has no test door; it is ours to end
    user.waitForFinished();
}

} // namespace
