// The program korvane itself as an automation server: started by the bus for a client, one
// instance per client, gone with its client (also one killed in the middle of a sweep); and a
// user start that renews the activation entry.
#include "BusFixture.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#ifndef KORVANE_PROGRAM
#error "KORVANE_PROGRAM names the program"
#endif
#ifndef DBUS_RUN_SESSION
#error "DBUS_RUN_SESSION names dbus-run-session"
#endif
#ifndef KORVANECTL
#error "KORVANECTL names the command-line client"
#endif

namespace {

/// The test buses start instances on the simulated board only, for clients that ask for it.
const QStringList kSimulate = {QStringLiteral("--simulate")};

class ProgramTest : public BusFixture {};

TEST_F(ProgramTest, TheProgramServesEachClientWithAnInstanceOfItsOwn) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString first = Activate(alice);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(Value(Get(alice, first, QStringLiteral("IsCommunicationUp"))).toBool())
        << "the simulated board answers";
    EXPECT_FALSE(NameHasOwner(QStringLiteral("Korvane.SimulatedApplication")));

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
    client.start(QStringLiteral(KORVANECTL), kSimulate + QStringList{QStringLiteral("shell")});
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

TEST_F(ProgramTest, AUserStartRenewsTheActivationEntriesWithoutItsOptions) {
    QProcess user;
    user.setProcessEnvironment(ProcessEnvironment());
    user.start(QStringLiteral(KORVANE_PROGRAM), {QStringLiteral("--simulate=f0=32768")});
    ASSERT_TRUE(user.waitForStarted());
    const QString services = HomePath() + QStringLiteral("/.local/share/dbus-1/services/");
    const QString board = services + QStringLiteral("Korvane.Application.service");
    const QString simulated = services + QStringLiteral("Korvane.SimulatedApplication.service");
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(board) && QFile::exists(simulated); }));
    EXPECT_FALSE(NameHasOwner(QStringLiteral("Korvane.Application"))) << "it publishes nothing";
    user.kill(); // the user's instance has no test door; it is ours to end
    user.waitForFinished();
    const struct {
        QString path;
        QByteArray exec;
    } entries[] = {{board, "Exec=" KORVANE_PROGRAM " -Automation\n"},
                   {simulated, "Exec=" KORVANE_PROGRAM " -Automation --simulate\n"}};
    for (const auto& entry : entries) {
        QFile file(entry.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains(entry.exec)) << text.toStdString();
        EXPECT_FALSE(text.contains("f0=")) << "a user's options are no script's choice";
    }

    // A session bus of the user's own, whose activation entries are the ones just written: a
    // script gets the board (none answers here) unless it asks for the simulated one.
    QProcessEnvironment environment = ProcessEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), HomePath() + QStringLiteral("/none"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const bool simulate : {false, true}) {
        SCOPED_TRACE(simulate ? "--simulate" : "on the board");
        QProcess script;
        script.setProcessEnvironment(environment);
        QStringList args{QStringLiteral("--"), QStringLiteral(KORVANECTL)};
        if (simulate) {
            args << QStringLiteral("--simulate");
        }
        script.start(QStringLiteral(DBUS_RUN_SESSION), args << QStringLiteral("shell"));
        script.write("get IsConnected\n");
        script.closeWriteChannel();
        ASSERT_TRUE(script.waitForFinished(60000));
        const QString err = QString::fromUtf8(script.readAllStandardError());
        EXPECT_EQ(script.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(QString::fromUtf8(script.readAllStandardOutput()).trimmed(),
                  simulate ? QStringLiteral("true") : QStringLiteral("false"))
            << "no board answers on this machine's port";
        EXPECT_EQ(err.contains(QLatin1String("simulated board")), simulate) << err.toStdString();
    }
}

TEST_F(ProgramTest, ASimulatedInstanceSaysSoOnTheBusAndToKorvanectlsStandardError) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    ASSERT_FALSE(instance.isEmpty());
    const QDBusMessage simulated =
        Call(alice, instance, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("Korvane.Monitor"), QStringLiteral("Simulated")});
    EXPECT_TRUE(Value(simulated).toBool());
    const QDBusMessage write = Call(
        alice, instance, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {QStringLiteral("Korvane.Monitor"), QStringLiteral("Simulated"),
         QVariant::fromValue(QDBusVariant(false))});
    EXPECT_EQ(write.errorName(), QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));

    QProcess script;
    script.setProcessEnvironment(ProcessEnvironment());
    script.start(QStringLiteral(KORVANECTL), kSimulate + QStringList{QStringLiteral("shell")});
    script.write("get IsConnected\n");
    script.closeWriteChannel();
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(script.readAllStandardError())
                    .contains(QLatin1String("simulated board")));
}

} // namespace
