#pragma once

#include "InstrumentPlatform.h"

#include <string>

class IDelayTimer;
class IPeriodicEventFactory;
class ITimerHostFactory;
class SimulatedPlatform;
class VirtualClock;

/// A controller's platform on the ports of `sim` with the board link's delays from `delay`,
/// `timers` and `events` for its timers and periodic events (a real thread's or a test's), the
/// machine's clocks for the readings' times and the profile file at `profilePath`. No wait
/// cursor.
InstrumentPlatform SimulatedSeams(SimulatedPlatform& sim, IDelayTimer& delay,
                                  ITimerHostFactory& timers, IPeriodicEventFactory& events,
                                  const std::string& profilePath);

/// A controller's platform for tests: the ports of `sim`, the board link's delays from `delay`,
/// and `clock` for the timers, the sweep's periodic events and the readings' times; the profile
/// file at `profilePath`. No wait cursor.
InstrumentPlatform VirtualPlatform(SimulatedPlatform& sim, IDelayTimer& delay, VirtualClock& clock,
                                   const std::string& profilePath);
