#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

/// Confidence intervals of the stability deviations: the dominant noise type at each averaging
/// time, the equivalent degrees of freedom (edf) of each estimator for that noise, and the
/// chi-squared interval they give.
namespace StabilityEdf {

/// Power-law noise types, by the exponent alpha of the frequency noise's one-sided spectral
/// density S_y(f) ~ f^alpha.
inline constexpr int kWhitePm = 2;
inline constexpr int kFlickerPm = 1;
inline constexpr int kWhiteFm = 0;
inline constexpr int kFlickerFm = -1;
inline constexpr int kRandomWalkFm = -2;

/// "WPM", "FPM", "WFM", "FFM", "RWFM"; "?" for another alpha.
const char* NoiseName(int alpha);

/// Fewest averaged values the noise identification takes.
inline constexpr std::size_t kMinIdentificationValues = 30;

/// The dominant noise of frequency data by the lag-1 autocorrelation method (Riley and
/// Greenhall): `runs` holds the values averaged over the averaging factor, one vector per
/// stretch (each its own mean, no difference across two of them). The data are differenced
/// (at most twice) until the estimate of delta = r1 / (1 + r1) falls below 0.25; then
/// alpha = -round(2 delta) - 2 d, limited to white PM ... random walk FM. Nothing when there
/// are fewer than kMinIdentificationValues values or they do not vary.
std::optional<int> IdentifyNoise(std::vector<std::vector<double>> runs);
/// The same decision on data the caller holds: `lagOne(d)` gives the pooled lag-1
/// autocorrelation of the d-th differences (nothing when they do not vary), `count` the number
/// of values before differencing.
std::optional<int> IdentifyNoise(std::size_t count,
                                 const std::function<std::optional<double>(int)>& lagOne);

/// The dominant noise from Barnes's B1 ratio: `b1` the variance of `count` averages over their
/// Allan variance, against B1(N, mu) = N (1 - N^mu) / (2 (N - 1) (1 - 2^mu)) for mu = -2 (PM),
/// -1 (white FM), 0 (flicker FM), 1 (random walk FM), the nearest on a log scale; nothing unless
/// it is at most a quarter as far from that one as from the next (a few averages scatter B1
/// widely, and a wrong verdict is worse than the fallback's white FM). For PM,
/// `modifiedRatio()` (Mod AVAR / AVAR at m, nothing when unknown) against 1/m for white PM and
/// 3.37 / (1.04 + 3 ln(pi m)) for flicker PM; white PM when unknown or m = 1.
std::optional<int> NoiseFromRatios(double b1, double count,
                                   const std::function<std::optional<double>()>& modifiedRatio,
                                   std::size_t m);

enum class Estimator {
    Allan,               ///< non-overlapping Allan variance
    OverlappingAllan,    ///< overlapping Allan variance
    ModifiedAllan,       ///< modified Allan variance (and the time variance, its multiple)
    Hadamard,            ///< non-overlapping Hadamard variance (third differences)
    OverlappingHadamard, ///< overlapping Hadamard variance
};

/// Equivalent degrees of freedom of a second-difference (Allan kinds) or third-difference
/// (Hadamard kinds) variance at averaging factor m from `terms` squared differences, by
/// Greenhall's general algorithm (Greenhall and Riley 2003, NIST SP 1065 section 5.3): the
/// variance of a sum of the terms' correlated squares, from the generalized autocovariance of
/// the noise, with d = 2 or 3 differences.
///
/// Choices made here: the unmodified variances of FM noises (alpha <= 0) are computed for
/// point samples of the phase (the algorithm's F = infinity), which is what frequency readings
/// give and exact for them (checked against Monte Carlo runs in the tests); PM noises keep the
/// algorithm's averaging over tau0 (F = m). At m = 1 the modified variance is the overlapping
/// one and gets its edf. Where the algorithm's sum has more than 100 lags (long averaging
/// times), the lags far from the points where the covariance bends are summed in blocks that
/// grow with the distance (each block by its midpoint); this replaces the published tables of
/// asymptotic coefficients and stays within 0.1 % of the full sum.
/// 0 when there are no terms.
double GreenhallEdf(int alpha, std::size_t m, std::size_t terms, Estimator estimator);

/// Equivalent degrees of freedom of the total variance at averaging factor m of a stretch of
/// `values` readings. FM noises: NIST SP 1065's b T/tau - c (b, c = 1.50, 0 for white FM,
/// 1.17, 0.22 for flicker FM, 0.93, 0.36 for random walk FM; T/tau = values/m). At m = 1 the
/// total variance is the overlapping Allan variance and takes its edf; at m = 2 the straight
/// line overestimates for white FM (by 20 to 30 % in Monte Carlo runs), so it is held to the
/// overlapping variance's edf there. PM noises have no published value: the overlapping
/// variance's edf, held to 6.5 T/tau, a bound below what Monte Carlo runs of white PM show
/// at the longest averaging times, where the overlapping edf is up to 3 times too large.
double TotalEdf(int alpha, std::size_t m, std::size_t values, double overlappingEdf);

/// Equivalent degrees of freedom of the modified total variance at averaging factor m of a
/// stretch of `values` readings: NIST SP 1065's b T/tau - c (b, c = 1.90, 2.1 white PM; 1.20,
/// 1.40 flicker PM; 1.10, 1.2 white FM; 0.85, 0.50 flicker FM; 0.75, 0.31 random walk FM); where
/// that is not above 1 (the shortest records), the modified variance's edf.
double ModifiedTotalEdf(int alpha, std::size_t m, std::size_t values, double modifiedEdf);

/// Equivalent degrees of freedom of the Hadamard total variance at averaging factor m of a
/// stretch of `values` readings. SP 1065 gives none; ours, from Monte Carlo runs (4000 each of
/// 256, 512 and 1024 values of every noise type, at every octave m = 2 ... values / 4, the edf
/// 2 mean^2 / variance of the estimates against Greenhall's overlapping Hadamard edf of the
/// same stretch): the Hadamard total has r times the overlapping Hadamard variance's edf, r
/// about constant where T/tau = values/m >= 8 (1.70 white PM, 1.90 flicker PM, 1.42 white FM,
/// 1.27 flicker FM, 1.15 random walk FM; the runs lie within 15 % of it for the FM noises and
/// 25 % for the PM ones, whose ratio grows with m) and larger at the last octaves (2.55, 2.70,
/// 1.83, 1.58, 1.47 at T/tau = 4), taken linearly between. At m = 1 the overlapping
/// Hadamard variance's own. The runs: `build/bench/analysis/htot_edf_runs`.
double HadamardTotalEdf(int alpha, std::size_t m, std::size_t values,
                        double overlappingHadamardEdf);

/// Equivalent degrees of freedom of Theo1 at even averaging factor m (tau = 0.75 m tau0) of a
/// stretch of `points` phase points: NIST SP 1065's empirical formulas in N = points and
/// r = 0.75 m, one per noise type. 0 at odd m or without terms.
double Theo1Edf(int alpha, std::size_t m, std::size_t points);

/// Theo1's bias against the Allan variance at its tau, AVAR / Theo1 = a + b / r^c with
/// r = 0.75 m (NIST SP 1065; a, b, c = 0.40, 0.09, 0.74 white PM; 0.67, 0.29, 0.54 flicker
/// PM; 1, 0, 0 white FM; 1.87, -1.05, 0.79 flicker FM; 2.70, -1.53, 0.85 random walk FM).
double Theo1BiasRatio(int alpha, std::size_t m);

/// Pools independent estimates of one variance taken from separate stretches, each weighted
/// by its number of terms: the edf of the pooled estimate by Satterthwaite's approximation,
/// (sum n)^2 / sum(n^2 / edf).
class EdfPool {
public:
    void Add(std::size_t terms, double edf);
    double Edf() const;

private:
    double m_terms = 0;
    double m_weighted = 0;
    bool m_unknown = false;
};

struct Interval {
    double low = 0;
    double high = 0;
};

/// The two-sided interval with probability `confidence` of a deviation estimated with `edf`
/// degrees of freedom: deviation * sqrt(edf / chi2(edf, (1 +- confidence) / 2)). Not-a-number
/// bounds when edf is not above 0.
Interval ChiSquaredInterval(double deviation, double edf, double confidence);

/// One standard deviation of a normal distribution: the customary confidence of a stability
/// plot's error bars.
inline constexpr double kOneSigma = 0.682689492137;

} // namespace StabilityEdf
