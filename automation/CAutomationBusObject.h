#pragma once

#include "AutomationRefusal.h"
#include "CMonitorRelay.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CKorvaneAppAutoProxy;
class IAutomationDialog;
struct AutomationMember;

/// The automation object as the bus sees it at /Korvane: decodes the calls of Korvane.IKorvane
/// (methods and org.freedesktop.DBus.Properties), of Korvane.Settings, of Korvane.Analysis, of
/// Korvane.Monitor and of Korvane.Session, and passes them to the CKorvaneAppAutoProxy it holds
/// for its one client.
///
/// Single use. The first connection that calls a member of Korvane.IKorvane, Korvane.Settings,
/// Korvane.Analysis or Korvane.Monitor becomes the holder: the automation object is created then
/// (and attaches itself to the main dialog), and every later call from another connection is
/// refused with org.freedesktop.DBus.Error.AccessDenied. The hold ends when the holder calls
/// Korvane.Session.Release or its connection goes (EndHold, called by the publisher): the
/// automation object is destroyed, and from then on every call is refused; a client asks the bus
/// for a new instance instead.
///
/// Bad input is answered with an error and changes nothing: a type the member does not take,
/// a number that is not finite, an unknown member or property. A write or call that the
/// controller or the automation object refuses is answered with Korvane.Error.<reason>
/// (AutomationRefusal.h) instead of a plain reply. Writing a read-only property is accepted and
/// ignored; a property of Korvane.Monitor answers PropertyReadOnly. Introspection is the
/// interface description in resources/.
///
/// Signals. While a client holds the object, it listens to the controller (CMonitorRelay) and
/// hands out, as BusSignal, Korvane.Monitor's signal Reading for every reading of the status
/// poll and org.freedesktop.DBus.Properties.PropertiesChanged of Korvane.Monitor's properties
/// when a recording starts or ends. They are broadcast: any connection may listen, the hold
/// only governs calls. When the hold ends, a recording the holder started is stopped (its
/// end announced) and the signals stop.
///
/// Lives on the user-interface thread; Qt delivers every call there, and the controller's
/// events come there, so the signals are made there too.
class CAutomationBusObject final : public QDBusVirtualObject, private IMonitorSink {
    Q_OBJECT
public:
    /// Where the automation object finds the main dialog when it is created (may give null).
    using DialogSource = std::function<IAutomationDialog*()>;
    enum class HoldState {
        Open, ///< no client yet
        Held, ///< serving its holder
        Ended ///< the holder has gone; the instance serves no one any more
    };

    explicit CAutomationBusObject(DialogSource mainDialog, QObject* parent = nullptr);
    ~CAutomationBusObject() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    /// The answer to `message`: a reply or an error. An invalid message means the call is not
    /// ours (introspection, an unknown interface) and Qt answers it.
    QDBusMessage Dispatch(const QDBusMessage& message);

    HoldState State() const { return m_state; }
    /// Unique bus name of the holder ("" before the first call).
    QString Holder() const { return m_holder; }
    /// The automation object while held, else null.
    CKorvaneAppAutoProxy* Proxy() const { return m_proxy.get(); }

    /// Ends the hold: the automation object is destroyed (and detaches from the main dialog).
    /// Does nothing unless held.
    void EndHold();

signals:
    /// A client became the holder.
    void HoldStarted(const QString& holder);
    /// The hold ended (release or lost connection).
    void HoldEnded();
    /// A signal of Korvane.Monitor (Reading, PropertiesChanged) to send on the bus; the
    /// publisher sends it on its connection.
    void BusSignal(const QDBusMessage& message);

private:
    // IMonitorSink: the controller's readings and recording changes, while held.
    void OnReading(const KorvaneReading& reading) override;
    void OnRecordingChanged() override;
    /// Lets the relay listen to the controller the main dialog has now.
    void FollowController();

    /// Null when `sender` may call a member (possibly making it the holder), else the error.
    std::optional<QDBusMessage> Admit(const QDBusMessage& message);
    QDBusMessage DispatchProperties(const QDBusMessage& message);
    QDBusMessage GetProperty(const QDBusMessage& message, const AutomationMember& member);
    QDBusMessage SetProperty(const QDBusMessage& message, const AutomationMember& member,
                             const QVariant& value);
    QDBusMessage GetAllProperties(const QDBusMessage& message);
    QDBusMessage CallMethod(const QDBusMessage& message, const AutomationMember& member);
    QDBusMessage Release(const QDBusMessage& message);
    QDBusMessage DispatchAnalysis(const QDBusMessage& message);
    QDBusMessage FitPhaseSweep(const QDBusMessage& message);
    QDBusMessage DispatchSettings(const QDBusMessage& message);
    QDBusMessage DispatchMonitor(const QDBusMessage& message);
    QDBusMessage AccessMonitorProperty(const QDBusMessage& message, const QString& property,
                                       bool get);
    QDBusMessage StartRecording(const QDBusMessage& message);
    QDBusMessage StopRecording(const QDBusMessage& message);
    /// The refusal of the write or call just made (none: not refused), kept for LastRefusal.
    AutomationRefusal TakeOutcome();
    /// Korvane.Settings.LastRefusal: "" or "Korvane.Error.<Name>: <reason>".
    QString LastRefusalText() const;

    DialogSource m_mainDialog;
    HoldState m_state = HoldState::Open;
    QString m_holder;
    std::unique_ptr<CKorvaneAppAutoProxy> m_proxy;
    std::unique_ptr<CMonitorRelay> m_relay; ///< while held
    AutomationRefusal m_lastRefusal; ///< of the holder's last write or call
};
