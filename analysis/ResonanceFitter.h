#pragma once

#include "BoardScaling.h"
#include "ResonanceFit.h"

#include <cstdint>
#include <span>
#include <vector>

/// Fits the phase response of a driven damped harmonic oscillator (ResonanceModel) to the
/// points of a phase sweep: resonance frequency f0, quality factor Q and a phase offset, by
/// Levenberg-Marquardt least squares (GSL's trust-region solver).
///
/// Before the fit:
/// - every frequency must be finite and above 0 and every phase finite, else InvalidData;
/// - points whose phase lies within Options::saturationMargin of +-90 degrees are left out:
///   there the readout clamps and carries no information about the curve;
/// - at least kMinPoints points must remain, else TooFewPoints;
/// - the phase must change sign within the points (ordered by frequency), else NoCrossing.
///
/// The start values come from the data: f0 from the zero crossing, interpolated between the
/// points on either side of it; Q from the slope there (dphi/df = -2Q/f0 at the resonance),
/// which also tells the direction of the curve, so both slope signs fit. Points need not be in
/// order of frequency. The fitter holds no state between calls and may be shared by threads.
/// Its first fit turns GSL's abort-on-error handler off for the whole process: every GSL
/// status is checked here instead.
class ResonanceFitter {
public:
    struct Options {
        /// Points closer than this to +-90 degrees are left out, rad (3 degrees).
        double saturationMargin = 3.0 / BoardScaling::kDegreesPerRadian;
        /// Iterations after which the fit gives up with NoConvergence (at least 1).
        int maxIterations = 200;
    };

    static constexpr int kMinPoints = 5;

    ResonanceFitter();
    explicit ResonanceFitter(const Options& options);

    /// Fits phases in radians, as the controller stores them.
    ResonanceFit Fit(std::span<const double> frequencies, std::span<const double> phases) const;
    /// Fits phases in degrees, as the sweep file holds them.
    ResonanceFit FitDegrees(std::span<const double> frequencies,
                            std::span<const double> phasesDegrees) const;
    /// Fits the points a sweep from `start` to `end` in `samples` points has measured so far:
    /// `phases` (radians) are its first points, at the frequencies SweepGrid gives them.
    ResonanceFit FitSweep(double start, double end, std::uint32_t samples,
                          std::span<const double> phases) const;

    /// The fitted curve at the given frequencies, radians; empty when the fit failed.
    static std::vector<double> Evaluate(const ResonanceFit& fit,
                                        std::span<const double> frequencies);
    /// The same in degrees.
    static std::vector<double> EvaluateDegrees(const ResonanceFit& fit,
                                               std::span<const double> frequencies);

private:
    Options m_options;
};
