// The Hadamard, total, Theo1 and time-interval-error estimators: the published figures of the
// reference test sets, the fast forms against the definitions term by term on random data, and
// what the bias corrections and the noise identification do.
#include "StabilityAnalyzer.h"
#include "StabilityFamily.h"
#include "StabilityTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace StabilityTestData;

FrequencySeries Series(std::vector<double> values, double tau0 = 1.0) {
    FrequencySeries s;
    s.values = std::move(values);
    s.tau0 = tau0;
    return s;
}

/// NIST SP 1065's 1000-point test set: n_0 = 1234567890, n_{k+1} = 16807 n_k mod 2^31 - 1,
/// values n_k / (2^31 - 1), k = 0 ... 999.
std::vector<double> ThousandPointSet() {
    std::vector<double> values;
    std::uint64_t n = 1234567890;
    for (int k = 0; k < 1000; ++k) {
        values.push_back(static_cast<double>(n) / 2147483647.0);
        n = 16807 * n % 2147483647;
    }
    return values;
}

std::vector<double> NineValueSet() {
    return {892, 809, 823, 798, 671, 644, 883, 903, 677};
}

struct Published {
    StabilityKind kind;
    std::size_t m;
    double value;
};

void ExpectPublished(const std::vector<double>& values, const std::vector<Published>& rows,
                     const StabilityAnalyzer::Options& options) {
    const StabilityAnalyzer analyzer(Series(values));
    for (const Published& row : rows) {
        const StabilityKindInfo& info = StabilityKindTable()[static_cast<std::size_t>(row.kind)];
        const StabilityPoint p = analyzer.Analyze({row.m}, options).front();
        EXPECT_NEAR((p.*info.member).value, row.value, 5e-7 * row.value)
            << info.key << " at m = " << row.m;
    }
}

StabilityAnalyzer::Options AllKindsWhiteFm() {
    StabilityAnalyzer::Options options;
    options.kinds.set();
    options.alpha = StabilityEdf::kWhiteFm;
    return options;
}

TEST(StabilityFamily, GivesThePublishedFiguresOfTheNineValueSet) {
    // SP 1065 Table 30. The MTOT and TTOT figures include the modified total variance's bias
    // factor for white FM (divided by 0.73); the HTOT figure at m = 2 its Hadamard total bias
    // factor for white FM (divided by 0.995); at m = 1 HTOT is the overlapping Hadamard
    // deviation. TOTDEV at m = 2 is the total variance with the phase reflected at both ends
    // (an older table's 98.31100 treated the ends otherwise); white FM needs no correction.
    using K = StabilityKind;
    ExpectPublished(NineValueSet(),
                    {
                        {K::Adev, 1, 91.22945},  {K::Adev, 2, 115.8082},
                        {K::Oadev, 1, 91.22945}, {K::Oadev, 2, 85.95287},
                        {K::Mdev, 1, 91.22945},  {K::Mdev, 2, 74.78849},
                        {K::Tdev, 1, 52.67135},  {K::Tdev, 2, 86.35831},
                        {K::Hdev, 1, 70.80607},  {K::Hdev, 2, 116.7980},
                        {K::Ohdev, 1, 70.80607}, {K::Ohdev, 2, 85.61487},
                        {K::Totdev, 1, 91.22945}, {K::Totdev, 2, 93.90379},
                        {K::Mtot, 1, 75.50203},  {K::Mtot, 2, 75.83606},
                        {K::Ttot, 1, 43.59112},  {K::Ttot, 2, 87.56794},
                        {K::Htot, 1, 70.80607},  {K::Htot, 2, 91.16396},
                    },
                    AllKindsWhiteFm());
}

TEST(StabilityFamily, GivesThePublishedFiguresOfTheThousandPointSet) {
    // SP 1065 Table 31, with the same bias factors for white FM as above in MTOT, TTOT and
    // HTOT (m > 1).
    using K = StabilityKind;
    ExpectPublished(ThousandPointSet(),
                    {
                        {K::Hdev, 1, 2.943883e-1},  {K::Hdev, 10, 1.052754e-1},
                        {K::Hdev, 100, 3.910860e-2}, {K::Ohdev, 1, 2.943883e-1},
                        {K::Ohdev, 10, 9.581083e-2}, {K::Ohdev, 100, 3.237638e-2},
                        {K::Mtot, 1, 2.418528e-1},  {K::Mtot, 10, 6.499161e-2},
                        {K::Mtot, 100, 2.287774e-2}, {K::Ttot, 1, 1.396338e-1},
                        {K::Ttot, 10, 3.752293e-1},  {K::Ttot, 100, 1.320847},
                        {K::Htot, 1, 2.943883e-1},  {K::Htot, 10, 9.614787e-2},
                        {K::Htot, 100, 3.058103e-2},
                    },
                    AllKindsWhiteFm());
}

