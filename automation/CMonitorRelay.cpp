#include "CMonitorRelay.h"

#include "CKorvane.h"
#include "KorvaneEvents.h"
#include "ListenerEvent.h"

CMonitorRelay::CMonitorRelay(IMonitorSink& sink) : m_sink(sink) {}

CMonitorRelay::~CMonitorRelay() {
    Follow(nullptr);
}

void CMonitorRelay::Follow(CKorvane* controller) {
    if (controller == m_controller) {
        return;
    }
    if (m_controller) {
        m_controller->RemoveListener({this, &CMonitorRelay::Handle});
    }
    m_controller = controller;
    if (m_controller) {
        m_controller->AddListener({this, &CMonitorRelay::Handle});
    }
}

void CMonitorRelay::Handle(void* relay, const ListenerEvent& event) {
    auto& self = *static_cast<CMonitorRelay*>(relay);
    switch (event.code) {
    case KorvaneEvent::Reading:
        self.m_sink.OnReading(*static_cast<const KorvaneReading*>(event.data));
        break;
    case KorvaneEvent::Changed:
        if (*static_cast<const std::int32_t*>(event.data) == KorvaneChange::Recording) {
            self.m_sink.OnRecordingChanged();
        }
        break;
    case KorvaneEvent::Destroyed:
        self.m_controller = nullptr; // its list is going: nothing to remove from
        break;
    default:
        break;
    }
}
