#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

struct KorvaneReading;

/// State bits of a stored reading and of a summary of readings.
namespace ReadingState {
inline constexpr std::uint8_t Locked = 1;    ///< a reading: the loop was locked
inline constexpr std::uint8_t Connected = 2; ///< a reading: the board answered
/// A summary: some reading had the board answering and the loop unlocked.
inline constexpr std::uint8_t AnyUnlocked = 4;
/// A summary: some reading had no board answering.
inline constexpr std::uint8_t AnyDisconnected = 8;
/// A reading: it carries the frequencies (the PLL mode measured them).
inline constexpr std::uint8_t FrequencyMeasured = 16;
/// A reading: it carries the phase (the constant-frequency mode measured it).
inline constexpr std::uint8_t PhaseMeasured = 32;
/// A reading: polls due before it were not taken (the poll rested for a search or a sweep, or
/// missed polls): the gap rule's gap lies between it and the reading before.
inline constexpr std::uint8_t FollowsGap = 64;
/// A summary: some reading followed a gap (FollowsGap).
inline constexpr std::uint8_t AnyGap = 128;
} // namespace ReadingState

/// One reading as the monitor keeps it at full resolution, on disk (32 bytes). A value the
/// reading did not carry is 0 with its Measured bit clear.
struct StoredReading {
    /// The reading's due time on the poll's schedule (monotonic, s): a late poll keeps its
    /// place, so the spacing is the poll's period wherever no poll was missed.
    double timeS = 0.0;
    double inputFrqHz = 0.0; ///< input frequency, Hz
    double shiftHz = 0.0;    ///< input frequency minus center, Hz
    float phaseDeg = 0.0f;   ///< phase, degrees
    std::int8_t gainCheck = 0;
    std::uint8_t state = 0; ///< ReadingState::Locked | Connected | *Measured
    std::uint16_t reserved = 0;

    static StoredReading From(const KorvaneReading& reading);
    bool IsConnected() const { return (state & ReadingState::Connected) != 0; }
    bool IsLocked() const { return (state & ReadingState::Locked) != 0; }
    bool HasFrequency() const { return (state & ReadingState::FrequencyMeasured) != 0; }
    bool HasPhase() const { return (state & ReadingState::PhaseMeasured) != 0; }
    /// Its frequency is usable for the stability analyses (the gap rule, FrequencySeries.h).
    bool IsValid() const;
};
static_assert(sizeof(StoredReading) == 32);

/// Smallest and largest of a channel's values; empty (min above max) when there are none.
struct ValueRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    bool Empty() const { return min > max; }
    void Add(double value) {
        min = std::min(min, value);
        max = std::max(max, value);
    }
    void Add(const ValueRange& other) {
        min = std::min(min, other.min);
        max = std::max(max, other.max);
    }
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

/// What a run of consecutive readings held: their count and first index and time, the range of
/// each channel over the readings that carried it (the shift in the PLL mode, the phase in the
/// constant-frequency mode, the amplitude state whenever the board answered), and whether any
/// reading was unlocked or without a board.
struct ReadingSummary {
    std::uint64_t first = 0; ///< index of the first reading
    std::uint64_t count = 0; ///< readings summarised
    double timeS = 0.0;      ///< time of the first reading, s
    ValueRange shift;        ///< Hz
    ValueRange phase;        ///< degrees
    ValueRange gain;         ///< amplitude state, -1 ... +1
    std::uint8_t state = 0;  ///< ReadingState::AnyUnlocked | AnyDisconnected | AnyGap

    bool Empty() const { return count == 0; }
    /// Whether a reading had values (the board answered).
    bool HasValues() const { return !gain.Empty(); }
    bool AnyUnlocked() const { return (state & ReadingState::AnyUnlocked) != 0; }
    bool AnyDisconnected() const { return (state & ReadingState::AnyDisconnected) != 0; }
    /// Whether readings are missing before one of its readings (ReadingState::FollowsGap).
    bool AnyGap() const { return (state & ReadingState::AnyGap) != 0; }

    /// Adds one reading that follows the summarised ones.
    void Add(const StoredReading& reading, std::uint64_t index);
    /// Adds the summary of readings that follow the summarised ones.
    void Add(const ReadingSummary& next);
};
