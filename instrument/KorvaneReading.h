#pragma once

#include <cstdint>

/// What one status poll measured, as KorvaneEvent::Reading carries it and a recording writes
/// it. Every number is finite.
struct KorvaneReading {
    double timeS = 0.0;            ///< monotonic time of the poll, s (only differences count)
    std::int64_t utcMs = 0;        ///< wall-clock time of the poll, ms since 1970 UTC
    double inputFrqHz = 0.0;       ///< input frequency: center + offset + averaged deviation
    double pllFrqHz = 0.0;         ///< frequency of the PLL's oscillator
    double shiftHz = 0.0;          ///< input frequency minus the center frequency
    double phaseDeg = 0.0;         ///< averaged phase, degrees
    int locked = 0;                ///< 1 while the loop is locked
    int gainCheck = 0;             ///< input amplitude: -1 too low, 0 in range, +1 too high
    int connected = 0;             ///< 1 while the board answers
};
