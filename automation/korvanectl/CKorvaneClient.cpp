/*
 * Talks to one program instance over D-Bus with blocking calls and turns each answer into a value
 * or a failure category. Connect has to succeed first: it stores the instance's unique bus name,
 * and without that name a call fails before it reaches the bus. Property reads, writes and method
 * calls all go through SendForAll, which sorts the error answers and records the failure, its text
 * and its error name. That state describes the latest call, so a caller reads it before making
 * another.
 */
#include "CKorvaneClient.h"

#include "AutomationNames.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
/// How often a lost race for a freshly started instance is retried.
constexpr int kConnectAttempts = 8;

QString Interface() {
    return QString::fromLatin1(kAutomationInterface);
}

} // namespace

CKorvaneClient::CKorvaneClient(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service)) {}

// Each round starts the service, looks up the unique name behind it and tries a first property
// read. A name without an owner or a lost race leads to another round, up to eight in total; other
// errors end the method at once.
bool CKorvaneClient::Connect() {
    m_instance.clear();
    if (!m_bus.isConnected()) {
        m_failure = Failure::Unreachable;
        m_error = QStringLiteral("no session bus: %1")
                      .arg(m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                       : QStringLiteral("not connected"));
        return false;
    }
    const QString& service = m_service;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const QDBusReply<void> started = m_bus.interface()->startService(service);
        if (!started.isValid()) {
            m_failure = Failure::Unreachable;
            m_error = QStringLiteral("cannot start the Korvane program for %1: %2")
                          .arg(service, started.error().message());
            return false;
        }
        const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(service);
        if (!owner.isValid()) {
            continue; // the instance gave the name up already: it has a client; start another
        }
        // SendForAll refuses to send while this is empty, so the name is stored before the first
        // call. Later calls stay on this instance even when the service name passes to another.
        m_instance = owner.value();
        // The first call makes this connection the holder of the instance.
        if (Get(QStringLiteral("IsConnected"))) {
            return true;
        }
        // The test relies on the words SendForAll puts at the start of m_error for an AccessDenied
        // answer, so the two texts have to change together.
        const bool lostRace =
            m_failure == Failure::Unreachable && m_error.startsWith(QLatin1String("access denied"));
        // IsConnected looks only at this string, so it is emptied before a retry or a failed
        // return.
        m_instance.clear();
        if (!lostRace) {
            return false;
        }
    }
    m_failure = Failure::Unreachable;
    m_error = QStringLiteral("every Korvane instance started was taken by another client");
    return false;
}

void CKorvaneClient::Finish() {
    if (!m_instance.isEmpty()) {
        // Has to run before m_instance is cleared, as SendForAll needs the address. Its outcome is
        // ignored but overwrites LastError and LastFailure.
        SendForAll(QString::fromLatin1(kSessionInterface), QString::fromLatin1(kReleaseMethod), {});
        m_instance.clear();
    }
    if (m_bus.isConnected()) {
        m_bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    }
}

std::optional<QVariant> CKorvaneClient::Send(const QString& interface, const QString& member,
                                             const QVariantList& args) {
    const auto answer = SendForAll(interface, member, args);
    if (!answer) {
        return std::nullopt;
    }
    // An answer without values becomes an invalid QVariant inside a filled optional, which keeps
    // success apart from the empty optional of a failure. Values after the first are dropped.
    return answer->isEmpty() ? QVariant() : answer->first();
}

