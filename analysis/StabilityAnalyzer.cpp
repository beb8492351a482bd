#include "StabilityAnalyzer.h"

#include "StabilityFamily.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Terms of each estimator in a stretch of n values at averaging factor m.
std::size_t AllanTerms(std::size_t n, std::size_t m) {
    return n / m >= 2 ? n / m - 1 : 0;
}
std::size_t OverlappingTerms(std::size_t n, std::size_t m) {
    return n >= 2 * m ? n - 2 * m + 1 : 0;
}
std::size_t ModifiedTerms(std::size_t n, std::size_t m) {
    return n + 1 >= 3 * m ? n + 2 - 3 * m : 0;
}
std::size_t TotalTerms(std::size_t n, std::size_t m) {
    return n >= 2 && m <= n ? n - 1 : 0;
}

/// Neumaier's compensated running sum.
class CompensatedSum {
public:
    void Add(double v) {
        const double t = m_sum + v;
        m_compensation += std::fabs(m_sum) >= std::fabs(v) ? (m_sum - t) + v : (v - t) + m_sum;
        m_sum = t;
    }
    double Value() const { return m_sum + m_compensation; }

private:
    double m_sum = 0;
    double m_compensation = 0;
};

/// The sum of f(i)^2 over [begin, end) in four interleaved partial sums: no long chain of
/// dependent additions.
template <typename F> double SumOfSquares(std::ptrdiff_t begin, std::ptrdiff_t end, F f) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::ptrdiff_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const double a = f(i), b = f(i + 1), c = f(i + 2), d = f(i + 3);
        s0 += a * a;
        s1 += b * b;
        s2 += c * c;
        s3 += d * d;
    }
    for (; i < end; ++i) {
        const double a = f(i);
        s0 += a * a;
    }
    return (s0 + s1) + (s2 + s3);
}

/// Takes `value` as the deviation's, or marks it overflowed when it is beyond a double.
void SetValue(StabilityDeviation& deviation, double value) {
    deviation.overflow = !std::isfinite(value);
    deviation.value = deviation.overflow ? kNaN : value;
}

StabilityDeviation FromVariance(double sum, std::size_t terms, double scale) {
    StabilityDeviation deviation;
    deviation.terms = terms;
    if (terms > 0) {
        // The values are finite: a sum that is not is one that overflowed.
        SetValue(deviation, std::sqrt(sum / (scale * static_cast<double>(terms))));
    }
    return deviation;
}

/// `deviation` times `factor` (a deviation derived from another: the time deviations, the time
/// interval errors in seconds); a product beyond a double overflows as a sum does.
StabilityDeviation Scaled(StabilityDeviation deviation, double factor) {
    if (deviation.Ok()) {
        SetValue(deviation, deviation.value * factor);
    }
    return deviation;
}

void SetInterval(StabilityDeviation& deviation, double edf, double confidence) {
    if (!deviation.Ok()) {
        return;
    }
    deviation.edf = edf;
    const StabilityEdf::Interval interval =
        StabilityEdf::ChiSquaredInterval(deviation.value, edf, confidence);
    deviation.low = interval.low;
    deviation.high = interval.high;
}

} // namespace

StabilityDeviation::StabilityDeviation() : value(kNaN), low(kNaN), high(kNaN) {}

const std::array<StabilityKindInfo, kStabilityKindCount>& StabilityKindTable() {
    using K = StabilityKind;
    using P = StabilityPoint;
    static const std::array<StabilityKindInfo, kStabilityKindCount> table = {{
        {K::Adev, "adev", "ADEV", &P::adev, false},
        {K::Oadev, "oadev", "OADEV", &P::oadev, false},
        {K::Mdev, "mdev", "MDEV", &P::mdev, false},
        {K::Tdev, "tdev", "TDEV", &P::tdev, true},
        {K::Totdev, "totdev", "TOTDEV", &P::totdev, false, true},
        {K::Hdev, "hdev", "HDEV", &P::hdev, false},
        {K::Ohdev, "ohdev", "OHDEV", &P::ohdev, false},
        {K::Mtot, "mtot", "MTOT", &P::mtot, false, true},
        {K::Ttot, "ttot", "TTOT", &P::ttot, true, true},
        {K::Htot, "htot", "HTOT", &P::htot, false, true},
        {K::Theo1, "theo1", "THEO1", &P::theo1, false, true},
        {K::Mtie, "mtie", "MTIE", &P::mtie, true},
        {K::TieRms, "tierms", "TIE rms", &P::tierms, true},
    }};
    return table;
}