/// The phase x_0 ... x_n of frequency values.
std::vector<double> Phase(const std::vector<double>& y) {
    std::vector<double> x(y.size() + 1, 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) {
        x[i + 1] = x[i] + y[i];
    }
    return x;
}

TEST(StabilityFamily, Theo1ByLaggedProductsMatchesTheTermByTermSum) {
    // Every noise type (random walk FM makes the phase largest against its differences) and
    // stretch lengths that put the edge blocks' halvings at odd and even sizes.
    std::mt19937_64 random(7);
    for (int alpha : {2, 0, -1, -2}) {
        for (std::size_t n : {300, 1001, 4096}) {
            const std::vector<double> x = Phase(Noise(alpha, n, random));
            StabilityFamily::Theo1Phase fast(x);
            StabilityFamily::TotalPhase totals(x);
            for (std::size_t m : {2, 10, 16, 18, 32, 64, 66, 130, 256, 298, 600, 1000, 2048, 4094}) {
                if (m >= x.size()) {
                    continue;
                }
                SCOPED_TRACE("alpha " + std::to_string(alpha) + ", n " + std::to_string(n) +
                             ", m " + std::to_string(m));
                const StabilityFamily::Sums direct = StabilityFamily::Theo1Direct(x, m);
                const StabilityFamily::Sums s = fast.At(m);
                EXPECT_EQ(s.terms, direct.terms);
                EXPECT_NEAR(s.sum, direct.sum, 1e-9 * direct.sum);
                // The same from the totals' shared phase and products.
                EXPECT_EQ(totals.Theo1().At(m).sum, s.sum);
            }
            EXPECT_EQ(fast.At(65).terms, 0u) << "odd m";
        }
    }
}

TEST(StabilityFamily, Theo1KeepsItsDigitsOnALongRandomWalk) {
    // Random-walk FM over 10^5 values: the phase some 10^12 times its steps, where the
    // expanded squares alone lose most digits (2e-2 at m = 64 over 10^6 values); the terms are
    // then taken in pieces, each less its own line.
    std::mt19937_64 random(43);
    const std::vector<double> x = Phase(Noise(-2, 100000, random));
    StabilityFamily::Theo1Phase fast(x);
    for (std::size_t m : {64, 130, 2048}) {
        SCOPED_TRACE(m);
        const StabilityFamily::Sums direct = StabilityFamily::Theo1Direct(x, m);
        const StabilityFamily::Sums s = fast.At(m);
        EXPECT_EQ(s.terms, direct.terms);
        EXPECT_NEAR(s.sum, direct.sum, 1e-9 * direct.sum);
    }
}

/// Relative agreement of the totals by lagged products with the stretch-by-stretch sums.
constexpr double kTotalsTolerance = 1e-9;

TEST(StabilityFamily, TotalsByLaggedProductsMatchTheStretchByStretchSums) {
    // Every noise type (random walk FM: the phase largest against its differences), odd and
    // even m, and stretches from just 3m values (first and last blocks overlapping) to many.
    std::mt19937_64 random(11);
    for (int alpha : {2, 1, 0, -1, -2}) {
        for (std::size_t n : {300, 1001, 4096}) {
            const std::vector<double> x = Phase(Noise(alpha, n, random));
            StabilityFamily::TotalPhase fast(x);
            for (std::size_t m : {1, 2, 7, 16, 17, 32, 33, 64, 99, 100, 333, 334, 1000, 1365}) {
                SCOPED_TRACE("alpha " + std::to_string(alpha) + ", n " + std::to_string(n) +
                             ", m " + std::to_string(m));
                const StabilityFamily::Sums mtot = StabilityFamily::ModifiedTotal(x, m);
                const StabilityFamily::Sums htot = StabilityFamily::HadamardTotal(x, m);
                const StabilityFamily::Sums fastMtot = fast.Modified(m);
                const StabilityFamily::Sums fastHtot = fast.Hadamard(m);
                EXPECT_EQ(fastMtot.terms, mtot.terms);
                EXPECT_EQ(fastHtot.terms, htot.terms);
                EXPECT_NEAR(fastMtot.sum, mtot.sum, kTotalsTolerance * mtot.sum);
                EXPECT_NEAR(fastHtot.sum, htot.sum, kTotalsTolerance * htot.sum);
            }
        }
    }
}

