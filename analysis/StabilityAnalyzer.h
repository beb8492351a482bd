#pragma once

#include "FrequencySeries.h"
#include "StabilityEdf.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>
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
    /// The value is divided by the bias factor of the noise assumed at this tau (the total
    /// family and Theo1, as Analyze gives them; never at m = 1 for HTOT, which is OHDEV there).
    bool biasCorrected = false;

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
    StabilityDeviation hdev;    ///< Hadamard deviation, non-overlapping
    StabilityDeviation ohdev;   ///< overlapping Hadamard deviation
    StabilityDeviation mtot;    ///< modified total deviation
    StabilityDeviation ttot;    ///< time total deviation, tau / sqrt(3) * mtot
    StabilityDeviation htot;    ///< Hadamard total deviation
    StabilityDeviation theo1;   ///< Theo1 deviation, at theo1Tau; only at even m
    StabilityDeviation mtie;    ///< maximum time interval error (terms: windows), no interval
    StabilityDeviation tierms;  ///< rms time interval error, no interval
    double theo1Tau = 0;        ///< 0.75 tau, s

    /// One of the deviations overflowed: the data are too large for the analysis at this tau.
    bool Overflowed() const;
};

/// The estimators, in the order they are listed and reported.
enum class StabilityKind {
    Adev, Oadev, Mdev, Tdev, Totdev, Hdev, Ohdev, Mtot, Ttot, Htot, Theo1, Mtie, TieRms,
};
inline constexpr std::size_t kStabilityKindCount = 13;
using StabilityKinds = std::bitset<kStabilityKindCount>;

struct StabilityKindInfo {
    StabilityKind kind;
    const char* key;   ///< as korvanectl and the JSON name it: "adev", "tierms"
    const char* label; ///< as a table heads it: "ADEV", "TIE rms"
    StabilityDeviation StabilityPoint::*member;
    bool time; ///< a time (TDEV, TTOT, MTIE, TIE rms): in the values' unit times seconds
    /// Analyze divides it by its bias factor under the noise assumed (the total family and
    /// Theo1); each such deviation says so in StabilityDeviation::biasCorrected.
    bool corrected = false;
};
/// Every estimator, in StabilityKind's order.
const std::array<StabilityKindInfo, kStabilityKindCount>& StabilityKindTable();
/// The estimator of a key; nothing for an unknown one.
std::optional<StabilityKind> StabilityKindByKey(std::string_view key);
/// ADEV, OADEV, MDEV, TDEV and TOTDEV.
StabilityKinds DefaultStabilityKinds();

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
        /// Noise type for the intervals and the bias corrections; nothing: identified at each
        /// tau.
        std::optional<int> alpha;
        /// The estimators computed (the others stay without terms).
        StabilityKinds kinds = DefaultStabilityKinds();
        /// Threads that compute the deviations (0: one per processor, at most kMaxThreads).
        /// The results do not depend on it.
        unsigned threads = 0;
    };
    /// Each thread holds its own transforms' buffers (some 50 bytes a value at the longest
    /// tau), so the threads of one analysis are bounded.
    static constexpr unsigned kMaxThreads = 4;

    explicit StabilityAnalyzer(const FrequencySeries& series);

    double Tau0() const { return m_tau0; }
    /// Valid values.
    std::size_t Count() const { return m_count; }
    /// Stretches of valid values.
    std::size_t StretchCount() const { return m_runs.size(); }
    std::size_t LongestStretch() const;

    /// The deviations and their terms at m, without intervals (edf 0, bounds not a number) and
    /// without bias corrections: ADEV, OADEV, MDEV, TDEV and TOTDEV, and the others in `kinds`.
    StabilityPoint Deviations(std::size_t m) const;
    StabilityPoint Deviations(std::size_t m, StabilityKinds kinds) const;
    /// The deviations with their intervals at each m (in any order; the result in that order).
    /// Where the noise cannot be identified (fewer than 30 averaged values, and no clear answer
    /// from the ratio of the variance of the averages to the Allan variance), the intervals
    /// assume the noise found at the longest shorter tau in `factors`, or white FM.
    ///
    /// The total family is corrected for its bias under the noise assumed (NIST SP 1065): the
    /// total variance divided by 1 - a tau/T (a = 0 for white FM and the PM noises, 0.481 for
    /// flicker FM, 0.750 for random walk FM; T the stretch's span), the modified and time total
    /// variances by 0.94, 0.83, 0.73, 0.70, 0.69 (white PM ... random walk FM), the Hadamard
    /// total variance by 1 + a (a = -0.005 white FM, -0.149 flicker FM, -0.229 random walk FM, 0
    /// for the PM noises) except at m = 1, where it is the overlapping Hadamard variance; Theo1
    /// times AVAR / Theo1 = a + b / (0.75 m)^c (StabilityEdf::Theo1BiasRatio), so that it
    /// estimates the Allan variance at its tau. Each corrected deviation says so
    /// (biasCorrected). Intervals: Greenhall's edf for the Allan and Hadamard kinds (second and
    /// third differences), SP 1065's b T/tau - c for the total and the modified and time total
    /// deviations, its empirical formulas for Theo1, and for the Hadamard total (SP 1065 gives
    /// no formula of its own for it) the overlapping Hadamard edf times a ratio measured in
    /// Monte Carlo runs (StabilityEdf::HadamardTotalEdf).
    ///
    /// The estimators by lagged products (the modified and time totals, the Hadamard total and
    /// Theo1) are each a task at their longest tau and another at the others, the rest one
    /// task, shared out among Options::threads threads; the lagged products of the whole
    /// stretches are made once for all of them.
    std::vector<StabilityPoint> Analyze(const std::vector<std::size_t>& factors,
                                        const Options& options) const;
    std::vector<StabilityPoint> Analyze(const std::vector<std::size_t>& factors) const;

    /// The noise identified at m, nothing when too few averaged values.
    std::optional<int> IdentifyNoise(std::size_t m) const;
    /// Fallback where the lag-1 method has too few averages: Barnes's B1 ratio (the variance of
    /// the m-averages over the Allan variance) against its value for each power law, and
    /// R(n) = Mod AVAR / AVAR to tell white from flicker PM. Nothing with fewer than 4 averages.
    std::optional<int> IdentifyNoiseByRatios(std::size_t m) const;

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
    /// ADEV, OADEV, MDEV, TDEV and TOTDEV at point.m, pooled over the stretches.
    void OnePass(StabilityPoint& point) const;
    struct FamilyCache;
    /// `pass`: with the five of the one pass (ADEV ... TOTDEV).
    StabilityPoint Deviations(std::size_t m, StabilityKinds kinds, FamilyCache& cache,
                              bool pass = true) const;
    /// Deviations at factors[i] for every i in `order` (ascending m), in points[i].
    void AllDeviations(const std::vector<std::size_t>& factors,
                       const std::vector<std::size_t>& order, const Options& options,
                       std::vector<StabilityPoint>& points) const;
    void CorrectBias(StabilityPoint& point, int alpha) const;
    void AddIntervals(StabilityPoint& point, int alpha, double confidence) const;
    std::optional<double> LagOneAutocorrelation(std::size_t m, int differences) const;

    double m_tau0 = 1;
    std::size_t m_count = 0;
    std::vector<Run> m_runs;
};
