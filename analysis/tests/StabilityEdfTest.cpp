// Noise identification, degrees of freedom and intervals: against results known exactly, and
// against Monte Carlo runs of the noises whose degrees of freedom they claim.
#include "StabilityEdf.h"
#include "StabilityAnalyzer.h"
#include "StabilityTestData.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using namespace StabilityEdf;

FrequencySeries Series(std::vector<double> values) {
    FrequencySeries s;
    s.values = std::move(values);
    return s;
}

TEST(StabilityEdf, IdentifiesEachPowerLawNoise) {
    // 16384 values, so that even at m = 16 the lag-1 autocorrelation of the 1024 averages
    // scatters by only 0.03; the flicker noises average to estimates of delta some 0.06 to 0.1
    // from the bounds of their class (by the method, not by chance).
    std::mt19937_64 random(17);
    for (int alpha : {kWhitePm, kFlickerPm, kWhiteFm, kFlickerFm, kRandomWalkFm}) {
        SCOPED_TRACE(NoiseName(alpha));
        const StabilityAnalyzer analyzer(Series(StabilityTestData::Noise(alpha, 1 << 14, random)));
        for (std::size_t m : {1, 4, 16}) {
            EXPECT_EQ(analyzer.IdentifyNoise(m), alpha) << "m = " << m;
        }
    }
}

TEST(StabilityEdf, IdentificationNeedsThirtyValuesThatVary) {
    std::mt19937_64 random(2);
    const std::vector<double> white = StabilityTestData::Noise(0, 300, random);
    const StabilityAnalyzer analyzer(Series(white));
    EXPECT_TRUE(analyzer.IdentifyNoise(10).has_value()) << "30 averages";
    EXPECT_FALSE(analyzer.IdentifyNoise(11).has_value()) << "27 averages";
    EXPECT_FALSE(IdentifyNoise({std::vector<double>(100, 3.0)}).has_value()) << "constant";
    // Runs are each taken about their own mean: two stretches of white noise at different
    // levels are still white, where one stretch with a step would look like a random walk.
    std::vector<double> a(white.begin(), white.begin() + 150);
    std::vector<double> b(white.begin() + 150, white.end());
    for (double& v : b) {
        v += 50;
    }
    EXPECT_EQ(IdentifyNoise({a, b}), kWhiteFm);
    std::vector<double> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_NE(IdentifyNoise({joined}), kWhiteFm);
}

TEST(StabilityEdf, AllanEdfOfWhiteFmIsExact) {
    // White FM, non-overlapping Allan variance: the averages over blocks are independent, so
    // the M differences of neighbours correlate -1/2 at lag 1 and not beyond; the variance of
    // the sum of their squares then gives edf = 2 M^2 / (3 M - 1), at every m.
    for (std::size_t m : {1, 2, 10, 1000}) {
        for (std::size_t terms : {1, 2, 5, 99, 100000}) {
            const double M = static_cast<double>(terms);
            EXPECT_NEAR(GreenhallEdf(kWhiteFm, m, terms, Estimator::Allan), 2 * M * M / (3 * M - 1),
                        1e-9 * M)
                << "m " << m << " terms " << terms;
        }
    }
    // At m = 1 the three estimators are one.
    for (int alpha : {kWhitePm, kFlickerPm, kWhiteFm, kFlickerFm, kRandomWalkFm}) {
        const double allan = GreenhallEdf(alpha, 1, 500, Estimator::Allan);
        EXPECT_DOUBLE_EQ(GreenhallEdf(alpha, 1, 500, Estimator::OverlappingAllan), allan);
        EXPECT_DOUBLE_EQ(GreenhallEdf(alpha, 1, 500, Estimator::ModifiedAllan), allan);
        EXPECT_DOUBLE_EQ(TotalEdf(alpha, 1, 501, allan), allan);
    }
    EXPECT_EQ(GreenhallEdf(kWhiteFm, 4, 0, Estimator::OverlappingAllan), 0.0);
}