std::optional<StabilityKind> StabilityKindByKey(std::string_view key) {
    for (const StabilityKindInfo& info : StabilityKindTable()) {
        if (key == info.key) {
            return info.kind;
        }
    }
    return std::nullopt;
}

StabilityKinds DefaultStabilityKinds() {
    StabilityKinds kinds;
    for (StabilityKind k : {StabilityKind::Adev, StabilityKind::Oadev, StabilityKind::Mdev,
                            StabilityKind::Tdev, StabilityKind::Totdev}) {
        kinds.set(static_cast<std::size_t>(k));
    }
    return kinds;
}

/// Theo1's and the totals' lagged products of each stretch, kept over the taus of one analysis.
struct StabilityAnalyzer::FamilyCache {
    std::vector<std::unique_ptr<StabilityFamily::TotalPhase>> totals;
    std::vector<std::unique_ptr<StabilityFamily::TimeIntervalErrorRanges>> ranges;
    /// Where set, the totals are siblings of its (made for every stretch), sharing their
    /// lagged products with the other threads' caches.
    const FamilyCache* sharing = nullptr;
    /// The largest m the totals will be asked for.
    std::size_t longest = SIZE_MAX;

    /// The totals of stretch r of `runs`, made on first use.
    StabilityFamily::TotalPhase& Totals(const std::vector<Run>& runs, std::size_t r) {
        totals.resize(runs.size());
        if (!totals[r]) {
            totals[r] = sharing ? sharing->totals[r]->Sibling()
                                : std::make_unique<StabilityFamily::TotalPhase>(runs[r].phase,
                                                                                longest);
        }
        return *totals[r];
    }
};

StabilityAnalyzer::StabilityAnalyzer(const FrequencySeries& series) : m_tau0(series.tau0) {
    for (const Stretch& stretch : Stretches(series)) {
        Run run;
        run.n = stretch.Size();
        m_count += run.n;
        const auto values = series.values.begin();
        // The values about their mean: the running sums then stay near zero (for white noise)
        // instead of growing with the carrier frequency.
        CompensatedSum total;
        std::for_each(values + stretch.begin, values + stretch.end,
                      [&](double v) { total.Add(v); });
        const double mean = total.Value() / static_cast<double>(run.n);

        const std::size_t n = run.n;
        run.phase.assign(n + 1, 0.0);
        double* x = run.phase.data();
        CompensatedSum phase;
        for (std::size_t i = 0; i < n; ++i) {
            phase.Add(series.values[stretch.begin + i] - mean);
            x[i + 1] = phase.Value();
        }
        m_runs.push_back(std::move(run));
    }
}

std::size_t StabilityAnalyzer::LongestStretch() const {
    std::size_t longest = 0;
    for (const Run& run : m_runs) {
        longest = std::max(longest, run.n);
    }
    return longest;
}

// --- the estimators, one pass each -------------------------------------------------------------

