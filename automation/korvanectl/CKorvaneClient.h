#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// One hold on one Korvane instance, from korvanectl's side of the bus.
///
/// Connect asks the bus for Korvane.Application (which starts a new instance of the program),
/// then makes the first call so that this connection holds that instance; every later call
/// goes to the same instance by its unique name. A race with another client for a freshly
/// started instance is lost gracefully: the request is repeated and a new instance started.
/// The hold ends with the connection, that is, when the program exits.
class CKorvaneClient {
public:
    /// What went wrong with the last call, for the exit code.
    enum class Failure {
        None,
        Unreachable, ///< no bus, no instance, refused, or the instance went away
        BadArgument, ///< the instance refused a value (a type or a number it does not take)
        NoResult     ///< the instance had no result to give (an analysis without a fit)
    };

    explicit CKorvaneClient(QDBusConnection bus = QDBusConnection::sessionBus());

    bool Connect();
    bool IsConnected() const { return !m_instance.isEmpty(); }
    /// Unique bus name of the instance held.
    const QString& Instance() const { return m_instance; }

    std::optional<QVariant> Get(const QString& property);
    /// All properties of Korvane.IKorvane in one call.
    std::optional<QVariantMap> GetAll();
    bool Set(const QString& property, const QVariant& value);
    /// Calls `method` with `args`; the result is an invalid QVariant for methods without one.
    std::optional<QVariant> Call(const QString& method, const QVariantList& args = {});
    /// Calls `method` of Korvane.Analysis; every value of the answer. When the instance has no
    /// result, the failure is NoResult and LastError says why.
    std::optional<QVariantList> CallAnalysis(const QString& method);

    /// Convenience readers for the commands; on a failure they return the fallback and the
    /// failure stays in LastError.
    double GetDouble(const QString& property, double fallback = 0.0);
    bool GetBool(const QString& property, bool fallback = false);
    int GetInt(const QString& property, int fallback = 0);

    const QString& LastError() const { return m_error; }
    Failure LastFailure() const { return m_failure; }

private:
    std::optional<QVariant> Send(const QString& interface, const QString& member,
                                 const QVariantList& args);
    std::optional<QVariantList> SendForAll(const QString& interface, const QString& member,
                                           const QVariantList& args);

    QDBusConnection m_bus;
    QString m_instance;
    QString m_error;
    Failure m_failure = Failure::None;
};
