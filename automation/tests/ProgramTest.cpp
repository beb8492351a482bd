// The program korvane itself as an automation server: started by the bus for a client, one
// instance per client, gone with its client; and a user start that renews the activation entry.
#include "BusFixture.h"

#include <QFile>
#include <QProcess>

#ifndef KORVANE_PROGRAM
#error "KORVANE_PROGRAM names the program"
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
