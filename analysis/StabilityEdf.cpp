#include "StabilityEdf.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StabilityEdf {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- noise identification ---------------------------------------------------------------------

/// Pooled lag-1 autocorrelation: each run about its own mean; nothing when nothing varies.
std::optional<double> LagOneAutocorrelation(const std::vector<std::vector<double>>& runs) {
    double products = 0;
    double squares = 0;
    for (const std::vector<double>& run : runs) {
        if (run.empty()) {
            continue;
        }
        double mean = 0;
        for (double v : run) {
            mean += v;
        }
        mean /= static_cast<double>(run.size());
        for (std::size_t i = 0; i < run.size(); ++i) {
            const double a = run[i] - mean;
            squares += a * a;
            if (i + 1 < run.size()) {
                products += a * (run[i + 1] - mean);
            }
        }
    }
    if (!(squares > 0)) {
        return std::nullopt;
    }
    return products / squares;
}

// --- Greenhall's sums (d = 2: second differences of the phase) --------------------------------

/// Generalized autocovariance of the phase for frequency noise f^alpha, twice integrated, up to
/// a factor (signs and scales cancel in the ratios the edf takes).
double Sw(double t, int alpha) {
    const double a = std::fabs(t);
    switch (alpha) {
    case 2:
        return -a;
    case 1:
        return t == 0 ? 0.0 : t * t * std::log(a);
    case 0:
        return a * a * a;
    case -1:
        return t == 0 ? 0.0 : -t * t * t * t * std::log(a);
    case -2:
        return -a * a * a * a * a;
    default:
        return kNaN;
    }
}

/// Autocovariance of the phase averaged over tau / F (F infinite: point samples).
double Sx(double t, double f, int alpha) {
    if (std::isinf(f)) {
        return Sw(t, alpha + 2);
    }
    return f * f * (2 * Sw(t, alpha) - Sw(t - 1 / f, alpha) - Sw(t + 1 / f, alpha));
}

/// Autocovariance of its d-th differences (d = 2: second, Allan; 3: third, Hadamard) at lag t
/// (in units of tau): Sx weighed by the binomial coefficients of (1 - z)^d (1 - 1/z)^d.
double Sz(double t, double f, int alpha, int d) {
    if (d == 3) {
        return 20 * Sx(t, f, alpha) - 15 * (Sx(t - 1, f, alpha) + Sx(t + 1, f, alpha)) +
               6 * (Sx(t - 2, f, alpha) + Sx(t + 2, f, alpha)) -
               (Sx(t - 3, f, alpha) + Sx(t + 3, f, alpha));
    }
    return 6 * Sx(t, f, alpha) - 4 * Sx(t - 1, f, alpha) - 4 * Sx(t + 1, f, alpha) +
           Sx(t - 2, f, alpha) + Sx(t + 2, f, alpha);
}

/// Lags summed one by one up to this many; beyond, in blocks.
constexpr double kMaxDirectLags = 100;
/// A block of lags is at most 1/kBlockRatio of its distance to the nearest bend of Sz.
constexpr double kBlockRatio = 8;

/// Greenhall's BasicSum: Sz(0)^2 + (1 - J/M) Sz(J/S)^2 + 2 sum_{j<J} (1 - j/M) Sz(j/S)^2.
/// Sz bends where its argument is a whole number of tau, at lags j = k S; far from them it is
/// smooth, and the blocks there are summed by their midpoints.
double BasicSum(double lags, double terms, double stride, double f, int alpha, int d) {
    const auto term = [&](double j) {
        const double z = Sz(j / stride, f, alpha, d);
        return (1 - j / terms) * z * z;
    };
    const double z0 = Sz(0, f, alpha, d);
    double sum = z0 * z0 + term(lags);
    const bool blocks = lags > kMaxDirectLags;
    for (double j = 1; j < lags;) {
        double size = 1;
        if (blocks) {
            const double previousBend = std::floor(j / stride) * stride;
            const double distance = std::min(j - previousBend, previousBend + stride - j);
            size = std::min(std::max(1.0, std::floor(distance / (kBlockRatio + 1))), lags - j);
        }
        sum += 2 * size * term(j + (size - 1) / 2);
        j += size;
    }
    return sum;
}

/// Above this many degrees of freedom the chi-squared quantile comes from the Wilson-Hilferty
/// cube: GSL's inversion fails now and then up there (not a number at 1e5 or 1e7), and the
/// cube's relative error is below 1e-6.
constexpr double kWilsonHilfertyEdf = 1e4;

double ChiSquaredQuantile(double p, double edf) {
    if (edf <= kWilsonHilfertyEdf) {
        const double q = gsl_cdf_chisq_Pinv(p, edf);
        if (std::isfinite(q)) {
            return q;
        }
    }
    const double c = 2 / (9 * edf);
    const double cube = 1 - c + gsl_cdf_ugaussian_Pinv(p) * std::sqrt(c);
    return edf * cube * cube * cube;
}

} // namespace

