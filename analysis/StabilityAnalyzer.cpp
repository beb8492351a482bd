#include "StabilityAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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

/// A double-double running sum (high + low part, about 106 bits).
class DoubleDoubleSum {
public:
    void Add(double v) {
        const double s = m_high + v;
        const double b = s - m_high;
        const double error = (m_high - (s - b)) + (v - b);
        const double low = m_low + error;
        m_high = s + low;
        m_low = low - (m_high - s);
    }
    double High() const { return m_high; }
    double Low() const { return m_low; }

private:
    double m_high = 0;
    double m_low = 0;
};

StabilityDeviation FromVariance(double sum, std::size_t terms, double scale) {
    StabilityDeviation deviation;
    deviation.terms = terms;
    if (terms > 0) {
        deviation.value = std::sqrt(sum / (scale * static_cast<double>(terms)));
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
        run.sumHigh.resize(n + 2);
        run.sumLow.resize(n + 2);
        DoubleDoubleSum sum;
        for (std::size_t k = 0; k <= n + 1; ++k) {
            run.sumHigh[k] = sum.High();
            run.sumLow[k] = sum.Low();
            if (k <= n) {
                sum.Add(x[k]);
            }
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

StabilityAnalyzer::Sums StabilityAnalyzer::AllanSums(const Run& run, std::size_t m) {
    Sums s{0, AllanTerms(run.n, m)};
    const double* x = run.phase.data();
    for (std::size_t k = 0; k < s.terms; ++k) {
        const double d = x[(k + 2) * m] - 2 * x[(k + 1) * m] + x[k * m];
        s.sum += d * d;
    }
    return s;
}

StabilityAnalyzer::Sums StabilityAnalyzer::OverlappingSums(const Run& run, std::size_t m) {
    Sums s{0, OverlappingTerms(run.n, m)};
    const double* x = run.phase.data();
    for (std::size_t i = 0; i < s.terms; ++i) {
        const double d = x[i + 2 * m] - 2 * x[i + m] + x[i];
        s.sum += d * d;
    }
    return s;
}

StabilityAnalyzer::Sums StabilityAnalyzer::ModifiedSums(const Run& run, std::size_t m) {
    // sum_{i=j}^{j+m-1} (x_{i+2m} - 2 x_{i+m} + x_i) = W(j + 2m) - 2 W(j + m) + W(j) with the
    // window sums W(a) = T_{a+m} - T_a of the phase's running sums T. Each window sum is
    // formed from the high and the low parts apart, so it keeps double precision relative to
    // itself however large T grows.
    Sums s{0, ModifiedTerms(run.n, m)};
    const double* high = run.sumHigh.data();
    const double* low = run.sumLow.data();
    for (std::size_t j = 0; j < s.terms; ++j) {
        const std::size_t a = j + m;
        const std::size_t b = j + 2 * m;
        const std::size_t c = j + 3 * m;
        const double w0 = (high[a] - high[j]) + (low[a] - low[j]);
        const double w1 = (high[b] - high[a]) + (low[b] - low[a]);
        const double w2 = (high[c] - high[b]) + (low[c] - low[b]);
        const double d = w2 - 2 * w1 + w0;
        s.sum += d * d;
    }
    return s;
}

StabilityAnalyzer::Sums StabilityAnalyzer::TotalSums(const Run& run, std::size_t m) {
    Sums s{0, TotalTerms(run.n, m)};
    if (s.terms == 0) {
        return s;
    }
    // The phase extended by reflection: x*_{-j} = 2 x_0 - x_j (x_0 = 0), x*_{n+j} = 2 x_n -
    // x_{n-j}, formed where a term reaches beyond the stretch (i < m or i > n - m).
    const double* x = run.phase.data();
    const auto n = static_cast<std::ptrdiff_t>(run.n);
    const auto lag = static_cast<std::ptrdiff_t>(m);
    const auto at = [&](std::ptrdiff_t k) {
        return k < 0 ? -x[-k] : k > n ? 2 * x[n] - x[2 * n - k] : x[k];
    };
    const auto reflected = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t i = from; i < to; ++i) {
            const double d = at(i + lag) - 2 * x[i] + at(i - lag);
            s.sum += d * d;
        }
    };
    reflected(1, std::min(lag, n));
    for (std::ptrdiff_t i = lag; i <= n - lag; ++i) {
        const double d = x[i + lag] - 2 * x[i] + x[i - lag];
        s.sum += d * d;
    }
    reflected(std::max(n - lag + 1, lag), n);
    return s;
}

StabilityPoint StabilityAnalyzer::Deviations(std::size_t m) const {
    StabilityPoint point;
    point.m = m;
    point.tau = static_cast<double>(m) * m_tau0;
    if (m == 0) {
        return point;
    }
    Sums allan, overlapping, modified, total;
    for (const Run& run : m_runs) {
        const auto add = [](Sums& into, const Sums& s) {
            into.sum += s.sum;
            into.terms += s.terms;
        };
        add(allan, AllanSums(run, m));
        add(overlapping, OverlappingSums(run, m));
        add(modified, ModifiedSums(run, m));
        add(total, TotalSums(run, m));
    }
    const double m2 = static_cast<double>(m) * static_cast<double>(m);
    point.adev = FromVariance(allan.sum, allan.terms, 2 * m2);
    point.oadev = FromVariance(overlapping.sum, overlapping.terms, 2 * m2);
    point.mdev = FromVariance(modified.sum, modified.terms, 2 * m2 * m2);
    point.totdev = FromVariance(total.sum, total.terms, 2 * m2);
    point.tdev = point.mdev;
    point.tdev.value = point.tau / std::sqrt(3.0) * point.mdev.value;
    return point;
}

// --- intervals -----------------------------------------------------------------------------

std::optional<int> StabilityAnalyzer::IdentifyNoise(std::size_t m) const {
    if (m == 0) {
        return std::nullopt;
    }
    std::vector<std::vector<double>> averages;
    for (const Run& run : m_runs) {
        const double* x = run.phase.data();
        std::vector<double> blocks(run.n / m);
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            blocks[k] = (x[(k + 1) * m] - x[k * m]) / static_cast<double>(m);
        }
        averages.push_back(std::move(blocks));
    }
    return StabilityEdf::IdentifyNoise(std::move(averages));
}

