#pragma once

#include "ITimerHostFactory.h"

/// Makes QtTimerHost objects on the calling (user-interface) thread.
class QtTimerHostFactory final : public ITimerHostFactory {
public:
    std::unique_ptr<ITimerHost> CreateTimerHost(ITimerSink& sink, void* parent) override;
};
