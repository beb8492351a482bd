#pragma once

struct ListenerEvent;

/// A handler routine: called with the listener object of its entry and the event. It runs
/// synchronously inside CListenerList::Notify.
using ListenerHandler = void (*)(void* listener, const ListenerEvent& event);

/// A registration in a CListenerList: the listener object (not owned) and its handler.
/// Two entries are equal when both members are equal.
struct ListenerEntry {
    void* listener = nullptr;
    ListenerHandler handler = nullptr;

    friend bool operator==(const ListenerEntry&, const ListenerEntry&) = default;
};
