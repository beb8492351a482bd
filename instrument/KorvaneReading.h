#pragma once

#include <cstdint>
#include <optional>

/// What one status poll measured, as KorvaneEvent::Reading carries it and a recording writes
/// it: the board's values at that poll, unaveraged, stamped with the time the poll was due and
/// the time it ran, and the user's settings in force.
///
/// A value is present only when the board answered and the mode in force measures it: the PLL
/// mode (opMode 0) measures the input frequency (and so the deviation and the shift), the
/// constant-frequency mode (opMode 1) the phase. An absent value was not measured: there is no
/// stale or made-up number in its place. Every number present is finite.
struct KorvaneReading {
    double timeS = 0.0;     ///< monotonic time the poll ran, s (only differences count)
    double dueS = 0.0;      ///< monotonic time the poll was due on the poll's schedule, s
    std::int64_t utcMs = 0; ///< wall-clock time of the poll, ms since 1970 UTC
    /// Polls due on the schedule since the previous reading that were not taken (a late poll
    /// is taken, only later: not missed).
    std::uint32_t missedPolls = 0;

    // --- measured
    std::optional<double> inputFrqHz;  ///< input frequency: center + offset + deviation
    std::optional<double> deviationHz; ///< input frequency - (center + offset) ("DeltaF")
    std::optional<double> shiftHz;     ///< input frequency - center
    std::optional<double> phaseDeg;    ///< phase, degrees
    /// Frequency of the PLL's oscillator while the board answers: the input frequency in the
    /// PLL mode, the drive frequency (center + offset) in the constant-frequency mode.
    std::optional<double> pllFrqHz;
    int locked = 0;    ///< 1 while the loop is locked
    int gainCheck = 0; ///< input amplitude: -1 too low, 0 in range, +1 too high
    int connected = 0; ///< 1 while the board answers
    int simulated = 0; ///< 1 when the port leads to the simulated board

    // --- the user's settings in force at the poll
    int opMode = 0;               ///< 0 PLL, 1 constant frequency with phase measurement
    double centerFrqHz = 0.0;     ///< center frequency, Hz
    double offsetFrqHz = 0.0;     ///< offset frequency, Hz
    int lockRange = 0;            ///< lock range selection, 0..3
    double lockRangeHz = 0.0;     ///< full width of that lock range, Hz
    int inputGain = 0;            ///< input range selection, 0..4
    double inputRangeV = 0.0;     ///< input amplitude range of that selection, V
    int checkRateMs = 0;          ///< period the status poll runs, ms
};
