#include "CAutomationPublisher.h"

#include "AutomationNames.h"
#include "IAutomationDialog.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>

CAutomationPublisher::CAutomationPublisher(QDBusConnection bus,
                                           CAutomationBusObject::DialogSource mainDialog,
                                           QString service, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)),
      m_mainDialog(std::move(mainDialog)),
      m_object(std::make_unique<CAutomationBusObject>(m_mainDialog)) {
    connect(m_object.get(), &CAutomationBusObject::HoldStarted, this,
            &CAutomationPublisher::OnHoldStarted);
    // Queued: the hold can end inside a call (Release), and the instance may then close its
    // main dialog; that is done after the call has been answered.
    connect(m_object.get(), &CAutomationBusObject::HoldEnded, this,
            &CAutomationPublisher::OnHoldEnded, Qt::QueuedConnection);
    // Korvane.Monitor's signals go out at once, from the user-interface thread that makes them.
    connect(m_object.get(), &CAutomationBusObject::BusSignal, this,
            [this](const QDBusMessage& signal) {
                if (m_registered) {
                    m_bus.send(signal);
                }
            });
}

CAutomationPublisher::~CAutomationPublisher() {
    m_holderWatch.reset();
    ReleaseName();
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kAutomationPath));
    }
}

bool CAutomationPublisher::Publish() {
    if (!m_bus.isConnected()) {
        m_lastError = QStringLiteral("no connection to the session bus");
        return false;
    }
    if (!m_registered) {
        if (!m_bus.registerVirtualObject(QString::fromLatin1(kAutomationPath), m_object.get())) {
            m_lastError =
                QStringLiteral("the object path %1 is taken").arg(QLatin1String(kAutomationPath));
            return false;
        }
        m_registered = true;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(m_service,
                                           QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_lastError = reply.isValid() ? QStringLiteral("the name %1 belongs to another process")
                                            .arg(m_service)
                                      : reply.error().message();
        m_bus.unregisterObject(QString::fromLatin1(kAutomationPath));
        m_registered = false;
        return false;
    }
    m_ownsName = true;
    m_lastError.clear();
    return true;
}

void CAutomationPublisher::ReleaseName() {
    if (!m_ownsName) {
        return;
    }
    m_ownsName = false;
    // Blocking on purpose: the bus has let the name go before the holder's first call is
    // answered, so a request for the name that follows that answer starts a new instance.
    m_bus.interface()->unregisterService(m_service);
}

void CAutomationPublisher::OnHoldStarted(const QString& holder) {
    ReleaseName();
    m_holderWatch = std::make_unique<QDBusServiceWatcher>(
        holder, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(m_holderWatch.get(), &QDBusServiceWatcher::serviceUnregistered, m_object.get(),
            &CAutomationBusObject::EndHold, Qt::QueuedConnection);
    // The holder may have gone before the watch was in place (a client that sent its call
    // without waiting for the answer). The bus answers this after it has set up the watch.
    const QDBusReply<bool> present = m_bus.interface()->isServiceRegistered(holder);
    if (present.isValid() && !present.value()) {
        QMetaObject::invokeMethod(m_object.get(), &CAutomationBusObject::EndHold,
                                  Qt::QueuedConnection);
    }
}

void CAutomationPublisher::OnHoldEnded() {
    m_holderWatch.reset();
    if (IAutomationDialog* dialog = m_mainDialog ? m_mainDialog() : nullptr) {
        if (!dialog->IsWindowVisible() || !dialog->UserHasTakenControl()) {
            dialog->RequestClose();
        }
    }
    emit HoldFinished();
}
