/*
 * Counts delay calls instead of waiting. Alloc gives each handle a slot, Do adds to that slot's
 * count and Free only marks it as no longer live, so the queries still answer for freed handles.
 * Each method holds the one mutex for its whole body and calls no other method of the class, since
 * the mutex is not recursive and would deadlock.
 */
#include "ImmediateDelay.h"

std::int32_t ImmediateDelay::Alloc(std::uint32_t units, int mode) {
    std::lock_guard lock(m_mutex);
    const std::int16_t handle = m_nextHandle++;
    m_slots[handle] = Slot{units, true, 0};
    ++m_allocCount;
    m_lastMode = mode;
    return handle;
}

void ImmediateDelay::Do(std::int16_t handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(handle);
    // An unknown handle is ignored; a freed one still counts, because its slot remains.
    if (it != m_slots.end())
        ++it->second.doCount;
}

void ImmediateDelay::Free(std::int16_t handle) {
    std::lock_guard lock(m_mutex);
    // Counted and logged before the lookup, so a repeated free or a free of an unknown handle
    // shows up too.
    ++m_freeCount;
    m_freed.push_back(handle);
    auto it = m_slots.find(handle);
    if (it != m_slots.end())
        it->second.live = false;
}

int ImmediateDelay::AllocCount() const {
    std::lock_guard lock(m_mutex);
    return m_allocCount;
}

int ImmediateDelay::FreeCount() const {
    std::lock_guard lock(m_mutex);
    return m_freeCount;
}

long ImmediateDelay::DoCount(std::int16_t handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(handle);
    return it == m_slots.end() ? 0 : it->second.doCount;
}

long ImmediateDelay::DoCountForUnits(std::uint32_t units) const {
    std::lock_guard lock(m_mutex);
    long sum = 0;
    for (const auto& [handle, slot] : m_slots)
        if (slot.units == units)
            sum += slot.doCount;
    return sum;
}

long ImmediateDelay::TotalDoCount() const {
    std::lock_guard lock(m_mutex);
    long sum = 0;
    for (const auto& [handle, slot] : m_slots)
        sum += slot.doCount;
    return sum;
}

int ImmediateDelay::LiveHandles() const {
    std::lock_guard lock(m_mutex);
    int live = 0;
    // Goes by the flags, not by allocations minus frees, so a handle freed twice is subtracted
    // once.
    for (const auto& [handle, slot] : m_slots)
        live += slot.live ? 1 : 0;
    return live;
}

std::uint32_t ImmediateDelay::Units(std::int16_t handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(handle);
    return it == m_slots.end() ? 0 : it->second.units;
}

int ImmediateDelay::LastMode() const {
    std::lock_guard lock(m_mutex);
    return m_lastMode;
}

std::vector<std::int16_t> ImmediateDelay::FreedHandles() const {
    std::lock_guard lock(m_mutex);
    return m_freed;
}

void ImmediateDelay::ResetCounts() {
    std::lock_guard lock(m_mutex);
    // Slots, live flags and the next handle stay, so handles given out earlier keep working.
    for (auto& [handle, slot] : m_slots)
        slot.doCount = 0;
    m_allocCount = 0;
    m_freeCount = 0;
    m_freed.clear();
}
