#pragma once

#include "InstrumentPlatform.h"

#include <string>

class IDelayTimer;
class SimulatedPlatform;
class VirtualClock;

/// A controller's platform for tests: the ports of `sim`, the board link's delays from `delay`,
/// and `clock` for the timers, the sweep's periodic events and the readings' times; the profile
/// file at `profilePath`. No wait cursor.
InstrumentPlatform VirtualPlatform(SimulatedPlatform& sim, IDelayTimer& delay, VirtualClock& clock,
                                   const std::string& profilePath);