TEST(StabilityFamily, TotalsMadeForALongestTauAndTheirSiblingsKeepTheirSums) {
    // Made for m up to 64, the autocorrelations reach the lags of those taus only: within them
    // the sums by lagged products, beyond them stretch by stretch; a sibling (another thread's)
    // shares the products and gives the same sums.
    std::mt19937_64 random(23);
    for (int alpha : {2, -2}) {
        const std::vector<double> x = Phase(Noise(alpha, 1001, random));
        StabilityFamily::TotalPhase limited(x, 64);
        const std::unique_ptr<StabilityFamily::TotalPhase> sibling = limited.Sibling();
        for (std::size_t m : {2, 33, 64, 66, 200, 330}) {
            SCOPED_TRACE("alpha " + std::to_string(alpha) + ", m " + std::to_string(m));
            const StabilityFamily::Sums mtot = StabilityFamily::ModifiedTotal(x, m);
            const StabilityFamily::Sums htot = StabilityFamily::HadamardTotal(x, m);
            const StabilityFamily::Sums theo1 = StabilityFamily::Theo1Direct(x, m);
            EXPECT_NEAR(limited.Modified(m).sum, mtot.sum, kTotalsTolerance * mtot.sum);
            EXPECT_NEAR(sibling->Hadamard(m).sum, htot.sum, kTotalsTolerance * htot.sum);
            EXPECT_NEAR(sibling->Theo1().At(m).sum, theo1.sum, 1e-9 * theo1.sum);
            EXPECT_EQ(sibling->Modified(m).sum, limited.Modified(m).sum);
        }
    }
}

