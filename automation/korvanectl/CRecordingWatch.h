#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QEventLoop;

/// korvanectl's side of a recording: follows one instance's announcements of Korvane.Monitor's
/// properties (org.freedesktop.DBus.Properties.PropertiesChanged, matched on the instance's
/// unique name) and the instance's presence on the bus, so that a recording that ends on its
/// own (a full disk) or an instance that goes away ends the wait at once.
class CRecordingWatch final : public QObject {
    Q_OBJECT
public:
    /// How a wait ended.
    enum class End {
        Deadline,      ///< the time asked for has passed
        Stopped,       ///< `stop` said so (Ctrl-C)
        EndedOnItsOwn, ///< the instance announced Recording false: Error says why
        InstanceGone   ///< the instance left the bus
    };

    /// Starts listening at once: before the recording starts, so no announcement is missed.
    CRecordingWatch(QDBusConnection bus, const QString& instance);
    ~CRecordingWatch() override;

    /// False when the bus refused the subscription.
    bool IsListening() const { return m_listening; }

    /// Runs the event loop until one of the ends of End; `stop` and `tick` are called about
    /// every 50 ms (`tick` with the seconds waited so far, may be empty).
    End Wait(QDeadlineTimer deadline, const std::function<bool()>& stop,
             const std::function<void(double seconds)>& tick);

    /// What the instance announced when the recording ended on its own.
    const QString& Error() const { return m_error; }
    std::uint64_t Readings() const { return m_readings; }
    const QString& Path() const { return m_path; }

private slots:
    /// The signal's three arguments: interface, changed values, invalidated names.
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void Finish(End end);

    QDBusConnection m_bus;
    QString m_instance;
    bool m_listening = false;
    std::unique_ptr<QDBusServiceWatcher> m_presence;
    QEventLoop* m_loop = nullptr; ///< the running wait's loop
    bool m_ended = false;         ///< Recording false was announced
    bool m_gone = false;
    End m_end = End::Deadline;
    QString m_error;
    QString m_path;
    std::uint64_t m_readings = 0;
};