StabilityAnalyzer::PassSums StabilityAnalyzer::Pass(const Run& run, std::size_t m) {
    PassSums p;
    const std::size_t n = run.n;
    p.allan.terms = AllanTerms(n, m);
    p.overlapping.terms = OverlappingTerms(n, m);
    p.modified.terms = ModifiedTerms(n, m);
    p.total.terms = TotalTerms(n, m);
    const double* x = run.phase.data();
    const auto lag = static_cast<std::ptrdiff_t>(m);

    // Allan: the second differences at every m-th point.
    p.allan.sum =
        SumOfSquares(0, static_cast<std::ptrdiff_t>(p.allan.terms), [&](std::ptrdiff_t k) {
            return x[(k + 2) * lag] - 2 * x[(k + 1) * lag] + x[k * lag];
        });

    // D_i = x_{i+2m} - 2 x_{i+m} + x_i, i = 0 ... n - 2m: the overlapping terms. The modified
    // term at j is the window sum w_j = D_j + ... + D_{j+m-1}, and w_{j+1} = w_j + D_{j+m} - D_j.
    // The window sums stay of the size of the terms (however large the phase grows), so sliding
    // costs no digits worth having.
    const auto d = [x, m](std::size_t i) { return x[i + 2 * m] - 2 * x[i + m] + x[i]; };
    const auto window = [&](std::size_t j) {
        double w = 0;
        for (std::size_t i = j; i < j + m; ++i) {
            w += d(i);
        }
        return w;
    };
    // Four pieces of the range slide side by side (their sums in registers, no chain of
    // dependent additions through memory), each from its own direct window sum.
    constexpr std::size_t kPieces = 4;
    double modified[kPieces] = {0, 0, 0, 0};
    double overlapping[kPieces] = {0, 0, 0, 0};
    std::size_t covered = 0; // D_0 ... D_{covered-1} are in `overlapping`
    const std::size_t terms = p.modified.terms;
    const std::size_t length = terms / kPieces;
    if (length > 0) {
        struct Piece {
            std::size_t start;
            double w, modified = 0, overlapping = 0;
        };
        const auto step = [&](Piece& piece, std::size_t t) {
            // D_j = (x_j - x_{j+m}) - u and D_{j+m} - D_j = (x_{j+3m} - x_j) + 3 u with
            // u = x_{j+m} - x_{j+2m}.
            const double* p = x + piece.start + t;
            const double u = p[m] - p[2 * m];
            const double dj = (p[0] - p[m]) - u;
            piece.modified += piece.w * piece.w;
            piece.overlapping += dj * dj;
            piece.w += (p[3 * m] - p[0]) + 3 * u;
        };
        Piece a{0, window(0)}, b{length, window(length)}, c{2 * length, window(2 * length)},
            e{3 * length, window(3 * length)};
        for (std::size_t t = 0; t + 1 < length; ++t) {
            step(a, t);
            step(b, t);
            step(c, t);
            step(e, t);
        }
        std::size_t k = 0;
        for (const Piece* piece : {&a, &b, &c, &e}) {
            const double last = d(piece->start + length - 1);
            modified[k] = piece->modified + piece->w * piece->w;
            overlapping[k] = piece->overlapping + last * last;
            ++k;
        }
        covered = kPieces * length;
    }
    if (kPieces * length < terms) {
        double w = window(kPieces * length);
        for (std::size_t j = kPieces * length;; ++j) {
            modified[0] += w * w;
            if (j + 1 == terms) {
                break;
            }
            w += d(j + m) - d(j);
        }
    }
    p.modified.sum = (modified[0] + modified[1]) + (modified[2] + modified[3]);
    p.overlapping.sum =
        (overlapping[0] + overlapping[1]) + (overlapping[2] + overlapping[3]) +
        SumOfSquares(static_cast<std::ptrdiff_t>(covered),
                     static_cast<std::ptrdiff_t>(p.overlapping.terms),
                     [&](std::ptrdiff_t i) { return d(static_cast<std::size_t>(i)); });

    // Total: x*_{i-m} - 2 x*_i + x*_{i+m} for i = 1 ... n - 1, the phase extended by
    // reflection, x*_{-j} = 2 x_0 - x_j (x_0 = 0) and x*_{n+j} = 2 x_n - x_{n-j}. For
    // m <= i <= n - m the term is D_{i-m}; only the terms nearer an end than m are new.
    if (p.total.terms > 0) {
        const auto end = static_cast<std::ptrdiff_t>(n);
        const auto at = [&](std::ptrdiff_t k) {
            return k < 0 ? -x[-k] : k > end ? 2 * x[end] - x[2 * end - k] : x[k];
        };
        const auto reflected = [&](std::ptrdiff_t i) {
            return at(i + lag) - 2 * x[i] + at(i - lag);
        };
        p.total.sum = p.overlapping.sum + SumOfSquares(1, std::min(lag, end), reflected) +
                      SumOfSquares(std::max(end - lag + 1, lag), end, reflected);
    }
    return p;
}

