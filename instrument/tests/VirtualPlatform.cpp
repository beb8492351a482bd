#include "VirtualPlatform.h"

#include "SimulatedPlatform.h"
#include "VirtualClock.h"

InstrumentPlatform SimulatedSeams(SimulatedPlatform& sim, IDelayTimer& delay,
                                  ITimerHostFactory& timers, IPeriodicEventFactory& events,
                                  const std::string& profilePath) {
    InstrumentPlatform platform;
    platform.portIo = &sim;
    platform.portAccess = &sim;
    platform.delay = &delay;
    platform.timers = &timers;
    platform.periodicEvents = &events;
    platform.profilePath = profilePath;
    return platform;
}

InstrumentPlatform VirtualPlatform(SimulatedPlatform& sim, IDelayTimer& delay, VirtualClock& clock,
                                   const std::string& profilePath) {
    InstrumentPlatform platform = SimulatedSeams(sim, delay, clock, clock, profilePath);
    platform.clock = &clock;
    return platform;
}