TEST(StabilityFamily, ThreadsDoNotChangeTheResults) {
    // Every estimator at every octave of three stretches, by one thread and by several: the
    // same figures to the last bit, whichever thread took which task.
    std::mt19937_64 random(29);
    FrequencySeries series = Series(Noise(-2, 6000, random));
    series.valid.assign(series.values.size(), 1);
    series.valid[1500] = 0;
    series.valid[4100] = 0;
    const StabilityAnalyzer analyzer(series);
    StabilityAnalyzer::Options options;
    options.kinds.set();
    options.threads = 1;
    const std::vector<std::size_t> factors = StabilityAnalyzer::Octaves(2000);
    const std::vector<StabilityPoint> alone = analyzer.Analyze(factors, options);
    for (unsigned threads : {2u, 3u, 8u}) {
        options.threads = threads;
        const std::vector<StabilityPoint> shared = analyzer.Analyze(factors, options);
        for (std::size_t i = 0; i < factors.size(); ++i) {
            for (const StabilityKindInfo& info : StabilityKindTable()) {
                const StabilityDeviation& a = alone[i].*info.member;
                const StabilityDeviation& b = shared[i].*info.member;
                const bool same = a.terms == b.terms && a.edf == b.edf &&
                                  (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
                EXPECT_TRUE(same) << info.key << " at m = " << factors[i] << ", " << threads
                                  << " threads: " << a.value << " against " << b.value;
            }
            EXPECT_EQ(alone[i].alpha, shared[i].alpha);
        }
    }
    EXPECT_TRUE(alone.back().theo1.Ok());
    EXPECT_TRUE(alone[5].mtot.Ok() && alone[5].htot.Ok() && alone[5].theo1.Ok());
}

TEST(StabilityFamily, HadamardAndTimeErrorsMatchTheirDefinitions) {
    // Hadamard: second differences of m-averages of the frequency; MTIE: the widest range of
    // the phase over m + 1 points by a plain scan; TIE rms over every start.
    std::mt19937_64 random(19);
    const std::vector<double> y = Noise(-1, 700, random);
    const std::vector<double> x = Phase(y);
    StabilityFamily::TimeIntervalErrorRanges ranges(x);
    for (std::size_t m : {1, 2, 3, 7, 50, 117, 234, 175, 350, 700, 699, 700}) {
        SCOPED_TRACE(m);
        const auto average = [&](std::size_t start) {
            long double s = 0;
            for (std::size_t i = start; i < start + m; ++i) {
                s += y[i];
            }
            return s / m;
        };
        long double hadamard = 0, overlapping = 0;
        std::size_t hadamardTerms = 0, overlappingTerms = 0;
        for (std::size_t i = 0; i + 3 * m <= y.size(); ++i) {
            const long double h = average(i + 2 * m) - 2 * average(i + m) + average(i);
            overlapping += h * h / 6;
            ++overlappingTerms;
            if (i % m == 0) {
                hadamard += h * h / 6;
                ++hadamardTerms;
            }
        }
        const StabilityFamily::Sums h = StabilityFamily::Hadamard(x, m);
        const StabilityFamily::Sums o = StabilityFamily::OverlappingHadamard(x, m);
        EXPECT_EQ(h.terms, hadamardTerms);
        EXPECT_EQ(o.terms, overlappingTerms);
        EXPECT_NEAR(h.sum, static_cast<double>(hadamard), 1e-9 * static_cast<double>(hadamard));
        EXPECT_NEAR(o.sum, static_cast<double>(overlapping),
                    1e-9 * static_cast<double>(overlapping));

        double widest = 0, squares = 0;
        std::size_t windows = 0;
        for (std::size_t i = 0; i + m < x.size(); ++i) {
            const auto [low, high] = std::minmax_element(x.begin() + static_cast<long>(i),
                                                         x.begin() + static_cast<long>(i + m + 1));
            widest = std::max(widest, *high - *low);
            squares += (x[i + m] - x[i]) * (x[i + m] - x[i]);
            ++windows;
        }
        std::size_t counted = 0;
        EXPECT_EQ(StabilityFamily::MaximumTimeIntervalError(x, m, &counted), widest);
        EXPECT_EQ(counted, windows);
        // Kept over the taus: from the extremes at m / 2 where the last tau was that (m = 2,
        // 234, 350, 700 follow 1, 117, 175, 350), by the queues otherwise.
        std::size_t kept = 0;
        EXPECT_EQ(ranges.At(m, &kept), widest);
        EXPECT_EQ(kept, windows);
        const StabilityFamily::Sums tie = StabilityFamily::TimeIntervalErrorSquares(x, m);
        EXPECT_EQ(tie.terms, windows);
        EXPECT_NEAR(tie.sum, squares, 1e-12 * squares);
    }
}

TEST(StabilityFamily, PoolsTheStretchesAndScalesToSeconds) {
    // Two stretches split by a gap: each estimator pools the terms of both; MTIE is the widest
    // of the two, TIE rms and MTIE are in the values' unit times seconds.
    std::mt19937_64 random(2);
    std::vector<double> a = Noise(0, 400, random), b = Noise(0, 300, random);
    FrequencySeries series = Series(a, 0.5);
    series.values.push_back(std::nan(""));
    series.values.insert(series.values.end(), b.begin(), b.end());
    StabilityKinds all;
    all.set();
    const StabilityPoint p = StabilityAnalyzer(series).Deviations(4, all);
    const auto centred = [](std::vector<double> v) {
        double mean = 0;
        for (double e : v) {
            mean += e;
        }
        mean /= static_cast<double>(v.size());
        for (double& e : v) {
            e -= mean;
        }
        return Phase(v);
    };
    const std::vector<double> xa = centred(a), xb = centred(b);
    const StabilityFamily::Sums ha = StabilityFamily::OverlappingHadamard(xa, 4),
                                hb = StabilityFamily::OverlappingHadamard(xb, 4);
    EXPECT_EQ(p.ohdev.terms, ha.terms + hb.terms);
    EXPECT_NEAR(p.ohdev.value, std::sqrt((ha.sum + hb.sum) / (ha.terms + hb.terms)), 1e-12);
    std::size_t wa = 0, wb = 0;
    const double widest = std::max(StabilityFamily::MaximumTimeIntervalError(xa, 4, &wa),
                                   StabilityFamily::MaximumTimeIntervalError(xb, 4, &wb));
    EXPECT_NEAR(p.mtie.value, 0.5 * widest, 1e-12);
    EXPECT_EQ(p.mtie.terms, wa + wb);
    EXPECT_EQ(p.theo1.terms, (401 - 4) + (301 - 4));
    EXPECT_DOUBLE_EQ(p.theo1Tau, 0.75 * 4 * 0.5);
    EXPECT_DOUBLE_EQ(p.ttot.value, p.tau / std::sqrt(3.0) * p.mtot.value);
    // Only what was asked for.
    const StabilityPoint few = StabilityAnalyzer(series).Deviations(4);
    EXPECT_TRUE(few.oadev.Ok());
    EXPECT_FALSE(few.hdev.Ok());
    EXPECT_FALSE(few.theo1.Ok());
    EXPECT_FALSE(few.mtie.Ok());
}

TEST(StabilityFamily, WhiteFrequencyNoiseGivesTheAllanVarianceInEveryEstimator) {
    // White FM of variance 1: AVAR = HVAR = 1/m; Theo1 at 0.75 m is the Allan variance there,
    // 1/(0.75 m); the bias-corrected totals are unbiased (to five standard errors). Not MTOT at
    // the shortest taus: the published factor (0.73 for white FM) is the one of long averages;
    // at m = 1 the uncorrected MTOT variance is exactly half the modified one for any data (a
    // 3-point stretch less its line, mirrored), so the corrected MTOT is 0.83 MDEV there, and at
    // m = 2 some 6 % high, as the reference tables have it.
    std::mt19937_64 random(41);
    const std::vector<double> y = Noise(0, 20000, random);
    StabilityAnalyzer::Options options;
    options.kinds.set();
    options.alpha = StabilityEdf::kWhiteFm;
    const StabilityAnalyzer analyzer(Series(y));
    for (const StabilityPoint& p : analyzer.Analyze({2, 8, 32}, options)) {
        SCOPED_TRACE(p.m);
        const double m = static_cast<double>(p.m);
        const auto within = [](const StabilityDeviation& d, double expected) {
            EXPECT_NEAR(d.value, expected, 5 * expected * std::sqrt(1 / (2 * d.edf)))
                << "edf " << d.edf;
        };
        within(p.hdev, 1 / std::sqrt(m));
        within(p.ohdev, 1 / std::sqrt(m));
        within(p.htot, 1 / std::sqrt(m));
        within(p.theo1, 1 / std::sqrt(0.75 * m));
        if (p.m >= 8) {
            within(p.mtot, std::sqrt((m * m + 1) / (2 * m * m * m)));
        }
    }
}

} // namespace

