#pragma once

#include "AutomationNames.h"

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
        BadArgument, ///< the instance refused a value (a type it does not take, or a value the
                     ///< setting cannot take: Korvane.Error.InvalidValue, RelativePath)
        Refused,     ///< the instance refused to do it now (Korvane.Error.SweepRunning, ...)
        NoResult,    ///< the instance had no result to give (an analysis without a fit)
        NotDone      ///< the instance tried and could not (Korvane.Error.RecordingFailed)
    };

    /// Asks the bus for `service`: Korvane.Application (the board), or
    /// Korvane.SimulatedApplication (the simulated board).
    explicit CKorvaneClient(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QString service = QLatin1String(kAutomationService));

    bool Connect();
    /// Lets go of the instance (Korvane.Session.Release) and waits until Qt's bus thread has
    /// dealt with every answer, so the process can end. Qt reports an error answer on its bus
    /// thread after it has handed the answer to the caller; a process that ends right after
    /// one would have that thread meet the process's data half destroyed (Qt then warns about
    /// "an instance of an invalid type"). A round trip to the bus that succeeds comes after.
    void Finish();
    bool IsConnected() const { return !m_instance.isEmpty(); }
    /// Unique bus name of the instance held.
    const QString& Instance() const { return m_instance; }
    /// The connection, for following the instance's signals.
    QDBusConnection Bus() const { return m_bus; }

    std::optional<QVariant> Get(const QString& property);
    /// A property of `interface` (Korvane.Monitor's, for example).
    std::optional<QVariant> GetOn(const QString& interface, const QString& property);
    /// All properties of Korvane.IKorvane in one call.
    std::optional<QVariantMap> GetAll();
    bool Set(const QString& property, const QVariant& value);
    /// Calls `method` of Korvane.IKorvane with `args`; the result is an invalid QVariant for
    /// methods without one.
    std::optional<QVariant> Call(const QString& method, const QVariantList& args = {});
    /// Calls `method` of `interface` with `args`; every value of the answer.
    std::optional<QVariantList> CallOn(const QString& interface, const QString& method,
                                       const QVariantList& args = {});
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
    /// The D-Bus error name of the last failed call ("" when there was none or no answer).
    const QString& LastErrorName() const { return m_errorName; }

private:
    std::optional<QVariant> Send(const QString& interface, const QString& member,
                                 const QVariantList& args);
    std::optional<QVariantList> SendForAll(const QString& interface, const QString& member,
                                           const QVariantList& args);

    QDBusConnection m_bus;
    QString m_service;
    QString m_instance;
    QString m_error;
    QString m_errorName;
    Failure m_failure = Failure::None;
};
