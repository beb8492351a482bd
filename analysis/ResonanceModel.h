#pragma once

/// Phase response of a driven damped harmonic oscillator as the phase detector reads it:
///
///     phase(f) = atan(Q (f0^2 - f^2) / (f f0)) + offset
///
/// About +90 degrees far below the resonance f0, `offset` at f0 and about -90 degrees far above
/// it for a positive Q (the board's convention). A negative Q mirrors the curve: the reading
/// then rises through the resonance, as it does with the detector's inputs swapped.
namespace ResonanceModel {

/// Phase in radians at the drive frequency `f` (Hz, above 0).
double Phase(double f, double f0, double q, double offset);

/// Partial derivatives of Phase with respect to f0, Q and the offset.
struct Gradient {
    double f0 = 0;
    double q = 0;
    double offset = 0;
};
Gradient PhaseGradient(double f, double f0, double q);

/// Slope of the phase at the resonance, rad/Hz: -2Q / f0.
double SlopeAtResonance(double f0, double q);

} // namespace ResonanceModel