namespace {

TEST(StabilityFamily, NoiseIdentificationHowFarItHolds) {
    // Kasdin-Walter power-law noise (StabilityTestData::Noise: white noise through the
    // fractional filter for the flicker types, differenced or summed for the others), ten
    // seeds per type. The lag-1 method on 16384 values: the white and random-walk types are
    // found in every run at every m up to 256 (64 averages); the flicker types in every run at
    // m = 1 and 4, in about half at m = 16 and 64 (their delta lies near the bound of its class
    // at long averages: the method's limit, not chance).
    const std::size_t factors[] = {1, 4, 16, 64, 256};
    struct Expected {
        int alpha;
        int least[5]; ///< runs of ten found right at each m, at least
    };
    const Expected lagOne[] = {
        {2, {10, 10, 10, 6, 5}}, {1, {10, 10, 3, 2, 2}}, {0, {10, 10, 10, 10, 10}},
        {-1, {10, 10, 6, 4, 1}}, {-2, {10, 10, 10, 10, 10}},
    };
    for (const Expected& e : lagOne) {
        int right[5] = {0, 0, 0, 0, 0};
        for (unsigned seed = 0; seed < 10; ++seed) {
            std::mt19937_64 random(100 + seed);
            const StabilityAnalyzer analyzer(Series(Noise(e.alpha, 1 << 14, random)));
            for (std::size_t k = 0; k < 5; ++k) {
                right[k] += analyzer.IdentifyNoise(factors[k]) == e.alpha ? 1 : 0;
            }
        }
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_GE(right[k], e.least[k]) << "alpha " << e.alpha << ", m " << factors[k];
        }
    }
    // Where only 25 averages remain, B1 and R(n): a verdict in about half the runs (none where
    // B1 lies between two power laws), seldom a wrong one beyond m = 1 (at m = 1 flicker PM
    // cannot be told from white PM by R(n) and its B1 is that of white FM).
    for (int alpha : {2, 1, 0, -1, -2}) {
        for (std::size_t m : {4, 16, 64}) {
            int right = 0, wrong = 0;
            for (unsigned seed = 0; seed < 10; ++seed) {
                std::mt19937_64 random(200 + seed);
                const StabilityAnalyzer analyzer(Series(Noise(alpha, 25 * m, random)));
                EXPECT_FALSE(analyzer.IdentifyNoise(m)) << "too few for the lag-1 method";
                const std::optional<int> found = analyzer.IdentifyNoiseByRatios(m);
                right += found == alpha ? 1 : 0;
                wrong += found && found != alpha ? 1 : 0;
            }
            SCOPED_TRACE("alpha " + std::to_string(alpha) + ", m " + std::to_string(m));
            EXPECT_GE(right, 1);
            EXPECT_LE(wrong, 2);
        }
    }
}

} // namespace

