#pragma once

#include "StabilityAnalyzer.h"
#include "WelchPsd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CReadingStore;

/// The frequency stability and spectral density of the input frequency over a stretch of the
/// monitor's run, from its full-resolution readings on disk.
struct SpanStability {
    bool ok = false;
    std::string problem;        ///< why there is no result (too few readings, not on disk)
    std::uint64_t readings = 0; ///< readings in the span
    std::size_t values = 0;     ///< values analysed (after averaging)
    std::size_t validValues = 0; ///< values used: measured and locked (the gap rule)
    std::size_t stretches = 0;   ///< runs of used values between gaps
    std::size_t averaged = 1;   ///< readings averaged into one value
    double tau0 = 0.0;          ///< s, between the values analysed
    std::vector<StabilityPoint> points; ///< every octave of tau, with 68 % intervals
    PowerSpectrum spectrum;     ///< of the input frequency, Hz^2/Hz
};

/// The longest series analysed: longer spans are averaged in blocks of 2, 4, ... readings first.
inline constexpr std::size_t kMaxStabilityValues = std::size_t(1) << 21;
/// Fewest valid values the analysis takes.
inline constexpr std::size_t kMinStabilityValues = 16;

/// Analyses the readings from firstS to lastS (both included). The readings are placed by their
/// due time, and the time between them is the median of that spacing; by the gap rule
/// (FrequencySeries.h) missed polls and pauses of the poll enter as missing readings, and
/// readings that were unmeasured, unlocked or had no board are gaps, which no term of the
/// analyses spans. Readings are
/// averaged in blocks (a block with a gap in it is a gap) when the span holds more than
/// `maxValues` of them.
SpanStability AnalyzeSpan(const CReadingStore& store, double firstS, double lastS,
                          std::size_t maxValues = kMaxStabilityValues);