bool StabilityPoint::Overflowed() const {
    const auto& table = StabilityKindTable();
    return std::any_of(table.begin(), table.end(), [&](const StabilityKindInfo& info) {
        return (this->*info.member).overflow;
    });
}

StabilityPoint StabilityAnalyzer::Deviations(std::size_t m) const {
    return Deviations(m, DefaultStabilityKinds());
}

StabilityPoint StabilityAnalyzer::Deviations(std::size_t m, StabilityKinds kinds) const {
    FamilyCache cache;
    cache.longest = m;
    return Deviations(m, kinds, cache);
}

void StabilityAnalyzer::OnePass(StabilityPoint& point) const {
    const std::size_t m = point.m;
    Sums allan, overlapping, modified, total;
    for (const Run& run : m_runs) {
        const auto add = [](Sums& into, const Sums& s) {
            into.sum += s.sum;
            into.terms += s.terms;
        };
        const PassSums sums = Pass(run, m);
        add(allan, sums.allan);
        add(overlapping, sums.overlapping);
        add(modified, sums.modified);
        add(total, sums.total);
    }
    const double m2 = static_cast<double>(m) * static_cast<double>(m);
    point.adev = FromVariance(allan.sum, allan.terms, 2 * m2);
    point.oadev = FromVariance(overlapping.sum, overlapping.terms, 2 * m2);
    point.mdev = FromVariance(modified.sum, modified.terms, 2 * m2 * m2);
    point.totdev = FromVariance(total.sum, total.terms, 2 * m2);
    point.tdev = Scaled(point.mdev, point.tau / std::sqrt(3.0));
}

StabilityPoint StabilityAnalyzer::Deviations(std::size_t m, StabilityKinds kinds,
                                             FamilyCache& cache, bool pass) const {
    StabilityPoint point;
    point.m = m;
    point.tau = static_cast<double>(m) * m_tau0;
    point.theo1Tau = 0.75 * point.tau;
    if (m == 0) {
        return point;
    }
    if (pass) {
        OnePass(point);
    }

    // The other estimators, each pooled over the stretches like the ones above.
    const auto wanted = [&](StabilityKind k) { return kinds.test(static_cast<std::size_t>(k)); };
    using Family = StabilityFamily::Sums;
    const auto pooled = [&](auto estimate) {
        Family total;
        for (std::size_t r = 0; r < m_runs.size(); ++r) {
            const Family s = estimate(r);
            total.sum += s.sum;
            total.terms += s.terms;
        }
        return FromVariance(total.sum, total.terms, 1.0);
    };
    if (wanted(StabilityKind::Hdev)) {
        point.hdev =
            pooled([&](std::size_t r) { return StabilityFamily::Hadamard(m_runs[r].phase, m); });
    }
    if (wanted(StabilityKind::Ohdev)) {
        point.ohdev = pooled([&](std::size_t r) {
            return StabilityFamily::OverlappingHadamard(m_runs[r].phase, m);
        });
    }
    // The lagged products of stretch r, made at the first tau that needs them.
    const auto cached = [&](auto& kept, std::size_t r) -> auto& {
        using Products = typename std::decay_t<decltype(kept)>::value_type::element_type;
        kept.resize(m_runs.size());
        if (!kept[r]) {
            kept[r] = std::make_unique<Products>(m_runs[r].phase);
        }
        return *kept[r];
    };
    const auto totals = [&](std::size_t r) -> StabilityFamily::TotalPhase& {
        return cache.Totals(m_runs, r);
    };
    if (wanted(StabilityKind::Mtot) || wanted(StabilityKind::Ttot)) {
        point.mtot = pooled([&](std::size_t r) { return totals(r).Modified(m); });
        point.ttot = Scaled(point.mtot, point.tau / std::sqrt(3.0));
    }
    if (wanted(StabilityKind::Htot)) {
        point.htot = pooled([&](std::size_t r) { return totals(r).Hadamard(m); });
    }
    if (wanted(StabilityKind::Theo1)) {
        point.theo1 = pooled([&](std::size_t r) { return totals(r).Theo1().At(m); });
    }
    if (wanted(StabilityKind::Mtie)) {
        double widest = 0;
        std::size_t windows = 0;
        for (std::size_t r = 0; r < m_runs.size(); ++r) {
            std::size_t w = 0;
            widest = std::max(widest, cached(cache.ranges, r).At(m, &w));
            windows += w;
        }
        point.mtie.terms = windows;
        if (windows > 0) {
            point.mtie.value = widest;
            point.mtie = Scaled(point.mtie, m_tau0);
        }
    }
    if (wanted(StabilityKind::TieRms)) {
        point.tierms = pooled([&](std::size_t r) {
            return StabilityFamily::TimeIntervalErrorSquares(m_runs[r].phase, m);
        });
        point.tierms = Scaled(point.tierms, m_tau0);
    }
    return point;
}