/// Greenhall's sum written out for the test, every lag one by one (d = 2): the reference for
/// the blocks the library sums far from the bends.
double DirectGreenhallEdf(int alpha, double m, double terms, bool modified) {
    const auto sw = [](double t, int a) {
        const double u = std::fabs(t);
        switch (a) {
        case 2:
            return -u;
        case 1:
            return t == 0 ? 0.0 : t * t * std::log(u);
        case 0:
            return u * u * u;
        case -1:
            return t == 0 ? 0.0 : -t * t * t * t * std::log(u);
        default:
            return -u * u * u * u * u;
        }
    };
    const double f = modified ? 1.0 : alpha <= 0 ? INFINITY : m;
    const auto sx = [&](double t) {
        return std::isinf(f)
                   ? sw(t, alpha + 2)
                   : f * f * (2 * sw(t, alpha) - sw(t - 1 / f, alpha) - sw(t + 1 / f, alpha));
    };
    const auto sz = [&](double t) {
        return 6 * sx(t) - 4 * sx(t - 1) - 4 * sx(t + 1) + sx(t - 2) + sx(t + 2);
    };
    const double stride = m;
    const double lags = std::min(terms, 3 * stride);
    double sum = sz(0) * sz(0) + (1 - lags / terms) * sz(lags / stride) * sz(lags / stride);
    for (double j = 1; j < lags; ++j) {
        sum += 2 * (1 - j / terms) * sz(j / stride) * sz(j / stride);
    }
    return sz(0) * sz(0) * terms / sum;
}

TEST(StabilityEdf, LongLagSumsStayWithinATenthOfAPercentOfTheFullSum) {
    // Beyond 100 lags the library sums blocks of lags by their midpoints; here against every
    // lag summed one by one.
    for (int alpha : {kWhitePm, kFlickerPm, kWhiteFm, kFlickerFm, kRandomWalkFm}) {
        for (std::size_t m : {34, 200, 1000}) {
            for (std::size_t terms : {2 * m + 1, 10 * m, 1000 * m}) {
                for (bool modified : {false, true}) {
                    SCOPED_TRACE(std::string(NoiseName(alpha)) + " m " + std::to_string(m) +
                                 " terms " + std::to_string(terms) +
                                 (modified ? " modified" : " overlapping"));
                    const double direct =
                        DirectGreenhallEdf(alpha, double(m), double(terms), modified);
                    const double library = GreenhallEdf(alpha, m, terms,
                                                        modified ? Estimator::ModifiedAllan
                                                                 : Estimator::OverlappingAllan);
                    EXPECT_NEAR(library, direct, 1e-3 * direct);
                }
            }
        }
    }
}

/// Edf measured over many runs: 2 E[v]^2 / Var[v] of the variance estimates v.
struct Measured {
    double adev = 0, oadev = 0, mdev = 0, totdev = 0;
};

TEST(StabilityEdf, EdfAgreesWithMonteCarloRuns) {
    // 3000 runs of 256 values per noise; each estimator's variance estimates give the edf
    // they carry. The sampling error of such a measured edf is some 5 %; the claims must lie
    // within 15 % of it, or below it (a claim that errs on the safe side, wider intervals, is
    // allowed by the bound in the table).
    constexpr std::size_t kValues = 256;
    constexpr int kRuns = 3000;
    struct Case {
        int alpha;
        std::size_t m;
        double safeSide; // how far below the measured edf a claim may lie
    };
    const Case cases[] = {
        {kWhiteFm, 1, 0.15},      {kWhiteFm, 4, 0.15},      {kWhiteFm, 16, 0.15},
        {kWhiteFm, 64, 0.35},     {kRandomWalkFm, 2, 0.25}, {kRandomWalkFm, 16, 0.15},
        {kRandomWalkFm, 64, 0.4}, {kFlickerFm, 8, 0.15},    {kWhitePm, 16, 0.15},
        {kWhitePm, 64, 0.15},
    };
    std::mt19937_64 random(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NoiseName(c.alpha)) + " m = " + std::to_string(c.m));
        std::vector<std::array<double, 4>> estimates;
        StabilityPoint claimed;
        for (int run = 0; run < kRuns; ++run) {
            const StabilityAnalyzer analyzer(
                Series(StabilityTestData::Noise(c.alpha, kValues, random)));
            StabilityAnalyzer::Options options;
            options.alpha = c.alpha;
            claimed = analyzer.Analyze({c.m}, options).front();
            estimates.push_back({claimed.adev.value * claimed.adev.value,
                                 claimed.oadev.value * claimed.oadev.value,
                                 claimed.mdev.value * claimed.mdev.value,
                                 claimed.totdev.value * claimed.totdev.value});
        }
        const char* names[] = {"adev", "oadev", "mdev", "totdev"};
        const double claims[] = {claimed.adev.edf, claimed.oadev.edf, claimed.mdev.edf,
                                 claimed.totdev.edf};
        for (int k = 0; k < 4; ++k) {
            double mean = 0, square = 0;
            for (const auto& e : estimates) {
                mean += e[k];
            }
            mean /= kRuns;
            for (const auto& e : estimates) {
                square += (e[k] - mean) * (e[k] - mean);
            }
            const double measured = 2 * mean * mean / (square / (kRuns - 1));
            EXPECT_LE(claims[k], 1.15 * measured) << names[k] << " measured " << measured;
            EXPECT_GE(claims[k], (1 - c.safeSide) * measured)
                << names[k] << " measured " << measured;
        }
    }
}

