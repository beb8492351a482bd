#pragma once

#include "IPeriodicEventFactory.h"

/// Hands out ThreadPeriodicEvent objects.
class ThreadPeriodicEventFactory final : public IPeriodicEventFactory {
public:
    std::unique_ptr<IPeriodicEvent> CreatePeriodicEvent() override;
};