void StabilityAnalyzer::AddIntervals(StabilityPoint& point, int alpha, double confidence) const {
    using StabilityEdf::Estimator;
    const std::size_t m = point.m;
    StabilityEdf::EdfPool allan, overlapping, modified, total;
    for (const Run& run : m_runs) {
        const std::size_t overlappingTerms = OverlappingTerms(run.n, m);
        const double overlappingEdf =
            StabilityEdf::GreenhallEdf(alpha, m, overlappingTerms, Estimator::OverlappingAllan);
        const std::size_t allanTerms = AllanTerms(run.n, m);
        allan.Add(allanTerms, StabilityEdf::GreenhallEdf(alpha, m, allanTerms, Estimator::Allan));
        overlapping.Add(overlappingTerms, overlappingEdf);
        const std::size_t modifiedTerms = ModifiedTerms(run.n, m);
        modified.Add(modifiedTerms,
                     StabilityEdf::GreenhallEdf(alpha, m, modifiedTerms, Estimator::ModifiedAllan));
        total.Add(TotalTerms(run.n, m), StabilityEdf::TotalEdf(alpha, m, run.n, overlappingEdf));
    }
    point.alpha = alpha;
    SetInterval(point.adev, allan.Edf(), confidence);
    SetInterval(point.oadev, overlapping.Edf(), confidence);
    SetInterval(point.mdev, modified.Edf(), confidence);
    SetInterval(point.tdev, modified.Edf(), confidence);
    SetInterval(point.totdev, total.Edf(), confidence);
}

std::vector<StabilityPoint> StabilityAnalyzer::Analyze(const std::vector<std::size_t>& factors,
                                                       const Options& options) const {
    std::vector<std::size_t> order(factors.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return factors[a] < factors[b]; });
    std::vector<StabilityPoint> points(factors.size());
    std::optional<int> lastFound;
    for (std::size_t index : order) {
        StabilityPoint& point = points[index];
        point = Deviations(factors[index]);
        int alpha = StabilityEdf::kWhiteFm;
        if (options.alpha) {
            alpha = *options.alpha;
        } else if (const std::optional<int> found = IdentifyNoise(point.m)) {
            alpha = *found;
            lastFound = found;
            point.alphaMeasured = true;
        } else if (lastFound) {
            alpha = *lastFound;
        }
        AddIntervals(point, alpha, options.confidence);
    }
    return points;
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
