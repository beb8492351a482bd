/*
 * Turns the sensor's parameters and the board's current settings into a signed 16-bit measurement
 * word and the lock and amplitude signals. Word and Capture share WordFor and differ only in the
 * resonance they pass, exact or jittered. In PLL mode the word is the frequency deviation in
 * steps, otherwise the scaled sine of the phase.
 */
#include "SensorModel.h"

#include "BoardScaling.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace BoardScaling;

namespace {

// Limits before the cast, since converting an out-of-range double to an integer is undefined:
// 40000 gives 32767.
std::int16_t SaturateToWord(double value) {
    const double rounded = std::round(value);
    if (rounded >= std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    if (rounded <= std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(rounded);
}

} // namespace

SensorModel::SensorModel(double quartzHz, double f0, double q, double amplitude, double noiseHz,
                         std::uint32_t seed)
    : m_quartzHz(quartzHz), m_f0(f0), m_q(q), m_amplitude(amplitude), m_noiseHz(noiseHz),
      m_random(seed) {}

void SensorModel::SetSensor(double f0, double q, double amplitude) {
    // Each value is judged alone, so a bad q does not stop a new f0.
    if (std::isfinite(f0) && f0 > 0)
        m_f0 = f0;
    if (std::isfinite(q) && q > 0)
        m_q = q;
    if (std::isfinite(amplitude) && amplitude >= 0)
        m_amplitude = amplitude;
}

void SensorModel::SetNoise(double rmsHz, std::uint32_t seed) {
    if (std::isfinite(rmsHz) && rmsHz >= 0)
        m_noiseHz = rmsHz;
    m_random.seed(seed);
    // The distribution may hold a spare sample from the old sequence; dropping it makes equal
    // seeds give equal noise.
    m_gauss.reset();
}

double SensorModel::DeviationStep(int lockRange) const {
    // Each lock range doubles the step, so range 3 has 8 times the step of range 0.
    return m_quartzHz * kTwoPowMinus32 * std::ldexp(1.0, lockRange);
}

double SensorModel::HalfLockRange(int lockRange) const {
    return kHalfWordSpan * DeviationStep(lockRange);
}

double SensorModel::TuningWordToHz(std::uint32_t word) const {
    return word * m_quartzHz * kTwoPowMinus32;
}

bool SensorModel::IsLocked(const BoardDrive& drive) const {
    return m_amplitude > 0 && std::abs(m_f0 - drive.programmedHz) <= HalfLockRange(drive.lockRange);
}

double SensorModel::PhaseAt(double driveHz, double resonanceHz) const {
    // At a drive of 0 Hz this is atan2(f0^2, 0), +90 degrees; at resonance the first argument is 0
    // and so is the phase.
    return std::atan2(resonanceHz * resonanceHz - driveHz * driveHz, driveHz * resonanceHz / m_q);
}

std::int16_t SensorModel::WordFor(const BoardDrive& drive, double resonanceHz) const {
    // Not tied to IsLocked: a deviation too large for the word saturates.
    if (drive.pllMode)
        return SaturateToWord((resonanceHz - drive.programmedHz) / DeviationStep(drive.lockRange));
    const double volts = kDetectorAmplitude * std::sin(PhaseAt(drive.programmedHz, resonanceHz));
    return SaturateToWord(volts * kHalfWordSpan / kFullScaleVoltage);
}

std::int16_t SensorModel::Word(const BoardDrive& drive) const {
    return WordFor(drive, m_f0);
}

std::int16_t SensorModel::Capture(const BoardDrive& drive) {
    // The noise is a jitter of the sensor's resonance: it moves the PLL's reading in hertz
    // and the phase through the slope of the resonance.
    const double jitter = m_noiseHz > 0 ? m_noiseHz * m_gauss(m_random) : 0.0;
    return WordFor(drive, m_f0 + jitter);
}

double SensorModel::InputRange(int inputGain) const {
    // A gain outside the table uses the nearest end instead of reading past it.
    const int index = std::clamp(inputGain, 0, static_cast<int>(kInputRangeDivisor.size()) - 1);
    return kFullScaleVoltage / kInputRangeDivisor[index];
}

bool SensorModel::AmplitudeTooLow(int inputGain) const {
    // On a 10 V range an amplitude of 1.4 V is too low, since the limit is 1.5 V.
    return m_amplitude < kLowAmplitudeFraction * InputRange(inputGain);
}

bool SensorModel::AmplitudeTooHigh(int inputGain) const {
    return m_amplitude > InputRange(inputGain);
}
