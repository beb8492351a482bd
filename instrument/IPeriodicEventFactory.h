#pragma once

#include "IPeriodicEvent.h"

#include <memory>

/// Allocates periodic events; freeing is destroying the returned object.
class IPeriodicEventFactory {
public:
    virtual ~IPeriodicEventFactory() = default;

    /// Returns a new, not yet started event, or null when none can be had.
    virtual std::unique_ptr<IPeriodicEvent> CreatePeriodicEvent() = 0;
};
