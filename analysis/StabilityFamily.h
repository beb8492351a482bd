#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// The Hadamard, total, Theo1 and time-interval-error estimators on one stretch of phase
/// x_0 ... x_n (the running sum of n frequency values, in units of tau0 times the values' unit;
/// NIST SP 1065 definitions). Each returns its terms already divided by their normalization, so
/// that the variance is sum / terms and stretches pool by adding both.
namespace StabilityFamily {

struct Sums {
    double sum = 0;
    std::size_t terms = 0;
};

/// Non-overlapping Hadamard variance: third differences of the phase at every m-th point,
/// (x_{i+3m} - 3 x_{i+2m} + 3 x_{i+m} - x_i)^2 / (6 m^2), floor(n/m) - 2 terms.
Sums Hadamard(const std::vector<double>& x, std::size_t m);
/// Overlapping Hadamard variance: the same at every start, n - 3m + 1 terms.
Sums OverlappingHadamard(const std::vector<double>& x, std::size_t m);

/// Modified total variance: each of the n - 3m + 2 phase stretches of 3m points has its
/// frequency offset removed (the difference of the means of its halves), is extended at both
/// ends by its mirror image to 9m points, and gives the mean of its 6m squared second
/// differences of m-point averages, / (2 m^2). Not bias-corrected. O(n m): the reference
/// for TotalPhase.
Sums ModifiedTotal(const std::vector<double>& x, std::size_t m);
/// Hadamard total variance: each of the n - 3m + 1 stretches of 3m frequency values has its
/// linear drift removed (as above), is mirrored to 9m values, and gives the mean of its 6m
/// squared second differences of m-value averages, / 6. At m = 1 the overlapping Hadamard
/// variance, as the reference tables give it. Not bias-corrected. O(n m): the reference for
/// TotalPhase.
Sums HadamardTotal(const std::vector<double>& x, std::size_t m);

/// Theo1 of one stretch at even m (tau = 0.75 m tau0): n + 1 - m terms,
/// sum_{d<m/2} [(x_i - x_{i+m/2-d}) + (x_{i+m} - x_{i+m/2+d})]^2 / (m/2 - d) / (0.75 m^2);
/// no terms at odd m. Not bias-corrected.
///
/// Expanded, the sum is one of lagged products of the phase: the autocorrelation R(a) of the
/// whole stretch (one FFT, kept for every m), less the products that the window of each term
/// leaves out, which lie within the first and the last m points: the autocorrelations of those
/// two blocks and, for the products x_{c-d} x_{c+d} whose midpoint c falls outside the window,
/// a half convolution of each block with itself (pairs k <= l only, by halving: FFT
/// convolutions of the halves). Cost per m: O(n) + O(m log^2 m), against O(n m) term by term.
/// The phase less its least-squares line (which changes no term) keeps the cancellation of
/// the expanded squares small; below kDirectBelow lags the terms are summed one by one.
class Theo1Phase {
public:
    explicit Theo1Phase(const std::vector<double>& x);
    ~Theo1Phase();
    Theo1Phase(const Theo1Phase&) = delete;
    Theo1Phase& operator=(const Theo1Phase&) = delete;
    Sums At(std::size_t m);

    static constexpr std::size_t kDirectBelow = 64;
    /// Where the expanded squares' sizes times kRounding exceed the sum times kTolerance, the
    /// terms are taken in pieces of kPieceTerms m starts, each over its own points less their
    /// line.
    static constexpr double kRounding = 1e-16;
    static constexpr double kTolerance = 1e-11;
    static constexpr std::size_t kPieceTerms = 8;

    /// FFT convolutions with their plans, kept for the taus of one analysis.
    class Convolver;

private:
    friend class TotalPhase;
    /// Over a phase already less its line and its autocorrelation, both kept by the caller,
    /// with the caller's convolutions.
    Theo1Phase(std::shared_ptr<Convolver> convolver, const std::vector<double>& lessLine,
               const std::vector<double>& r);
    void SumSquares();
    /// The sum by the expanded squares; `magnitude`: the sum of their sizes.
    Sums Expanded(std::size_t m, double* magnitude);

