#pragma once

#include <array>

/// The numbers behind every conversion between board words and physical units. Each is used
/// with exactly this value; the half pi in particular is the board's own 1.570796325.
namespace BoardScaling {

inline constexpr double kTwoPow32 = 4294967296.0;
inline constexpr double kTwoPowMinus32 = 2.3283064365386963e-10;
/// Measurement word to phase detector fraction (-1/32768).
inline constexpr double kWordScale = -0.000030517578125;
inline constexpr double kHalfPi = 1.570796325;
inline constexpr double kDegreesPerRadian = 57.29577957855229;
/// Hz per volt per Hz of lock range: the full lock range spans 20 V at the output.
inline constexpr double kOutputScale = 0.05;
/// Full-scale voltage of the phase word and of the input ranges.
inline constexpr double kFullScaleVoltage = 10.0;
/// Half the span of the measurement word: the tuning-word units behind a full-scale reading.
inline constexpr double kHalfWordSpan = 32768.0;

// --- frequency clamps of the synthesizer
inline constexpr double kMaxFrequency = 3000740.0;
inline constexpr double kMinFrequencyBase = 9260.0;

// --- defaults of the board's inputs
inline constexpr double kDefaultRefFrq = 24000000.0;
inline constexpr double kDefaultPhaseCalibration = 4.5;

/// Output gain selection to factor; other selections give 0.
inline constexpr std::array<double, 4> kOutputGainFactor{0.1, 1.0, 10.0, 100.0};
/// Input gain selection to the divisor of the full-scale voltage; other selections give 0.
inline constexpr std::array<double, 5> kInputRangeDivisor{1.0, 5.7, 32.5, 185.0, 1050.0};

} // namespace BoardScaling
