#pragma once

#include <string>

/// Why a resonance fit gave no result.
enum class FitStatus {
    Ok,
    InvalidData,  ///< a frequency or phase is not finite, a frequency not above 0, counts differ
    TooFewPoints, ///< fewer than ResonanceFitter::kMinPoints points outside saturation
    NoCrossing,   ///< the phase does not pass through zero within the swept range
    NoConvergence ///< the least-squares iteration did not settle on a finite result
};

/// Result of ResonanceFitter: the resonance frequency, quality factor and phase offset with
/// their standard uncertainties, or the reason there is none.
///
/// The uncertainties are the square roots of the diagonal of the fit's covariance matrix,
/// estimated from the residuals themselves (the sandwich form, which also holds when some
/// points scatter more than others, as they do near the resonance), so they describe the
/// scatter actually seen in the data: the true values lie within three of them nearly always.
struct ResonanceFit {
    FitStatus status = FitStatus::TooFewPoints;
    /// Why there is no fit, for the user ("no phase crossing in the swept range"); empty on
    /// success.
    std::string reason;

    // --- fitted parameters (valid only when Ok())
    double f0 = 0;     ///< resonance frequency, Hz
    double q = 0;      ///< quality factor, always reported positive
    double offset = 0; ///< phase reading at the resonance, rad
    /// The phase rises through the resonance (the mirrored convention): the model's Q is -q.
    bool reversedSlope = false;

    // --- standard uncertainties
    double f0Uncertainty = 0;     ///< Hz
    double qUncertainty = 0;      ///< of q
    double offsetUncertainty = 0; ///< rad

    // --- quality of the fit
    double rms = 0;          ///< root mean square of the residuals, rad
    int pointsUsed = 0;      ///< points that entered the fit
    int pointsSaturated = 0; ///< points left out because the readout clamps there
    int iterations = 0;      ///< iterations of the solver

    bool Ok() const { return status == FitStatus::Ok; }
    /// Q with its sign in the model: -q when the slope is reversed.
    double SignedQ() const { return reversedSlope ? -q : q; }
    double OffsetDegrees() const;
    double OffsetUncertaintyDegrees() const;
    double RmsDegrees() const;
};

/// A short identifier of the status, fit for error names ("NoCrossing").
const char* FitStatusName(FitStatus status);
