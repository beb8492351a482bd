#pragma once

#include <string>

class IPortIo;
class IPortAccess;
class IDelayTimer;
class ITimerHostFactory;
class IPeriodicEventFactory;
class IWaitCursor;
class IClock;

/// What CKorvane takes from the platform. Nothing here is owned by the controller; every
/// object must outlive it. Only `waitCursor` (then no cursor is shown) and `clock` may be null.
struct InstrumentPlatform {
    IPortIo* portIo = nullptr;         ///< byte I/O of the parallel ports (real or simulated)
    IPortAccess* portAccess = nullptr; ///< port lookup and access rights
    IDelayTimer* delay = nullptr;      ///< busy-wait delays of the board link
    /// Creates the timer host at the first OpenPort (the controller's hidden timer window).
    ITimerHostFactory* timers = nullptr;
    /// Periodic events that pace the phase sweep on another thread.
    IPeriodicEventFactory* periodicEvents = nullptr;
    IWaitCursor* waitCursor = nullptr;
    /// The times of the readings; null for the machine's clocks.
    IClock* clock = nullptr;
    /// The profile file of the named configurations; empty for DefaultProfilePath().
    std::string profilePath;
    /// The ports lead to the simulated board, not to a real one: what it measures is simulated.
    bool simulated = false;
};

/// `korvane.ini` in $XDG_CONFIG_HOME, or in ~/.config when that is not set (or not absolute).
std::string DefaultProfilePath();