#include "StabilityDrift.h"

namespace {

TEST(StabilityDrift, RemovesAKnownDriftAndLeavesTheNoiseAlone) {
    // White FM of 0.01 on a drift of 3e-4 per second, in two stretches at their own levels:
    // both removals find the drift to a few standard errors, and afterwards the deviations
    // are those of the noise alone (to 2 %), where with the drift left in they are far above.
    std::mt19937_64 random(9);
    const double tau0 = 0.5, drift = 3e-4;
    const std::vector<double> noise = Noise(0, 20000, random);
    FrequencySeries series = Series({}, tau0);
    FrequencySeries clean = Series({}, tau0);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        const double level = i < 12000 ? 100.0 : 103.0;
        const bool gap = i == 12000;
        series.values.push_back(gap ? std::nan("") : level + drift * tau0 * i + 0.01 * noise[i]);
        clean.values.push_back(gap ? std::nan("") : level + 0.01 * noise[i]);
    }
    const std::vector<std::size_t> factors = {1, 16, 256, 2048};
    StabilityAnalyzer::Options options;
    options.alpha = StabilityEdf::kWhiteFm;
    const std::vector<StabilityPoint> truth = StabilityAnalyzer(clean).Analyze(factors, options);
    const std::vector<StabilityPoint> raw = StabilityAnalyzer(series).Analyze(factors, options);
    EXPECT_GT(raw.back().adev.value, 3 * truth.back().adev.value) << "the drift shows";
    for (StabilityDrift::Removal removal :
         {StabilityDrift::Removal::Linear, StabilityDrift::Removal::Quadratic}) {
        SCOPED_TRACE(static_cast<int>(removal));
        FrequencySeries removed = series;
        const std::optional<double> found = StabilityDrift::Remove(removed, removal);
        ASSERT_TRUE(found);
        EXPECT_NEAR(*found, drift, 0.02 * drift);
        const std::vector<StabilityPoint> after =
            StabilityAnalyzer(removed).Analyze(factors, options);
        for (std::size_t k = 0; k < factors.size(); ++k) {
            EXPECT_NEAR(after[k].oadev.value, truth[k].oadev.value, 0.02 * truth[k].oadev.value)
                << "m " << factors[k];
        }
    }
    FrequencySeries unchanged = series;
    EXPECT_EQ(StabilityDrift::Remove(unchanged, StabilityDrift::Removal::None), 0.0);
    EXPECT_EQ(unchanged.values[5], series.values[5]);
    FrequencySeries two = Series({1.0, 2.0}, 1.0);
    EXPECT_FALSE(StabilityDrift::Remove(two, StabilityDrift::Removal::Quadratic));
}

TEST(StabilityDrift, FrequencyFromPhaseKeepsItsGaps) {
    FrequencySeries phase = Series({0.0, 1e-9, 3e-9, 6e-9, 10e-9}, 2.0);
    phase.valid = {1, 1, 0, 1, 1};
    const std::optional<FrequencySeries> y = StabilityDrift::FrequencyFromPhase(phase);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->values.size(), 4u);
    EXPECT_DOUBLE_EQ(y->values[0], 0.5e-9);
    EXPECT_EQ(y->valid, (std::vector<std::uint8_t>{1, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(y->values[3], 2e-9);
    EXPECT_FALSE(StabilityDrift::FrequencyFromPhase(Series({1.0})));
    // MTIE of phase data is the widest range of the phase itself (less its mean frequency).
    FrequencySeries steps = Series({0.0, 2.0, 0.0, 2.0, 0.0}, 1.0);
    StabilityKinds mtie;
    mtie.set(static_cast<std::size_t>(StabilityKind::Mtie));
    const StabilityPoint p = StabilityAnalyzer(*StabilityDrift::FrequencyFromPhase(steps))
                                 .Deviations(1, mtie);
    EXPECT_DOUBLE_EQ(p.mtie.value, 2.0);
}

} // namespace