std::optional<QVariantList> CKorvaneClient::SendForAll(const QString& interface,
                                                       const QString& member,
                                                       const QVariantList& args) {
    // Cleared before the early return below, so a call that was never sent does not show an older
    // error's name.
    m_errorName.clear();
    if (m_instance.isEmpty()) {
        m_failure = Failure::Unreachable;
        m_error = QStringLiteral("not connected to a Korvane instance");
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_instance, QString::fromLatin1(kAutomationPath), interface, member);
    call.setArguments(args);
    // Blocks until the answer arrives. A timeout also comes back as an error message and ends in
    // the last branch below as Unreachable.
    const QDBusMessage reply = m_bus.call(call);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        m_failure = Failure::None;
        m_error.clear();
        return reply.arguments();
    }
    const QString name = reply.errorName();
    m_errorName = name;
    const QString refusalPrefix = QLatin1String(kRefusalErrorPrefix);
    if (name.startsWith(refusalPrefix)) {
        // The rest of the name picks the category: Korvane.Error.InvalidValue leaves InvalidValue
        // and gives BadArgument, while Korvane.Error.SweepRunning leaves SweepRunning and gives
        // Refused.
        const QString reason = name.mid(refusalPrefix.size());
        const bool badValue =
            reason == QLatin1String("InvalidValue") || reason == QLatin1String("RelativePath");
        if (reason == QLatin1String(kRecordingFailedReason)) {
            m_failure = Failure::NotDone;
            m_error = QStringLiteral("%1 (%2)").arg(reply.errorMessage(), name);
        } else {
            m_failure = badValue ? Failure::BadArgument : Failure::Refused;
            m_error = QStringLiteral("refused: %1 (%2)").arg(reply.errorMessage(), name);
        }
    } else if (name == QDBusError::errorString(QDBusError::InvalidArgs)) {
        m_failure = Failure::BadArgument;
        m_error = reply.errorMessage();
    } else if (name == QDBusError::errorString(QDBusError::AccessDenied)) {
        m_failure = Failure::Unreachable;
        m_error = QStringLiteral("access denied: %1").arg(reply.errorMessage());
    } else if (name.startsWith(QLatin1String(kAnalysisErrorPrefix))) {
        m_failure = Failure::NoResult;
        m_error = reply.errorMessage();
    } else {
        m_failure = Failure::Unreachable;
        m_error = QStringLiteral("%1 (%2)").arg(reply.errorMessage(), name);
    }
    return std::nullopt;
}

std::optional<QVariant> CKorvaneClient::Get(const QString& property) {
    return GetOn(Interface(), property);
}

std::optional<QVariant> CKorvaneClient::GetOn(const QString& interface, const QString& property) {
    const auto value = Send(kProperties, QStringLiteral("Get"), {interface, property});
    if (!value) {
        return std::nullopt;
    }
    return value->value<QDBusVariant>().variant();
}

std::optional<QVariantMap> CKorvaneClient::GetAll() {
    const auto value = Send(kProperties, QStringLiteral("GetAll"), {Interface()});
    if (!value) {
        return std::nullopt;
    }
    QVariantMap map;
    // Qt hands over a map as a still packed QDBusArgument, so it is streamed out here before its
    // values can be unwrapped.
    const QDBusArgument arg = value->value<QDBusArgument>();
    arg >> map;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->canConvert<QDBusVariant>()) {
            *it = it->value<QDBusVariant>().variant();
        }
    }
    return map;
}

bool CKorvaneClient::Set(const QString& property, const QVariant& value) {
    // The standard Set method takes a variant as its third argument; without the QDBusVariant
    // wrapper the value would travel under its own plain type. Set answers without values, which
    // still counts as success here.
    return Send(kProperties, QStringLiteral("Set"),
                {Interface(), property, QVariant::fromValue(QDBusVariant(value))})
        .has_value();
}

std::optional<QVariant> CKorvaneClient::Call(const QString& method, const QVariantList& args) {
    return Send(Interface(), method, args);
}

std::optional<QVariantList> CKorvaneClient::CallAnalysis(const QString& method) {
    return SendForAll(QString::fromLatin1(kAnalysisInterface), method, {});
}

std::optional<QVariantList> CKorvaneClient::CallOn(const QString& interface, const QString& method,
                                                   const QVariantList& args) {
    return SendForAll(interface, method, args);
}

// The fallback covers a failed call only. A value that arrives but does not convert gives 0.0, not
// the fallback.
double CKorvaneClient::GetDouble(const QString& property, double fallback) {
    const auto value = Get(property);
    return value ? value->toDouble() : fallback;
}

bool CKorvaneClient::GetBool(const QString& property, bool fallback) {
    const auto value = Get(property);
    return value ? value->toBool() : fallback;
}

int CKorvaneClient::GetInt(const QString& property, int fallback) {
    const auto value = Get(property);
    return value ? value->toInt() : fallback;
}