TEST(StabilityEdf, HadamardAndTheo1EdfAndTheo1BiasAgreeWithMonteCarloRuns) {
    // 2000 runs of 512 values per noise: the edf each of HDEV, OHDEV, HTOT and Theo1 claims
    // against the one its estimates carry (within the bounds of each case: Greenhall's sums are
    // exact, SP 1065's Theo1 formulas and our HTOT ratios are fits to simulations; HTOT's at
    // T/tau = 4 too, m = 128), and the bias-corrected Theo1 variance at m = 8 against the
    // overlapping Allan variance at its tau, 6 tau0 (mostly to 5 %, the mean of 2000 runs;
    // uncorrected, Theo1 is 2.3 times low for random walk FM and 2 times high for white PM).
    // White PM's Allan variance depends on the bandwidth (here the Nyquist one) and the fit's
    // term b / r^c on it: 6.5 % off at r = 6, to 8 %.
    constexpr std::size_t kValues = 512;
    constexpr int kRuns = 2000;
    struct Case {
        int alpha;
        std::size_t m;
        double hadamardSlack; // relative, both ways
        double theo1Slack;
        double htotSlack;
        double bias; // relative, of the corrected Theo1 against AVAR
    };
    const Case cases[] = {
        {kWhitePm, 8, 0.15, 0.25, 0.25, 0.08},     {kWhiteFm, 8, 0.15, 0.25, 0.15, 0.05},
        {kFlickerFm, 8, 0.15, 0.25, 0.15, 0.05},   {kRandomWalkFm, 8, 0.15, 0.25, 0.15, 0.05},
        {kWhiteFm, 32, 0.2, 0.3, 0.15, 0.05},      {kRandomWalkFm, 128, 0.2, 0.3, 0.15, 0.1},
    };
    std::mt19937_64 random(31);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NoiseName(c.alpha)) + " m = " + std::to_string(c.m));
        std::vector<std::array<double, 5>> estimates;
        StabilityPoint claimed;
        const std::size_t allanM = 3 * c.m / 4;
        for (int run = 0; run < kRuns; ++run) {
            const StabilityAnalyzer analyzer(
                Series(StabilityTestData::Noise(c.alpha, kValues, random)));
            StabilityAnalyzer::Options options;
            options.alpha = c.alpha;
            for (StabilityKind kind : {StabilityKind::Hdev, StabilityKind::Ohdev,
                                       StabilityKind::Htot, StabilityKind::Theo1}) {
                options.kinds.set(static_cast<std::size_t>(kind));
            }
            const std::vector<StabilityPoint> points = analyzer.Analyze({c.m, allanM}, options);
            claimed = points[0];
            estimates.push_back({claimed.hdev.value * claimed.hdev.value,
                                 claimed.ohdev.value * claimed.ohdev.value,
                                 claimed.htot.value * claimed.htot.value,
                                 claimed.theo1.value * claimed.theo1.value,
                                 points[1].oadev.value * points[1].oadev.value});
        }
        EXPECT_TRUE(claimed.theo1.biasCorrected);
        EXPECT_FALSE(claimed.hdev.biasCorrected);
        const char* names[] = {"hdev", "ohdev", "htot", "theo1"};
        const double claims[] = {claimed.hdev.edf, claimed.ohdev.edf, claimed.htot.edf,
                                 claimed.theo1.edf};
        const double slack[] = {c.hadamardSlack, c.hadamardSlack, c.htotSlack, c.theo1Slack};
        double means[5] = {0, 0, 0, 0, 0};
        for (const auto& e : estimates) {
            for (int k = 0; k < 5; ++k) {
                means[k] += e[k] / kRuns;
            }
        }
        for (int k = 0; k < 4; ++k) {
            double square = 0;
            for (const auto& e : estimates) {
                square += (e[k] - means[k]) * (e[k] - means[k]);
            }
            const double measured = 2 * means[k] * means[k] / (square / (kRuns - 1));
            EXPECT_NEAR(claims[k], measured, slack[k] * measured) << names[k];
        }
        EXPECT_NEAR(means[3], means[4], c.bias * means[4]) << "Theo1 against AVAR at 0.75 m";
    }
}

