#pragma once

#include "FrequencySeries.h"

#include <cstddef>
#include <vector>

/// One-sided power spectral density of a series of readings by Welch's method: segments of
/// `segmentLength` values overlapping by half, each taken about its own mean and weighted by a
/// Hann window, their periodograms averaged. Segments lie within stretches of valid values
/// (none spans a gap); a stretch shorter than a segment adds nothing. Scaled so that white
/// noise of variance s^2 read at the rate fs = 1 / tau0 has the density 2 s^2 / fs at every
/// frequency above 0 and below fs / 2, and the sum of density times resolution over a spectral
/// line gives the line's power (a sine of amplitude A: A^2 / 2).
struct PowerSpectrum {
    std::vector<double> frequencies; ///< Hz: 0, fs / L, ..., fs / 2
    std::vector<double> density;     ///< (unit of the values)^2 / Hz, e.g. Hz^2/Hz
    std::size_t segmentLength = 0;   ///< L, values per segment
    std::size_t segments = 0;        ///< periodograms averaged
    double resolution = 0;           ///< fs / L, Hz

    bool Ok() const { return segments > 0; }
    /// The amplitude spectral density, sqrt of density: (unit of the values) / sqrt(Hz), e.g.
    /// Hz/sqrt(Hz).
    std::vector<double> AmplitudeDensity() const;
};

struct WelchOptions {
    /// Values per segment, a power of two from 16 up is fastest; 0 chooses the largest power of
    /// two that gives at least kMinSegments segments (or the longest stretch, when shorter).
    std::size_t segmentLength = 0;
    static constexpr std::size_t kMinSegments = 8;
    static constexpr std::size_t kShortestAutomaticSegment = 16;
};

/// The spectrum; not Ok (no segments) when no stretch holds a whole segment or the segment
/// length is below 2.
PowerSpectrum WelchPsd(const FrequencySeries& series, const WelchOptions& options = {});
