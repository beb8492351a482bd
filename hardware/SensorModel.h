#pragma once

#include <cstdint>
#include <random>

/// What the board's registers currently ask of it, decoded from the wire.
struct BoardDrive {
    bool pllMode = true;     ///< PLL FM detector (true) or constant frequency (false)
    int lockRange = 0;       ///< lock range selection 0..3
    double programmedHz = 0; ///< synthesizer frequency from the tuning word
    int inputGain = 0;       ///< input gain selection 0..4
};

/// The physics behind the simulated board: an oscillating sensor with resonance f0, quality
/// factor Q and an input amplitude, seen through the board's PLL, phase detector and input
/// range comparators.
///
/// Sign conventions:
/// - Deviation: input frequency minus programmed frequency. A sensor above the programmed
///   frequency gives a positive measurement word and a positive reading in hertz.
/// - Phase: the detector reports the phase of the sensor's response relative to a reference
///   in quadrature with the drive, so the reading is +90 degrees far below resonance, 0 at
///   resonance and -90 degrees far above it: theta = atan2(f0^2 - f^2, f f0 / Q). The detector
///   word is kDetectorAmplitude sin(theta) on the 10 V full scale of the word, so the board's
///   phase conversion with the calibration 4.5 V gives theta back.
class SensorModel {
public:
    /// Amplitude of the phase detector output, V.
    static constexpr double kDetectorAmplitude = 4.5;
    /// An input below this fraction of the selected input range reads "too low": just under
    /// the ratio of two neighbouring ranges, so the next finer range would not overflow.
    static constexpr double kLowAmplitudeFraction = 0.15;

    SensorModel(double quartzHz, double f0, double q, double amplitude, double noiseHz,
                std::uint32_t seed);

    /// Values that make no sense (f0 or q not above 0, amplitude below 0, not finite) are
    /// ignored and the old ones kept.
    void SetSensor(double f0, double q, double amplitude);
    void SetNoise(double rmsHz, std::uint32_t seed);
    double F0() const { return m_f0; }
    double Q() const { return m_q; }
    double Amplitude() const { return m_amplitude; }
    double QuartzHz() const { return m_quartzHz; }

    /// Hz per unit of the measurement word in PLL mode for a lock range selection.
    double DeviationStep(int lockRange) const;
    /// Half the lock range: the largest |input - programmed| the loop holds.
    double HalfLockRange(int lockRange) const;
    /// Frequency of the synthesizer for a 29-bit tuning word.
    double TuningWordToHz(std::uint32_t word) const;

    /// The lock line: a signal is there and it lies within the half lock range.
    bool IsLocked(const BoardDrive& drive) const;
    /// Phase of the sensor's response at a drive frequency (convention above), radians.
    double PhaseAt(double driveHz, double resonanceHz) const;
    /// The measurement word the board captures now; draws one noise sample.
    std::int16_t Capture(const BoardDrive& drive);
    /// The measurement word without noise.
    std::int16_t Word(const BoardDrive& drive) const;
    bool AmplitudeTooLow(int inputGain) const;
    bool AmplitudeTooHigh(int inputGain) const;

private:
    std::int16_t WordFor(const BoardDrive& drive, double resonanceHz) const;
    double InputRange(int inputGain) const;

    double m_quartzHz;
    double m_f0;
    double m_q;
    double m_amplitude;
    double m_noiseHz;
    std::mt19937 m_random;
    std::normal_distribution<double> m_gauss{0.0, 1.0};
};
