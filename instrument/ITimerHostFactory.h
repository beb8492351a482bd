#pragma once

#include "ITimerHost.h"

#include <memory>

class ITimerSink;

/// Creates the timer host of a controller. The controller calls it once, at its first
/// OpenPort: before that it has no timers at all.
class ITimerHostFactory {
public:
    virtual ~ITimerHostFactory() = default;

    /// `parent` is the parent window handed to OpenPort (opaque here, may be null: then the
    /// application's main window is meant). The host must not outlive `sink`.
    virtual std::unique_ptr<ITimerHost> CreateTimerHost(ITimerSink& sink, void* parent) = 0;
};