void StabilityAnalyzer::CorrectBias(StabilityPoint& point, int alpha) const {
    const int index = std::clamp(StabilityEdf::kWhitePm - alpha, 0, 4); // WPM ... RWFM
    // The total variance: 1 - a tau/T over the stretches' mean span.
    constexpr double kTotal[] = {0, 0, 0, 0.481, 0.750};
    // The modified (and time) total variance over the modified variance.
    constexpr double kModifiedTotal[] = {0.94, 0.83, 0.73, 0.70, 0.69};
    // The Hadamard total variance over the Hadamard variance, 1 + a.
    constexpr double kHadamardTotal[] = {0, 0, -0.005, -0.149, -0.229};
    const auto divide = [](StabilityDeviation& d, double varianceRatio) {
        if (d.Ok() && varianceRatio > 0) {
            d.value /= std::sqrt(varianceRatio);
            d.biasCorrected = true;
        }
    };
    if (point.totdev.Ok() && !m_runs.empty()) {
        const double span = static_cast<double>(m_count) / static_cast<double>(m_runs.size());
        divide(point.totdev, 1 - kTotal[index] * static_cast<double>(point.m) / span);
    }
    divide(point.mtot, kModifiedTotal[index]);
    divide(point.ttot, kModifiedTotal[index]);
    if (point.m > 1) {
        divide(point.htot, 1 + kHadamardTotal[index]);
    }
    divide(point.theo1, 1 / StabilityEdf::Theo1BiasRatio(alpha, point.m));
}

// --- intervals -----------------------------------------------------------------------------

std::optional<double> StabilityAnalyzer::LagOneAutocorrelation(std::size_t m,
                                                               int differences) const {
    // The d-th differences of the averages over blocks of m values, each stretch about its own
    // mean; the averages are phase differences (their common factor 1/m cancels).
    double products = 0;
    double squares = 0;
    for (const Run& run : m_runs) {
        const std::size_t blocks = run.n / m;
        if (blocks <= static_cast<std::size_t>(differences)) {
            continue;
        }
        const std::size_t count = blocks - static_cast<std::size_t>(differences);
        const double* x = run.phase.data();
        const auto average = [x, m](std::size_t k) { return x[(k + 1) * m] - x[k * m]; };
        const auto z = [&](std::size_t k) {
            switch (differences) {
            case 0:
                return average(k);
            case 1:
                return average(k + 1) - average(k);
            default:
                return average(k + 2) - 2 * average(k + 1) + average(k);
            }
        };
        double mean = 0;
        for (std::size_t k = 0; k < count; ++k) {
            mean += z(k);
        }
        mean /= static_cast<double>(count);
        double previous = z(0) - mean;
        squares += previous * previous;
        for (std::size_t k = 1; k < count; ++k) {
            const double current = z(k) - mean;
            squares += current * current;
            products += previous * current;
            previous = current;
        }
    }
    if (!(squares > 0)) {
        return std::nullopt;
    }
    return products / squares;
}

std::optional<int> StabilityAnalyzer::IdentifyNoise(std::size_t m) const {
    if (m == 0) {
        return std::nullopt;
    }
    std::size_t averages = 0;
    for (const Run& run : m_runs) {
        averages += run.n / m;
    }
    return StabilityEdf::IdentifyNoise(averages,
                                       [&](int d) { return LagOneAutocorrelation(m, d); });
}

