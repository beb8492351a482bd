#include "CListenerList.h"

#include "KorvaneEvents.h"

#include <algorithm>

CListenerList::CListenerList(bool notifyOnDestroy) : m_notifyOnDestroy(notifyOnDestroy) {}

CListenerList::~CListenerList() {
    if (m_notifyOnDestroy) {
        Notify(KorvaneEvent::Destroyed, nullptr);
    }
}

void CListenerList::AddListener(const ListenerEntry& entry) {
    m_entries.push_back(entry);
}

void CListenerList::RemoveListener(const ListenerEntry& entry) {
    const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it == m_entries.end()) {
        return;
    }
    const auto index = static_cast<std::size_t>(it - m_entries.begin());
    m_entries.erase(it);
    // A walk that has already passed the removed entry moves back by one, so that it neither
    // skips nor repeats the entry that slid into its place.
    for (std::size_t* cursor : m_cursors) {
        if (index < *cursor) {
            --*cursor;
        }
    }
}

void CListenerList::Notify(std::int32_t code, const void* data) {
    const ListenerEvent event{code, data, this};
    std::size_t cursor = 0;
    m_cursors.push_back(&cursor);
    struct CursorGuard {
        std::vector<std::size_t*>& cursors;
        ~CursorGuard() { cursors.pop_back(); }
    } guard{m_cursors};
    while (cursor < m_entries.size()) {
        const ListenerEntry entry = m_entries[cursor];
        ++cursor;
        if (entry.listener != nullptr && entry.handler != nullptr) {
            entry.handler(entry.listener, event);
        }
    }
}
