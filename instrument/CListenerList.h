#pragma once

#include "ListenerEntry.h"
#include "ListenerEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// An ordered list of listeners and the synchronous notification of all of them.
///
/// Entries are called in registration order. The same entry may be registered twice (it is
/// then called twice). Notification runs on the caller's thread; the list itself has no lock,
/// so all calls belong on one thread. A handler that adds or removes entries, or sends another
/// event on the same list, does not break a notification in progress: removed entries that
/// were not reached yet are skipped, added ones are called at the end of the walk.
class CListenerList {
public:
    /// With `notifyOnDestroy` the destructor sends event 1 (no data) to the entries left.
    explicit CListenerList(bool notifyOnDestroy = false);
    virtual ~CListenerList();
    CListenerList(const CListenerList&) = delete;
    CListenerList& operator=(const CListenerList&) = delete;

    /// Appends a copy of `entry`.
    void AddListener(const ListenerEntry& entry);
    /// Removes the first entry equal to `entry`, if there is one.
    void RemoveListener(const ListenerEntry& entry);
    /// Sends {code, data, this} to every entry whose listener and handler are both set.
    void Notify(std::int32_t code, const void* data);

private:
    std::vector<ListenerEntry> m_entries;
    /// Positions of the notifications in progress (innermost last), kept in step with removals.
    std::vector<std::size_t*> m_cursors;
    bool m_notifyOnDestroy;
};