std::optional<int> StabilityAnalyzer::IdentifyNoiseByRatios(std::size_t m) const {
    if (m == 0) {
        return std::nullopt;
    }
    // The variance of the averages (each stretch about its own mean) and their Allan variance.
    double squares = 0, differences = 0;
    std::size_t averages = 0, spread = 0, steps = 0;
    for (const Run& run : m_runs) {
        const std::size_t blocks = run.n / m;
        if (blocks < 2) {
            continue;
        }
        const double* x = run.phase.data();
        const auto average = [x, m](std::size_t k) { return x[(k + 1) * m] - x[k * m]; };
        double mean = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            mean += average(k);
        }
        mean /= static_cast<double>(blocks);
        for (std::size_t k = 0; k < blocks; ++k) {
            squares += (average(k) - mean) * (average(k) - mean);
            if (k + 1 < blocks) {
                differences += (average(k + 1) - average(k)) * (average(k + 1) - average(k));
            }
        }
        averages += blocks;
        spread += blocks - 1;
        steps += blocks - 1;
    }
    if (averages < 4 || !(differences > 0)) {
        return std::nullopt;
    }
    const double b1 =
        (squares / static_cast<double>(spread)) / (differences / (2 * static_cast<double>(steps)));
    return StabilityEdf::NoiseFromRatios(
        b1, static_cast<double>(averages),
        [&] {
            const StabilityPoint p = Deviations(m);
            return p.oadev.Ok() && p.oadev.value > 0 && p.mdev.Ok()
                       ? std::optional<double>(p.mdev.value * p.mdev.value /
                                               (p.oadev.value * p.oadev.value))
                       : std::nullopt;
        },
        m);
}

void StabilityAnalyzer::AddIntervals(StabilityPoint& point, int alpha, double confidence) const {
    using StabilityEdf::Estimator;
    const std::size_t m = point.m;
    StabilityEdf::EdfPool allan, overlapping, modified, total, hadamard, overlappingHadamard,
        modifiedTotal, hadamardTotal, theo1;
    const auto allanEdf = [&](std::size_t terms, Estimator estimator) {
        return StabilityEdf::GreenhallEdf(alpha, m, terms, estimator);
    };
    for (const Run& run : m_runs) {
        const std::size_t overlappingTerms = OverlappingTerms(run.n, m);
        const double overlappingEdf = allanEdf(overlappingTerms, Estimator::OverlappingAllan);
        const std::size_t allanTerms = AllanTerms(run.n, m);
        allan.Add(allanTerms, allanEdf(allanTerms, Estimator::Allan));
        overlapping.Add(overlappingTerms, overlappingEdf);
        const std::size_t modifiedTerms = ModifiedTerms(run.n, m);
        const double modifiedEdf = allanEdf(modifiedTerms, Estimator::ModifiedAllan);
        modified.Add(modifiedTerms, modifiedEdf);
        total.Add(TotalTerms(run.n, m), StabilityEdf::TotalEdf(alpha, m, run.n, overlappingEdf));
        const std::size_t hadamardTerms = run.n / m >= 3 ? run.n / m - 2 : 0;
        hadamard.Add(hadamardTerms, allanEdf(hadamardTerms, Estimator::Hadamard));
        const std::size_t overlappingHadamardTerms = run.n >= 3 * m ? run.n - 3 * m + 1 : 0;
        const double overlappingHadamardEdf =
            allanEdf(overlappingHadamardTerms, Estimator::OverlappingHadamard);
        overlappingHadamard.Add(overlappingHadamardTerms, overlappingHadamardEdf);
        hadamardTotal.Add(overlappingHadamardTerms,
                          StabilityEdf::HadamardTotalEdf(alpha, m, run.n,
                                                         overlappingHadamardEdf));
        const std::size_t modifiedTotalTerms = run.n + 1 >= 3 * m ? run.n + 2 - 3 * m : 0;
        modifiedTotal.Add(modifiedTotalTerms,
                          StabilityEdf::ModifiedTotalEdf(alpha, m, run.n, modifiedEdf));
        const std::size_t theo1Terms = run.n >= m ? run.n + 1 - m : 0;
        theo1.Add(theo1Terms, StabilityEdf::Theo1Edf(alpha, m, run.n + 1));
    }
    point.alpha = alpha;
    SetInterval(point.adev, allan.Edf(), confidence);
    SetInterval(point.oadev, overlapping.Edf(), confidence);
    SetInterval(point.mdev, modified.Edf(), confidence);
    SetInterval(point.tdev, modified.Edf(), confidence);
    SetInterval(point.totdev, total.Edf(), confidence);
    SetInterval(point.hdev, hadamard.Edf(), confidence);
    SetInterval(point.ohdev, overlappingHadamard.Edf(), confidence);
    SetInterval(point.mtot, modifiedTotal.Edf(), confidence);
    SetInterval(point.ttot, modifiedTotal.Edf(), confidence);
    SetInterval(point.htot, hadamardTotal.Edf(), confidence);
    SetInterval(point.theo1, theo1.Edf(), confidence);
}