    std::shared_ptr<Convolver> m_convolver;
    std::vector<double> m_ownX, m_ownR;
    const std::vector<double>* m_x;           ///< the phase less its line
    const std::vector<double>* m_r = nullptr; ///< autocorrelation, lags 0 ... m at least
    std::vector<double> m_squares;            ///< prefix sums of x^2
};
/// The same, term by term: O(n m).
Sums Theo1Direct(const std::vector<double>& x, std::size_t m);

/// Both totals of one stretch of phase (the same figures as ModifiedTotal and HadamardTotal),
/// summed over all of their stretches at once. One stretch's sum of squared second differences
/// is a quadratic form in its values less their line, and the mirroring makes the form a
/// Toeplitz and a Hankel part: K(a, b) = tau(|a - b|) + eta(a + b), both from the
/// autocorrelation of the second-difference kernel (integers, in closed form). Summed over the
/// stretches, each product v_p v_q weighs in by a function of q - p alone, except where p and
/// q both lie in the first or the last block of one stretch's length: the autocorrelation of
/// the whole series (one FFT, kept for every m), corrected by correlations and
/// self-convolutions of those two blocks. The slope removed from each stretch adds its square
/// and its product with K k: lagged products of the series too, weighed by the correlations
/// of the slope's coefficients with themselves and with K k, corrected at the ends the same
/// way. The Hadamard total is taken over the frequency less its line; the modified total both
/// over the phase less its line and over the phase stretches' differences (the frequency less
/// its mean; kernel and form follow), keeping the sum with the smaller terms: over the phase,
/// random-walk FM would lose up to 12 digits in 10^6 values, over the differences white PM up
/// to 9 at the largest m. Neither change alters a stretch's sum. Cost per m: O(m log m) (the
/// transforms of the two blocks, about 2 * 3m points, 12 of them per sum), against O(n m)
/// stretch by stretch; below kDirectBelow the stretches are summed one by one.
class TotalPhase {
public:
    /// `longest`: the largest m that will be asked for; the autocorrelations are made for the
    /// lags it needs (3m), and a larger m is summed stretch by stretch.
    explicit TotalPhase(const std::vector<double>& x, std::size_t longest = SIZE_MAX);
    /// Another over the same stretch, for another thread: the series less their lines and their
    /// autocorrelations are shared (each made once, by whichever asks for it first, the others
    /// waiting for it), the transforms' buffers and the forms are its own.
    std::unique_ptr<TotalPhase> Sibling() const;
    ~TotalPhase();
    TotalPhase(const TotalPhase&) = delete;
    TotalPhase& operator=(const TotalPhase&) = delete;
    Sums Modified(std::size_t m);
    Sums Hadamard(std::size_t m);
    /// Theo1 of the same stretch, sharing the phase less its line, its autocorrelation and the
    /// transforms' plans and buffers.
    Theo1Phase& Theo1();

    /// The series whose lagged products the sums take: Modified both the phase and the
    /// frequency less its mean, Hadamard the frequency less its line, Theo1 the phase.
    enum class Level { Phase, FrequencyLessMean, FrequencyLessLine };
    /// Makes the series and its autocorrelation now, so that threads sharing them can each
    /// make one.
    void Prepare(Level level) { SeriesOf(level); }

    static constexpr std::size_t kDirectBelow = 2;

private:
    struct Series {
        std::vector<double> values; ///< the phase or the frequency, less its line or mean
        std::vector<double> r;      ///< its autocorrelation
    };
    /// What the siblings share: the stretch and its series by Level, each made on first use.
    struct Shared {
        Shared(const std::vector<double>& phase, std::size_t autocorrelationLags)
            : x(phase), lags(autocorrelationLags) {}
        const std::vector<double> x;
        const std::size_t lags; ///< of the autocorrelations
        /// Whether the autocorrelations reach the lags of a sum at m.
        bool Reaches(std::size_t m) const { return m <= (lags - 1) / 3; }
        Series series[3];
        std::once_flag made[3];
    };
    explicit TotalPhase(std::shared_ptr<Shared> shared);
    const Series& SeriesOf(Level level);
    struct Cache;
    std::shared_ptr<Shared> m_shared;
    const std::vector<double>& m_x; ///< the shared stretch
    std::shared_ptr<Theo1Phase::Convolver> m_convolver;
    std::unique_ptr<Cache> m_cache;
    std::unique_ptr<Theo1Phase> m_theo1;
};

/// Maximum time interval error: the largest range max - min of the phase over m + 1
/// consecutive points (monotonic queues, O(n)); 0 terms where the stretch is shorter.
double MaximumTimeIntervalError(const std::vector<double>& x, std::size_t m, std::size_t* windows);
/// The same over the taus of one analysis: the extremes of the phase over every m + 1
/// consecutive points are kept, and those over 2m + 1 points follow from them in one pass (such
/// a window is two of m + 1 points that share their middle one), so that the octaves cost one
/// comparison per point and extreme each; any other m by the monotonic queues. 16 bytes a point.
class TimeIntervalErrorRanges {
public:
    explicit TimeIntervalErrorRanges(const std::vector<double>& x);
    double At(std::size_t m, std::size_t* windows);

private:
    const std::vector<double>& m_x;
    std::size_t m_m = 0;               ///< the m of the extremes kept; 0: none
    std::vector<double> m_high, m_low; ///< over the points i ... i + m_m
};

/// Squared time interval errors (x_{i+m} - x_i)^2, n + 1 - m terms.
Sums TimeIntervalErrorSquares(const std::vector<double>& x, std::size_t m);

} // namespace StabilityFamily
