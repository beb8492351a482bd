/*
 * Drives instances of the program over the session bus and cleans up after them. The constructor
 * gives the bus an environment with a temporary home, which the programs it starts later inherit.
 * Activate() then starts an instance and returns its unique name, which the call helpers take as
 * the destination. The fixture keeps a connection of its own for watching names and for the test
 * object, apart from the client connections whose coming and going the tests are about.
 */
#include "BusFixture.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kDaemon = QStringLiteral("org.freedesktop.DBus");

} // namespace

BusFixture::BusFixture() : m_bus(QDBusConnection::sessionBus()) {
    if (!m_bus.isConnected()) {
        ADD_FAILURE() << "no session bus: run the test under dbus-run-session";
        return;
    }
    // The instances are given this folder as XDG_CONFIG_HOME, so it exists before the first of
    // them starts.
    QDir().mkpath(m_home.path() + QStringLiteral("/.config"));
    // The a{ss} argument is marshalled here, so the bus thread only ever sees Qt's own data.
    QDBusArgument environment;
    environment.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const QString& entry : InstanceEnvironment()) {
        // Splits at the first equals sign only, so a value may contain further ones: "A=b=c"
        // becomes "A" and "b=c".
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.beginMapEntry();
        environment << entry.left(equals) << entry.mid(equals + 1);
        environment.endMapEntry();
    }
    environment.endMap();
    QDBusMessage update =
        QDBusMessage::createMethodCall(kDaemon, QStringLiteral("/org/freedesktop/DBus"), kDaemon,
                                       QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(environment);
    // Must succeed before the first activation, because the bus applies the new environment only
    // to processes it starts afterwards.
    const QDBusMessage reply = m_bus.call(update);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

BusFixture::~BusFixture() {
    // Clients go first: an instance ends when its client is gone, so waiting with the connections
    // still open would run into the timeout.
    for (const QString& client : m_clients) {
        QDBusConnection::disconnectFromBus(client);
    }
    // Every other process on the test's bus was started by the test: instances end on their
    // own once their clients are gone (they save into the temporary home, so wait for that);
    // the ones that do not are ended.
    for (uint pid : WaitForInstancesToEnd()) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// Returns the process ids of those that outlast the wait. The timeout applies to each name in
// turn, so several stuck processes add up.
std::vector<uint> BusFixture::WaitForInstancesToEnd(int timeoutMs) {
    std::vector<uint> stuck;
    if (!m_bus.isConnected()) {
        return stuck;
    }
    const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
    for (const QString& name : names.value()) {
        // Only unique names, which begin with a colon, are followed; a service name would lead to
        // the same process again. Pid() also gives 0 for a name that has vanished since the list
        // was made.
        const uint pid = name.startsWith(QLatin1Char(':')) ? Pid(name) : 0;
        // The test's own connections are on the list too, and without this check the destructor
        // would kill the test itself.
        if (pid != 0 && pid != static_cast<uint>(::getpid())) {
            if (!WaitGone(name, timeoutMs)) {
                stuck.push_back(pid);
            }
        }
    }
    return stuck;
}

QStringList BusFixture::InstanceEnvironment() const {
    const QString home = m_home.path();
    QStringList environment = {
        QStringLiteral("HOME=") + home,
        QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
        QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
        QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("LC_ALL=C.UTF-8")};
    // A sanitizer build's options reach the instances too.
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) {
            environment << QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        }
    }
    return environment;
}

