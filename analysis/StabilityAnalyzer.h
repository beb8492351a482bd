#pragma once

#include "FrequencySeries.h"
#include "StabilityEdf.h"

#include <cstddef>
#include <optional>
#include <vector>

/// One deviation at one averaging time.
struct StabilityDeviation {
    double value;          ///< not a number when there are no terms or on overflow
    std::size_t terms = 0; ///< squared differences averaged (summed over the stretches)
    double edf = 0;        ///< equivalent degrees of freedom; 0 when unknown
    double low;            ///< confidence interval; not a number when unknown
    double high;
    /// There are terms but the deviation is beyond the range of a double: their squares or
    /// sums overflow (differences of about 1e154 and more), or tau times it does (TDEV).
    bool overflow = false;

    StabilityDeviation();
    bool Ok() const { return terms > 0 && !overflow; }
};

/// The deviations at tau = m tau0. Values are in the unit of the data (Hz for frequency, no
/// unit for fractional frequency); the time deviation in that unit times seconds (cycles for
/// Hz, seconds for fractional frequency).
struct StabilityPoint {
    std::size_t m = 0;
    double tau = 0;             ///< s
    int alpha = 0;              ///< noise type the intervals assume (StabilityEdf::kWhiteFm ...)
    bool alphaMeasured = false; ///< identified at this tau (else taken from a shorter one)
    StabilityDeviation adev;    ///< Allan deviation, non-overlapping
    StabilityDeviation oadev;   ///< overlapping Allan deviation
    StabilityDeviation mdev;    ///< modified Allan deviation
    StabilityDeviation tdev;    ///< time deviation, tau / sqrt(3) * mdev
    StabilityDeviation totdev;  ///< total deviation

    /// One of the deviations overflowed: the data are too large for the analysis at this tau.
    bool Overflowed() const {
        return adev.overflow || oadev.overflow || mdev.overflow || tdev.overflow || totdev.overflow;
    }
};

/// Frequency stability of a series of frequency readings y_i (NIST SP 1065 definitions, with
/// the phase x_k = tau0 * sum_{i<k} y_i):
/// - Allan deviation from the differences of averages over consecutive blocks of m values;
/// - overlapping Allan deviation: sigma^2 = sum (x_{i+2m} - 2 x_{i+m} + x_i)^2 /
///   (2 tau^2 (N - 2m + 1)) over every start i;
/// - modified Allan deviation: the same second differences averaged over m consecutive starts
///   before squaring, N - 3m + 2 terms;
/// - time deviation tau / sqrt(3) times the modified deviation;
/// - total deviation: the overlapping Allan variance of the phase extended at both ends by
///   reflection (x*_{-j} = 2 x_0 - x_j, and the same at the end), over the N - 1 inner points.
///
/// Gaps: each stretch of valid values is analysed alone and the squared terms of all stretches
/// are pooled, so that no term spans a gap; a stretch too short for an averaging time adds
/// nothing to it.
///
/// Cost: the constructor forms the phase of each stretch once (the running sum of the values
/// about their mean, compensated, so a day of readings near 150 kHz keeps its digits; 8 bytes a
/// value). Then all deviations at one m take one pass over the phase (O(N), never the O(N m)
/// sums of the definitions): the second differences at lag m give the overlapping sum; their
/// sums over m in a row, which slide along the data (in four interleaved pieces, each from a
/// direct sum), give the modified sum; the total sum is the overlapping one plus the terms that
/// reach into the reflected phase (O(m)); the Allan sum takes every m-th point.
class StabilityAnalyzer {
public:
    struct Options {
        /// Two-sided probability of the intervals.
        double confidence = StabilityEdf::kOneSigma;
        /// Noise type for the intervals; nothing: identified at each tau.
        std::optional<int> alpha;
    };

    explicit StabilityAnalyzer(const FrequencySeries& series);

    double Tau0() const { return m_tau0; }
    /// Valid values.
    std::size_t Count() const { return m_count; }
    /// Stretches of valid values.
    std::size_t StretchCount() const { return m_runs.size(); }
    std::size_t LongestStretch() const;

    /// The deviations and their terms at m, without intervals (edf 0, bounds not a number).
    StabilityPoint Deviations(std::size_t m) const;
    /// The deviations with their intervals at each m (in any order; the result in that order).
    /// Where the noise cannot be identified (fewer than 30 averaged values), the intervals
    /// assume the noise found at the longest shorter tau in `factors`, or white FM.
    std::vector<StabilityPoint> Analyze(const std::vector<std::size_t>& factors,
                                        const Options& options) const;
    std::vector<StabilityPoint> Analyze(const std::vector<std::size_t>& factors) const;

    /// The noise identified at m, nothing when too few averaged values.
    std::optional<int> IdentifyNoise(std::size_t m) const;

    /// The octaves m = 1, 2, 4, ... up to a quarter of the longest stretch (at least m = 1).
    static std::vector<std::size_t> Octaves(std::size_t longestStretch);

private:
    /// One stretch: its phase.
    struct Run {
        std::size_t n = 0;         ///< values
        std::vector<double> phase; ///< x_k, k = 0 ... n (x_0 = 0 = x_n), in units of tau0
    };
    struct Sums {
        double sum = 0;
        std::size_t terms = 0;
    };

    struct PassSums {
        Sums allan, overlapping, modified, total;
    };
    static PassSums Pass(const Run& run, std::size_t m);
    void AddIntervals(StabilityPoint& point, int alpha, double confidence) const;
    std::optional<double> LagOneAutocorrelation(std::size_t m, int differences) const;

    double m_tau0 = 1;
    std::size_t m_count = 0;
    std::vector<Run> m_runs;
};
