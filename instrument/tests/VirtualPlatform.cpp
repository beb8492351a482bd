#include "VirtualPlatform.h"

#include "SimulatedPlatform.h"
#include "VirtualClock.h"

InstrumentPlatform VirtualPlatform(SimulatedPlatform& sim, IDelayTimer& delay, VirtualClock& clock,
                                   const std::string& profilePath) {
    InstrumentPlatform platform;
    platform.portIo = &sim;
    platform.portAccess = &sim;
    platform.delay = &delay;
    platform.timers = &clock;
    platform.periodicEvents = &clock;
    platform.clock = &clock;
    platform.profilePath = profilePath;
    return platform;
}
