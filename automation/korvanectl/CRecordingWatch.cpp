/*
 * Turns D-Bus signals into the end of a blocking wait. The constructor subscribes to property
 * changes and to the instance leaving the bus; both handlers store what happened in flags and call
 * Finish, which stops the event loop if Wait is running one. Wait reads the flags first, so an end
 * that came earlier is returned at once, and a timer checks for a stop request and the deadline.
 */
#include "CRecordingWatch.h"

#include "AutomationNames.h"

#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

/// How often a wait looks at `stop` and the deadline, ms.
constexpr int kTickMs = 50;

/// A value of the announcement, unwrapped when it still is a D-Bus variant.
QVariant Plain(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace

// The watcher is given m_bus because the parameter bus has already been moved from; this needs
// m_bus declared before m_presence.
CRecordingWatch::CRecordingWatch(QDBusConnection bus, const QString& instance)
    : m_bus(std::move(bus)), m_instance(instance),
      m_presence(std::make_unique<QDBusServiceWatcher>(
          instance, m_bus, QDBusServiceWatcher::WatchForUnregistration)) {
    connect(m_presence.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_gone = true;
        Finish(End::InstanceGone);
    });
    // QDBusConnection::connect takes the slot by its name only; there is no form with a
    // member pointer.
    m_listening = m_bus.connect(m_instance, QLatin1String(kAutomationPath),
                                QLatin1String(kDBusPropertiesInterface),
                                QLatin1String(kPropertiesChangedSignal), this,
                                SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
}

CRecordingWatch::~CRecordingWatch() {
    if (m_listening) {
        m_bus.disconnect(m_instance, QLatin1String(kAutomationPath),
                         QLatin1String(kDBusPropertiesInterface),
                         QLatin1String(kPropertiesChangedSignal), this,
                         SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

void CRecordingWatch::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList&) {
    if (interface != QLatin1String(kMonitorInterface) ||
        !changed.contains(QStringLiteral("Recording"))) {
        return;
    }
    // A key missing from the announcement resets its field to an empty text or 0. The fields are
    // stored before Finish, so they are ready when Wait returns.
    m_path = Plain(changed.value(QStringLiteral("RecordingPath"))).toString();
    m_readings = Plain(changed.value(QStringLiteral("RecordedReadings"))).toULongLong();
    m_error = Plain(changed.value(QStringLiteral("RecordingError"))).toString();
    if (!Plain(changed.value(QStringLiteral("Recording"))).toBool()) {
        m_ended = true;
        Finish(End::EndedOnItsOwn);
    }
}

void CRecordingWatch::Finish(End end) {
    // Without a running wait only the caller's flag remains, and the next Wait picks it up.
    if (m_loop) {
        m_end = end;
        m_loop->quit();
    }
}

CRecordingWatch::End CRecordingWatch::Wait(QDeadlineTimer deadline,
                                           const std::function<bool()>& stop,
                                           const std::function<void(double)>& tick) {
    // What happened before the wait (while the recording was being started) counts too.
    if (m_gone) {
        return End::InstanceGone;
    }
    if (m_ended) {
        return End::EndedOnItsOwn;
    }
    QEventLoop loop;
    QTimer timer;
    QElapsedTimer waited;
    waited.start();
    // A stop request wins over a deadline passed in the same tick. With a deadline of 120 ms, the
    // ticks near 50 and 100 ms report about 0.05 and 0.1 s, and the one near 150 ms ends the wait.
    connect(&timer, &QTimer::timeout, &loop, [&] {
        if (stop && stop()) {
            Finish(End::Stopped);
        } else if (deadline.hasExpired()) {
            Finish(End::Deadline);
        } else if (tick) {
            tick(static_cast<double>(waited.elapsed()) / 1000.0);
        }
    });
    timer.start(kTickMs);
    m_loop = &loop;
    m_end = End::Deadline;
    loop.exec();
    // The loop is a local object, so the pointer is reset before it is destroyed; a later signal
    // would otherwise make Finish call quit on a dead loop.
    m_loop = nullptr;
    return m_end;
}