TEST(StabilityEdf, IntervalsHoldTheTrueDeviationAsOftenAsClaimed) {
    // White FM of variance 1: the true Allan deviation is 1/sqrt(m). Over 2000 runs with the
    // noise identified in each, the 68.3 % intervals of the Allan, overlapping and total
    // deviation hold it in 68.3 % +- 3 standard errors (3.1 %) of the runs.
    constexpr int kRuns = 2000;
    std::mt19937_64 random(31);
    for (std::size_t m : {1, 8, 32}) {
        SCOPED_TRACE(m);
        int held[3] = {0, 0, 0};
        for (int run = 0; run < kRuns; ++run) {
            const StabilityAnalyzer analyzer(Series(StabilityTestData::Noise(0, 512, random)));
            const StabilityPoint p = analyzer.Analyze({m}).front();
            const double truth = 1 / std::sqrt(static_cast<double>(m));
            const StabilityDeviation* d[] = {&p.adev, &p.oadev, &p.totdev};
            for (int k = 0; k < 3; ++k) {
                held[k] += d[k]->low <= truth && truth <= d[k]->high ? 1 : 0;
            }
        }
        const double margin = 3 * std::sqrt(kOneSigma * (1 - kOneSigma) / kRuns);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(held[k] / double(kRuns), kOneSigma, margin) << "estimator " << k;
        }
    }
}

TEST(StabilityEdf, ChiSquaredIntervalOfTwoDegreesOfFreedom) {
    // With 2 degrees of freedom the chi-squared quantile is -2 ln(1 - p): the interval of a
    // deviation d is d sqrt(2 / q).
    for (double confidence : {0.5, kOneSigma, 0.95}) {
        const double tail = (1 - confidence) / 2;
        const Interval i = ChiSquaredInterval(3.0, 2.0, confidence);
        EXPECT_NEAR(i.low, 3.0 * std::sqrt(2 / (-2 * std::log(tail))), 1e-9);
        EXPECT_NEAR(i.high, 3.0 * std::sqrt(2 / (-2 * std::log(1 - tail))), 1e-9);
    }
    // Many degrees of freedom: about d (1 +- 1/sqrt(2 edf)).
    const Interval wide = ChiSquaredInterval(1.0, 1e6, kOneSigma);
    EXPECT_NEAR(wide.low, 1 - 1 / std::sqrt(2e6), 1e-5);
    EXPECT_NEAR(wide.high, 1 + 1 / std::sqrt(2e6), 1e-5);
    // GSL's inversion gives up at some large edf (1e5, 1e7); the intervals go on smoothly.
    for (double edf : {1e4, 1e4 + 1, 1e5, 1e7, 1e9}) {
        const Interval i = ChiSquaredInterval(1.0, edf, kOneSigma);
        EXPECT_NEAR(i.low, 1 - 1 / std::sqrt(2 * edf), 0.01 / std::sqrt(edf)) << edf;
        EXPECT_NEAR(i.high, 1 + 1 / std::sqrt(2 * edf), 0.01 / std::sqrt(edf)) << edf;
    }
    // Where the cube takes over, it differs from GSL's exact inversion by some 3e-8.
    EXPECT_NEAR(ChiSquaredInterval(1.0, 1e4, kOneSigma).high,
                ChiSquaredInterval(1.0, 1e4 + 1e-9, kOneSigma).high, 1e-7);
    EXPECT_TRUE(std::isnan(ChiSquaredInterval(1.0, 0.0, kOneSigma).low));
    EXPECT_TRUE(std::isnan(ChiSquaredInterval(1.0, 5.0, 1.0).high));
}

TEST(StabilityEdf, PoolsStretchesBySatterthwaite) {
    EdfPool one;
    one.Add(100, 40);
    EXPECT_DOUBLE_EQ(one.Edf(), 40);
    EdfPool two;
    two.Add(100, 40);
    two.Add(100, 40);
    EXPECT_DOUBLE_EQ(two.Edf(), 80) << "two alike stretches: twice the edf";
    EdfPool unequal;
    unequal.Add(300, 100);
    unequal.Add(10, 2);
    unequal.Add(0, 0); // no terms: nothing
    EXPECT_DOUBLE_EQ(unequal.Edf(), 310.0 * 310.0 / (300.0 * 300.0 / 100 + 10.0 * 10.0 / 2));
    EdfPool unknown;
    unknown.Add(10, 5);
    unknown.Add(10, 0);
    EXPECT_EQ(unknown.Edf(), 0.0) << "a stretch with terms but no edf leaves it unknown";
    EXPECT_EQ(EdfPool().Edf(), 0.0);
}

TEST(StabilityEdf, NamesTheNoises) {
    const std::pair<int, const char*> cases[] = {{2, "WPM"},  {1, "FPM"},   {0, "WFM"},
                                                 {-1, "FFM"}, {-2, "RWFM"}, {3, "?"}};
    for (const auto& [alpha, name] : cases) {
        EXPECT_STREQ(NoiseName(alpha), name);
    }
}

} // namespace
