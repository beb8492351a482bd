#pragma once

// The values korvanectl's search and sweep options may take: what the instrument takes (the
// interface description states them), checked before a command touches an instance, so that
// nothing is clamped on the way and a mistyped option changes nothing.
namespace CtlLimits {

/// Lowest and highest frequency of the synthesizer, Hz: the search and sweep ranges.
inline constexpr double kMinFrequency = 9260.0;
inline constexpr double kMaxFrequency = 3000740.0;
/// Search step, Hz.
inline constexpr double kMinSearchStep = 0.01;
inline constexpr double kMaxSearchStep = 700.0;
/// Search step time, seconds (the instrument keeps whole milliseconds, 2 to 1000).
inline constexpr double kMinSearchStepTime = 0.002;
inline constexpr double kMaxSearchStepTime = 1.0;
/// Sweep points.
inline constexpr long long kMinSweepSamples = 2;
inline constexpr long long kMaxSweepSamples = 1024;
/// Time per sweep point, ms.
inline constexpr long long kMinSweepTime = 2;
inline constexpr long long kMaxSweepTime = 1000;

} // namespace CtlLimits
