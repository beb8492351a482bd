#include "ResonanceModel.h"

#include <cmath>

namespace ResonanceModel {

namespace {

/// (f0^2 - f^2) / (f f0), written so that it keeps its precision close to the resonance.
double Detuning(double f, double f0) {
    return (f0 - f) * (f0 + f) / (f * f0);
}

} // namespace

double Phase(double f, double f0, double q, double offset) {
    return std::atan(q * Detuning(f, f0)) + offset;
}

Gradient PhaseGradient(double f, double f0, double q) {
    const double detuning = Detuning(f, f0);
    const double u = q * detuning;
    const double dPhaseDu = 1.0 / (1.0 + u * u);
    Gradient gradient;
    // d/df0 of (f0/f - f/f0) is 1/f + f/f0^2.
    gradient.f0 = dPhaseDu * q * (1.0 / f + f / (f0 * f0));
    gradient.q = dPhaseDu * detuning;
    gradient.offset = 1.0;
    return gradient;
}

double SlopeAtResonance(double f0, double q) {
    return -2.0 * q / f0;
}

} // namespace ResonanceModel
