#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

/// Tests on the private session bus of the test (dbus-run-session with the test configuration):
/// instances of korvane-testhost are started by bus activation, on the simulated board, in a
/// temporary home of their own (set as the bus's activation environment). At the end of a
/// test every client connection closes, and the instances left on the bus are waited for (they
/// end with their clients) or ended.
class BusFixture : public ::testing::Test {
protected:
    BusFixture();
    ~BusFixture() override;

    /// A connection of its own to the bus: one client.
    QDBusConnection Client(const QString& name);
    /// Closes the client's connection `bus` (made by Client): its hold ends.
    void Disconnect(QDBusConnection& bus);

    /// Asks the bus for Korvane.SimulatedApplication (the test buses simulate) through `bus`;
    /// returns the unique name of the
    /// instance that owns the name afterwards ("" on failure).
    QString Activate(QDBusConnection& bus);
    /// Process id of the connection `unique` (0 when unknown).
    uint Pid(const QString& unique);

    QDBusMessage Call(QDBusConnection& bus, const QString& instance, const QString& interface,
                      const QString& member, const QVariantList& args = {},
                      const QString& path = QStringLiteral("/Korvane"));
    QDBusMessage Get(QDBusConnection& bus, const QString& instance, const QString& property);
    QDBusMessage Set(QDBusConnection& bus, const QString& instance, const QString& property,
                     const QVariant& value);
    /// The value of a successful Get (fails the test on an error).
    static QVariant Value(const QDBusMessage& reply);
    /// The first argument of a successful reply.
    static QVariant Result(const QDBusMessage& reply);
    /// Calls the test door of an instance (CTestHostControl).
    QVariant Host(const QString& instance, const QString& method);

    bool NameHasOwner(const QString& name);
    /// Waits (at most `timeoutMs`) until the connection `unique` has left the bus.
    bool WaitGone(const QString& unique, int timeoutMs = 20000);
    /// Waits (at most `timeoutMs` each) until every other connection on the bus, the instances
    /// the test started, has left it; returns the process ids of those still there.
    std::vector<uint> WaitForInstancesToEnd(int timeoutMs = 10000);
    /// Waits until `done` holds, asking again every few ms; at most `timeoutMs`.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

    QString HomePath() const { return m_home.path(); }
    QString ProfilePath() const { return m_home.path() + QStringLiteral("/.config/korvane.ini"); }
    QByteArray ProfileBytes() const;
    void WriteProfile(const QByteArray& text) const;
    /// The value of `key` in the section `section` of the profile ("" when missing).
    QString ProfileValue(const char* section, const char* key) const;
    /// The environment the instances run in (temporary home, offscreen), as NAME=value.
    QStringList InstanceEnvironment() const;
    /// The test's environment with InstanceEnvironment in place, for a program started directly.
    QProcessEnvironment ProcessEnvironment() const;

    QDBusConnection m_bus; ///< the test's own connection, for the bus daemon and test doors

private:
    QTemporaryDir m_home;
    QStringList m_clients;
};
