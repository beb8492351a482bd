#pragma once

#include "KorvaneReading.h"

class CKorvane;
struct ListenerEvent;

/// Where CMonitorRelay hands on what the controller announces.
class IMonitorSink {
public:
    virtual ~IMonitorSink() = default;
    /// One reading of the status poll (KorvaneEvent::Reading).
    virtual void OnReading(const KorvaneReading& reading) = 0;
    /// A recording started or ended (event 1000, sub-code KorvaneChange::Recording).
    virtual void OnRecordingChanged() = 0;
};

/// Listens to one controller for the readings and the recording's start and end, and hands
/// them to a sink; the automation object turns them into the signals of Korvane.Monitor.
///
/// It holds nothing but the controller it listens to. The controller's listener events come
/// on the user-interface thread, so the sink is called there, inside the controller's
/// notification: it must not call the controller's setters. When the controller goes away
/// first (event 1, the main dialog destroys it), the relay forgets it. Plain C++.
class CMonitorRelay final {
public:
    explicit CMonitorRelay(IMonitorSink& sink);
    /// Stops listening.
    ~CMonitorRelay();
    CMonitorRelay(const CMonitorRelay&) = delete;
    CMonitorRelay& operator=(const CMonitorRelay&) = delete;

    /// Listens to `controller` from now on (null: to none); nothing changes when it is the one
    /// listened to already.
    void Follow(CKorvane* controller);
    /// The controller listened to, or null.
    CKorvane* Controller() const { return m_controller; }

private:
    static void Handle(void* relay, const ListenerEvent& event);

    IMonitorSink& m_sink;
    CKorvane* m_controller = nullptr;
};