const char* NoiseName(int alpha) {
    switch (alpha) {
    case kWhitePm:
        return "WPM";
    case kFlickerPm:
        return "FPM";
    case kWhiteFm:
        return "WFM";
    case kFlickerFm:
        return "FFM";
    case kRandomWalkFm:
        return "RWFM";
    default:
        return "?";
    }
}

std::optional<int> IdentifyNoise(std::size_t count,
                                 const std::function<std::optional<double>(int)>& lagOne) {
    if (count < kMinIdentificationValues) {
        return std::nullopt;
    }
    constexpr int kMaxDifferences = 2;
    for (int d = 0;; ++d) {
        const std::optional<double> r1 = lagOne(d);
        if (!r1) {
            return std::nullopt;
        }
        // r1 = -1 (each value the negative of the last): delta runs to minus infinity, white PM.
        const double delta = *r1 > -1 ? *r1 / (1 + *r1) : -kInfinity;
        if (delta < 0.25 || d >= kMaxDifferences) {
            const double alpha = std::isinf(delta) ? kWhitePm : -std::round(2 * delta) - 2 * d;
            return static_cast<int>(std::clamp(alpha, double(kRandomWalkFm), double(kWhitePm)));
        }
    }
}

std::optional<int> IdentifyNoise(std::vector<std::vector<double>> runs) {
    std::size_t count = 0;
    for (const auto& run : runs) {
        count += run.size();
    }
    int differenced = 0;
    return IdentifyNoise(count, [&](int d) {
        for (; differenced < d; ++differenced) {
            for (auto& run : runs) {
                for (std::size_t i = 0; i + 1 < run.size(); ++i) {
                    run[i] = run[i + 1] - run[i];
                }
                if (!run.empty()) {
                    run.pop_back();
                }
            }
        }
        return LagOneAutocorrelation(runs);
    });
}

double GreenhallEdf(int alpha, std::size_t m, std::size_t terms, Estimator estimator) {
    if (terms == 0 || m == 0 || alpha < kRandomWalkFm || alpha > kWhitePm) {
        return 0;
    }
    const bool modified = estimator == Estimator::ModifiedAllan && m > 1;
    const bool hadamard =
        estimator == Estimator::Hadamard || estimator == Estimator::OverlappingHadamard;
    const int d = hadamard ? 3 : 2;
    const double stride = estimator == Estimator::Allan || estimator == Estimator::Hadamard
                              ? 1.0
                              : static_cast<double>(m);
    double f = 1;
    if (!modified) {
        f = alpha <= 0 ? kInfinity : static_cast<double>(m);
    }
    const double M = static_cast<double>(terms);
    const double lags = std::min(M, (d + 1) * stride);
    const double z0 = Sz(0, f, alpha, d);
    return z0 * z0 * M / BasicSum(lags, M, stride, f, alpha, d);
}

double Theo1Edf(int alpha, std::size_t m, std::size_t points) {
    if (m < 2 || m % 2 != 0 || points <= m) {
        return 0;
    }
    const double N = static_cast<double>(points);
    const double r = 0.75 * static_cast<double>(m);
    switch (alpha) {
    case kWhitePm:
        return 0.86 * (N + 1) * (N - 4 * r / 3) / (N - r) * r / (r + 1.14);
    case kFlickerPm:
        return (4.798 * N * N - 6.374 * N * r + 12.387 * r) / (std::sqrt(r + 36.6) * (N - r)) * r /
               (r + 0.3);
    case kWhiteFm: {
        const double r32 = r * std::sqrt(r);
        return ((4.1 * N + 0.8) / r - (3.1 * N + 6.5) / N) * r32 / (r32 + 5.2);
    }
    case kFlickerFm:
        return (2 * N * N - 1.3 * N * r - 3.5 * r) / (N * r) * r * r * r / (r * r * r + 2.3);
    case kRandomWalkFm: {
        const double a = 4.4 * N - 1;
        return (4.4 * N - 2) / (2.9 * r) * (a * a - 8.6 * r * a + 11.4 * r * r) /
               ((4.4 * N - 3) * (4.4 * N - 3));
    }
    default:
        return 0;
    }
}

double Theo1BiasRatio(int alpha, std::size_t m) {
    struct Bias {
        double a, b, c;
    };
    // White PM ... random walk FM.
    constexpr Bias kBias[] = {
        {0.40, 0.09, 0.74},  {0.67, 0.29, 0.54},  {1.00, 0.0, 0.0},
        {1.87, -1.05, 0.79}, {2.70, -1.53, 0.85},
    };
    if (alpha < kRandomWalkFm || alpha > kWhitePm || m == 0) {
        return 1;
    }
    const Bias& bias = kBias[kWhitePm - alpha];
    return bias.a + bias.b / std::pow(0.75 * static_cast<double>(m), bias.c);
}

