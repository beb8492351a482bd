#include "ThreadPeriodicEventFactory.h"

#include "ThreadPeriodicEvent.h"

std::unique_ptr<IPeriodicEvent> ThreadPeriodicEventFactory::CreatePeriodicEvent() {
    return std::make_unique<ThreadPeriodicEvent>();
}
