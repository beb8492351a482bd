#pragma once

#include <cstdint>

class CListenerList;

/// One notification as a listener receives it.
struct ListenerEvent {
    std::int32_t code = 0;           ///< event code (KorvaneEvents.h)
    const void* data = nullptr;      ///< meaning depends on the code; may be null
    CListenerList* sender = nullptr; ///< the list that sent it
};