std::vector<StabilityPoint> StabilityAnalyzer::Analyze(const std::vector<std::size_t>& factors,
                                                       const Options& options) const {
    std::vector<std::size_t> order(factors.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return factors[a] < factors[b]; });
    std::vector<StabilityPoint> points(factors.size());
    AllDeviations(factors, order, options, points);
    std::optional<int> lastFound;
    for (std::size_t index : order) {
        StabilityPoint& point = points[index];
        int alpha = StabilityEdf::kWhiteFm;
        std::optional<int> found;
        if (!options.alpha) {
            found = IdentifyNoise(point.m);
            if (!found) {
                found = IdentifyNoiseByRatios(point.m);
            }
        }
        if (options.alpha) {
            alpha = *options.alpha;
        } else if (found) {
            alpha = *found;
            lastFound = found;
            point.alphaMeasured = true;
        } else if (lastFound) {
            alpha = *lastFound;
        }
        CorrectBias(point, alpha);
        AddIntervals(point, alpha, options.confidence);
    }
    return points;
}

void StabilityAnalyzer::AllDeviations(const std::vector<std::size_t>& factors,
                                      const std::vector<std::size_t>& order,
                                      const Options& options,
                                      std::vector<StabilityPoint>& points) const {
    using K = StabilityKind;
    const auto kindsOf = [](std::initializer_list<K> list) {
        StabilityKinds kinds;
        for (K k : list) {
            kinds.set(static_cast<std::size_t>(k));
        }
        return kinds;
    };
    // The estimators by lagged products: the totals cost about twice as much at each octave
    // as at the one before, so that their three longest taus are each a task and the others
    // one more; Theo1 in pieces costs about as much at every tau, each a task (the short ones,
    // term by term, together).
    struct Group {
        StabilityKinds kinds;
        std::size_t alone; ///< the longest taus that are tasks of their own
    };
    const Group heavy[] = {{kindsOf({K::Theo1}), order.size()},
                           {kindsOf({K::Mtot, K::Ttot}), 3},
                           {kindsOf({K::Htot}), 3}};
    struct Task {
        StabilityKinds kinds;
        std::vector<std::size_t> indices; ///< into factors, ascending m
        bool pass;                        ///< the five of the one pass, and the rest
        std::vector<StabilityPoint> results;
        std::exception_ptr failure;
    };
    std::vector<Task> tasks;
    StabilityKinds rest = options.kinds;
    for (const Group& group : heavy) {
        const StabilityKinds kinds = options.kinds & group.kinds;
        rest &= ~group.kinds;
        if (kinds.none()) {
            continue;
        }
        std::size_t together = order.size() - std::min(group.alone, order.size());
        if (group.kinds.test(static_cast<std::size_t>(K::Theo1))) {
            while (together < order.size() &&
                   factors[order[together]] < StabilityFamily::Theo1Phase::kDirectBelow) {
                ++together;
            }
        }
        if (together > 0) {
            tasks.push_back({kinds, {order.begin(), order.begin() + together}, false, {}, {}});
        }
        for (std::size_t i = together; i < order.size(); ++i) {
            tasks.push_back({kinds, {order[i]}, false, {}, {}});
        }
    }
    // The longest taus first, so that the short ones fill in behind them (longest-first
    // scheduling); the rest, a few milliseconds a tau, last.
    std::stable_sort(tasks.begin(), tasks.end(), [&](const Task& a, const Task& b) {
        return factors[a.indices.back()] > factors[b.indices.back()];
    });
    tasks.push_back({rest, order, true, {}, {}});

    // The lagged products of the whole stretches that the tasks share: each made by a task of
    // its own before them, the longest stretches first.
    FamilyCache shared;
    using Level = StabilityFamily::TotalPhase::Level;
    std::vector<std::pair<std::size_t, Level>> preparations;
    if (tasks.size() > 1) {
        const std::size_t longest = factors[order.back()];
        for (const Run& run : m_runs) {
            shared.totals.push_back(
                std::make_unique<StabilityFamily::TotalPhase>(run.phase, longest));
        }
        const auto any = [&](std::initializer_list<K> list) {
            return (options.kinds & kindsOf(list)).any();
        };
        std::vector<std::size_t> runs(m_runs.size());
        std::iota(runs.begin(), runs.end(), std::size_t{0});
        std::stable_sort(runs.begin(), runs.end(), [&](std::size_t a, std::size_t b) {
            return m_runs[a].n > m_runs[b].n;
        });
        for (std::size_t r : runs) {
            if (any({K::Mtot, K::Ttot, K::Theo1})) {
                preparations.emplace_back(r, Level::Phase);
            }
            if (any({K::Mtot, K::Ttot})) {
                preparations.emplace_back(r, Level::FrequencyLessMean);
            }
            if (any({K::Htot})) {
                preparations.emplace_back(r, Level::FrequencyLessLine);
            }
        }
    }
    std::vector<std::exception_ptr> preparationFailures(preparations.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each thread's transforms' buffers and forms, kept over its tasks.
        FamilyCache cache;
        cache.sharing = shared.totals.empty() ? nullptr : &shared;
        for (std::size_t t; (t = next.fetch_add(1)) < preparations.size() + tasks.size();) {
            if (t < preparations.size()) {
                try {
                    const auto [run, level] = preparations[t];
                    cache.Totals(m_runs, run).Prepare(level);
                } catch (...) {
                    preparationFailures[t] = std::current_exception();
                }
                continue;
            }
            Task& task = tasks[t - preparations.size()];
            try {
                for (std::size_t index : task.indices) {
                    task.results.push_back(
                        Deviations(factors[index], task.kinds, cache, task.pass));
                }
            } catch (...) {
                task.failure = std::current_exception();
            }
        }
    };
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(
        {options.threads ? options.threads : std::min(processors, kMaxThreads), tasks.size()});
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // no more threads to be had: those running take every task
            }
        }
        work();
    }
    for (const std::exception_ptr& failure : preparationFailures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    for (const Task& task : tasks) {
        if (task.failure) {
            std::rethrow_exception(task.failure);
        }
    }
    // The rest's points, with the others' estimators in them.
    for (std::size_t i = 0; i < order.size(); ++i) {
        points[order[i]] = tasks.back().results[i];
    }
    for (std::size_t t = 0; t + 1 < tasks.size(); ++t) {
        const Task& task = tasks[t];
        for (std::size_t i = 0; i < task.indices.size(); ++i) {
            for (const StabilityKindInfo& info : StabilityKindTable()) {
                if (task.kinds.test(static_cast<std::size_t>(info.kind))) {
                    points[task.indices[i]].*info.member = task.results[i].*info.member;
                }
            }
        }
    }
}

std::vector<StabilityPoint>
StabilityAnalyzer::Analyze(const std::vector<std::size_t>& factors) const {
    return Analyze(factors, Options());
}

std::vector<std::size_t> StabilityAnalyzer::Octaves(std::size_t longestStretch) {
    std::vector<std::size_t> octaves{1};
    for (std::size_t m = 2; m <= longestStretch / 4; m *= 2) {
        octaves.push_back(m);
    }
    return octaves;
}