QDBusConnection BusFixture::Client(const QString& name) {
    // Remembered so that the destructor can close the connection even if the test does not. Each
    // name gets a separate connection, so one test process can appear on the bus as several
    // clients.
    m_clients << name;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

void BusFixture::Disconnect(QDBusConnection& bus) {
    // Read before the next line replaces the connection, as the name is still needed to close it.
    const QString name = bus.name();
    bus = QDBusConnection(QStringLiteral("closed")); // the last reference goes with the copy
    QDBusConnection::disconnectFromBus(name);
}

// Returns the unique name of the started instance, or an empty string after recording a failure.
// The owner is looked up straight away because an instance gives the service name up at its first
// member call, and after that only the unique name reaches it.
QString BusFixture::Activate(QDBusConnection& bus) {
    const QString service = QStringLiteral("Korvane.SimulatedApplication"); // the buses simulate
    const QDBusReply<void> started = bus.interface()->startService(service);
    if (!started.isValid()) {
        ADD_FAILURE() << "activation failed: " << started.error().message().toStdString();
        return QString();
    }
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(service);
    if (!owner.isValid()) {
        ADD_FAILURE() << "no owner after activation: " << owner.error().message().toStdString();
        return QString();
    }
    return owner.value();
}

uint BusFixture::Pid(const QString& unique) {
    const QDBusReply<uint> pid = m_bus.interface()->servicePid(unique);
    return pid.isValid() ? pid.value() : 0;
}

QDBusMessage BusFixture::Call(QDBusConnection& bus, const QString& instance,
                              const QString& interface, const QString& member,
                              const QVariantList& args, const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(instance, path, interface, member);
    call.setArguments(args);
    // Blocks for up to 20 seconds without running the event loop; a timeout comes back as an error
    // message like any other failure.
    return bus.call(call, QDBus::Block, 20000);
}

QDBusMessage BusFixture::Get(QDBusConnection& bus, const QString& instance,
                             const QString& property) {
    return Call(bus, instance, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"), {QStringLiteral("Korvane.IKorvane"), property});
}

QDBusMessage BusFixture::Set(QDBusConnection& bus, const QString& instance, const QString& property,
                             const QVariant& value) {
    // Properties.Set expects a variant as its third argument, hence the QDBusVariant; passing the
    // bare value would give the call a different signature.
    return Call(
        bus, instance, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {QStringLiteral("Korvane.IKorvane"), property, QVariant::fromValue(QDBusVariant(value))});
}

// Unwraps the variant in a Properties.Get reply. An error reply records a failure and yields an
// invalid QVariant, and the test goes on.
QVariant BusFixture::Value(const QDBusMessage& reply) {
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// For replies whose first argument is the plain value, as with ordinary method calls; property
// reads need Value().
QVariant BusFixture::Result(const QDBusMessage& reply) {
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0);
}

QVariant BusFixture::Host(const QString& instance, const QString& method) {
    return Result(Call(m_bus, instance, QStringLiteral("Korvane.TestHost"), method, {},
                       QStringLiteral("/KorvaneTestHost")));
}

bool BusFixture::NameHasOwner(const QString& name) {
    const QDBusReply<bool> owned = m_bus.interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value();
}

bool BusFixture::WaitGone(const QString& unique, int timeoutMs) {
    // The watcher is set up before the name is checked. In the reverse order an instance ending
    // between the two steps would be missed, and the wait would last its full time.
    QDBusServiceWatcher watcher(unique, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);
    if (!NameHasOwner(unique)) {
        return true;
    }
    // Asks once more after a timeout, so the result rests on the name itself and not only on the
    // signal.
    return gone.wait(timeoutMs) || !NameHasOwner(unique);
}

bool BusFixture::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    // Processes events between the checks, so signals and process output still arrive while
    // waiting.
    return QTest::qWaitFor(done, timeoutMs);
}

QByteArray BusFixture::ProfileBytes() const {
    QFile file(ProfilePath());
    // A missing profile reads as empty, so tests can compare contents before anything has been
    // saved.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BusFixture::WriteProfile(const QByteArray& text) const {
    QFile file(ProfilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        ADD_FAILURE() << "cannot write the profile";
    }
}

QString BusFixture::ProfileValue(const char* section, const char* key) const {
    const QStringList lines = QString::fromUtf8(ProfileBytes()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        // Also removes the carriage return left over from splitting CRLF lines at the line feed.
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the state on or off, so a key of the same name in another
            // section is not picked up.
            inSection = line == QStringLiteral("[%1]").arg(QLatin1String(section));
        } else if (inSection && line.startsWith(QLatin1String(key) + QLatin1Char('='))) {
            // Cuts off the key and its equals sign: for "CenterFrq=5" that is 9 + 1 = 10
            // characters, leaving "5". The first match wins, and a key that is not found gives a
            // null string.
            return line.mid(static_cast<qsizetype>(std::strlen(key)) + 1);
        }
    }
    return QString();
}

QProcessEnvironment BusFixture::ProcessEnvironment() const {
    // Starts from the test's own environment and overrides only the listed entries, for a process
    // the test launches itself and not through the bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : InstanceEnvironment()) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}