double TotalEdf(int alpha, std::size_t m, std::size_t values, double overlappingEdf) {
    if (m <= 1) {
        return overlappingEdf;
    }
    const double spans = static_cast<double>(values) / static_cast<double>(m);
    if (alpha > 0) {
        return std::min(overlappingEdf, 6.5 * spans);
    }
    struct Line {
        double b;
        double c;
    };
    constexpr Line kLines[] = {{1.50, 0.0}, {1.17, 0.22}, {0.93, 0.36}}; // WFM, FFM, RWFM
    const Line line = kLines[std::clamp(-alpha, 0, 2)];
    const double edf = line.b * spans - line.c;
    return m == 2 ? std::min(edf, overlappingEdf) : edf;
}

double HadamardTotalEdf(int alpha, std::size_t m, std::size_t values,
                        double overlappingHadamardEdf) {
    if (m <= 1 || alpha < kRandomWalkFm || alpha > kWhitePm) {
        return overlappingHadamardEdf;
    }
    struct Ratio {
        double many; ///< T/tau >= 8
        double four; ///< T/tau = 4
    };
    constexpr Ratio kRatios[] = {{1.70, 2.55}, {1.90, 2.70}, {1.42, 1.83}, {1.27, 1.58},
                                 {1.15, 1.47}}; // WPM ... RWFM
    const Ratio ratio = kRatios[kWhitePm - alpha];
    const double spans = static_cast<double>(values) / static_cast<double>(m);
    const double last = std::clamp((8.0 - spans) / 4.0, 0.0, 1.0);
    return overlappingHadamardEdf * (ratio.many + (ratio.four - ratio.many) * last);
}

double ModifiedTotalEdf(int alpha, std::size_t m, std::size_t values, double modifiedEdf) {
    if (m == 0 || alpha < kRandomWalkFm || alpha > kWhitePm) {
        return 0;
    }
    struct Line {
        double b;
        double c;
    };
    constexpr Line kLines[] = {{1.90, 2.1}, {1.20, 1.40}, {1.10, 1.2}, {0.85, 0.50}, {0.75, 0.31}};
    const Line line = kLines[kWhitePm - alpha];
    const double edf = line.b * static_cast<double>(values) / static_cast<double>(m) - line.c;
    return edf > 1 ? edf : modifiedEdf;
}

/// B1 decides where it lies this much nearer (on a log scale) to one power law than to the
/// next.
constexpr double kDecisive = 0.25;

std::optional<int> NoiseFromRatios(double b1, double count,
                                   const std::function<std::optional<double>()>& modifiedRatio,
                                   std::size_t m) {
    if (!(b1 > 0) || !(count > 1)) {
        return std::nullopt;
    }
    const auto expected = [count](int mu) {
        if (mu == 0) {
            return count * std::log(count) / (2 * (count - 1) * std::log(2.0));
        }
        const double u = mu;
        return count * (1 - std::pow(count, u)) / (2 * (count - 1) * (1 - std::pow(2.0, u)));
    };
    int best = -2;
    double nearest = kInfinity;
    double second = kInfinity;
    for (int mu = -2; mu <= 1; ++mu) {
        const double distance = std::fabs(std::log(b1 / expected(mu)));
        if (distance < nearest) {
            second = nearest;
            nearest = distance;
            best = mu;
        } else if (distance < second) {
            second = distance;
        }
    }
    // A few averages scatter B1 widely: only a clear verdict counts.
    if (nearest > kDecisive * second) {
        return std::nullopt;
    }
    if (best > -2) {
        return -best - 1;
    }
    const std::optional<double> r = modifiedRatio();
    if (!r || m <= 1) {
        return kWhitePm;
    }
    const double white = 1 / static_cast<double>(m);
    const double flicker = 3.37 / (1.04 + 3 * std::log(M_PI * static_cast<double>(m)));
    return *r > std::sqrt(white * flicker) ? kFlickerPm : kWhitePm;
}

void EdfPool::Add(std::size_t terms, double edf) {
    if (terms == 0) {
        return;
    }
    const double n = static_cast<double>(terms);
    if (!(edf > 0)) {
        m_unknown = true;
        return;
    }
    m_terms += n;
    m_weighted += n * n / edf;
}

double EdfPool::Edf() const {
    if (m_unknown || !(m_weighted > 0)) {
        return 0;
    }
    return m_terms * m_terms / m_weighted;
}

Interval ChiSquaredInterval(double deviation, double edf, double confidence) {
    static const bool gslQuiet = [] {
        gsl_set_error_handler_off();
        return true;
    }();
    (void)gslQuiet;
    if (!(edf > 0) || !std::isfinite(edf) || !std::isfinite(deviation) || !(confidence > 0) ||
        !(confidence < 1)) {
        return {kNaN, kNaN};
    }
    const double tail = (1 - confidence) / 2;
    const double upper = ChiSquaredQuantile(1 - tail, edf);
    const double lower = ChiSquaredQuantile(tail, edf);
    Interval interval;
    interval.low = upper > 0 ? deviation * std::sqrt(edf / upper) : kNaN;
    interval.high = lower > 0 ? deviation * std::sqrt(edf / lower) : kInfinity;
    return interval;
}

} // namespace StabilityEdf
