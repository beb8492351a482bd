/*
 * Maps each id to one QTimer, created on first start and reused afterwards, whose timeout calls
 * the current handler with that id.
 */
#include "CWindowTimers.h"

#include <QTimer>
#include <algorithm>

CWindowTimers::CWindowTimers(QObject* owner) : m_owner(owner) {}

CWindowTimers::~CWindowTimers() {
    for (auto& [id, timer] : m_timers) {
        // A timer already deleted with its owner reads as null, and deleting null does nothing.
        delete timer.data();
    }
}

void CWindowTimers::SetHandler(Handler handler) {
    m_handler = std::move(handler);
}

void CWindowTimers::StartTimer(int id, int periodMs) {
    QPointer<QTimer>& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(m_owner.data());
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.data(), &QTimer::timeout, timer.data(), [this, id] {
            if (m_handler) {
                m_handler(id);
            }
        });
    }
    // Calling start on a running timer restarts its period, which is kept at 1 ms or more.
    timer->start(std::max(1, periodMs));
}

void CWindowTimers::StopTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second) {
        it->second->stop();
    }
}

bool CWindowTimers::IsTimerRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}
