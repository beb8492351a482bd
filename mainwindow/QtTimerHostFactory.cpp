#include "QtTimerHostFactory.h"

#include "QtTimerHost.h"

std::unique_ptr<ITimerHost> QtTimerHostFactory::CreateTimerHost(ITimerSink& sink,
                                                                void* /*parent*/) {
    // The parent window only decides which thread owns the host; here that is the caller's.
    return std::make_unique<QtTimerHost>(sink);
}
