#pragma once

#include "AutomationNames.h"
#include "CAutomationBusObject.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QDBusServiceWatcher;

/// Publication and life of the automation object of an automation start.
///
/// Publish registers the object at /Korvane and takes the well-known name Korvane.Application,
/// so the bus can hand the activating client's request to this instance. When a client becomes
/// the holder, the instance gives the name up at once: the next request for the name starts a
/// new instance, with its own main dialog and controller. The holder's unique name is watched;
/// when its connection goes (or it releases), the hold ends, the automation object detaches
/// from the main dialog, and the instance ends itself (closing the main dialog the way a user
/// does) unless the user has taken over its window: it ends when its window is hidden, or
/// when the user never worked with it.
///
/// The object's signals (Korvane.Monitor's Reading and PropertiesChanged) are sent on the
/// connection the object is registered on, while it is registered.
class CAutomationPublisher final : public QObject {
    Q_OBJECT
public:
    /// Publishes under `service` (Korvane.Application, or Korvane.SimulatedApplication for an
    /// instance on the simulated board).
    CAutomationPublisher(QDBusConnection bus, CAutomationBusObject::DialogSource mainDialog,
                         QString service = QLatin1String(kAutomationService),
                         QObject* parent = nullptr);
    /// Unregisters the object and gives the name up if it is still held.
    ~CAutomationPublisher() override;

    /// Registers the object and takes the name. False when either failed (no bus, the name
    /// belongs to another process); nothing is left registered then, and LastError says why.
    bool Publish();
    QString LastError() const { return m_lastError; }
    bool OwnsName() const { return m_ownsName; }

    CAutomationBusObject& Object() { return *m_object; }

signals:
    /// The hold is over and the instance has decided whether to end (after RequestClose).
    void HoldFinished();

private:
    void OnHoldStarted(const QString& holder);
    void OnHoldEnded();
    void ReleaseName();

    QDBusConnection m_bus;
    QString m_service; ///< the well-known name it takes
    CAutomationBusObject::DialogSource m_mainDialog;
    std::unique_ptr<CAutomationBusObject> m_object;
    std::unique_ptr<QDBusServiceWatcher> m_holderWatch;
    bool m_registered = false;
    bool m_ownsName = false;
    QString m_lastError;
};
