/*
 * Passes timer calls on to a host made by the virtual clock and its ticks back to the handler,
 * keeping its own set of running ids.
 */
#include "VirtualTimerService.h"

#include "ITimerHost.h"
#include "VirtualClock.h"

#include <algorithm>

VirtualTimerService::VirtualTimerService(VirtualClock& clock)
    : m_host(clock.CreateTimerHost(*this, nullptr)) {}

VirtualTimerService::~VirtualTimerService() = default;

void VirtualTimerService::StartTimer(int id, int periodMs) {
    // A period of zero or less becomes 1 ms; a negative one would otherwise turn into a huge
    // unsigned value.
    m_host->StartTimer(id, std::uint32_t(std::max(1, periodMs)));
    m_running.insert(id);
}

void VirtualTimerService::StopTimer(int id) {
    m_host->StopTimer(id);
    m_running.erase(id);
}

void VirtualTimerService::OnTimer(int id) {
    if (m_handler) {
        m_handler(id);
    }
}
