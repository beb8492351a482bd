// The fast stability estimators against the definitions computed term by term, against results
// known exactly for constructed data, and against what white frequency noise must give; gaps.
//
// NIST SP 1065's published figures of its two test sets, for these and the other estimators,
// are checked in StabilityFamilyTest.cpp.
#include "StabilityAnalyzer.h"
#include "StabilityTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace StabilityTestData;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The pooled deviation over the stretches from one of the definitions.
template <typename Definition>
std::pair<double, std::size_t> ByDefinition(const FrequencySeries& series, std::size_t m,
                                            Definition definition) {
    long double sum = 0;
    std::size_t count = 0;
    for (const std::vector<double>& run : StretchValues(series)) {
        const Terms t = definition(run, m);
        sum += t.sum;
        count += t.count;
    }
    return {count > 0 ? static_cast<double>(std::sqrt(sum / count)) : kNaN, count};
}

void ExpectMatchesDefinitions(const FrequencySeries& series, std::size_t m, double tolerance) {
    SCOPED_TRACE("m = " + std::to_string(m));
    const StabilityPoint p = StabilityAnalyzer(series).Deviations(m);
    struct Row {
        const char* name;
        const StabilityDeviation& fast;
        std::pair<double, std::size_t> slow;
    };
    const Row rows[] = {
        {"adev", p.adev, ByDefinition(series, m, AllanByDefinition)},
        {"oadev", p.oadev, ByDefinition(series, m, OverlappingByDefinition)},
        {"mdev", p.mdev, ByDefinition(series, m, ModifiedByDefinition)},
        {"totdev", p.totdev, ByDefinition(series, m, TotalByDefinition)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.fast.terms, row.slow.second);
        if (row.slow.second == 0) {
            EXPECT_TRUE(std::isnan(row.fast.value));
            continue;
        }
        EXPECT_NEAR(row.fast.value, row.slow.first, tolerance * row.slow.first);
    }
    EXPECT_EQ(p.tdev.terms, p.mdev.terms);
    if (p.mdev.Ok()) {
        EXPECT_DOUBLE_EQ(p.tdev.value, p.tau / std::sqrt(3.0) * p.mdev.value);
    }
}

FrequencySeries Series(std::vector<double> values, double tau0 = 1.0) {
    FrequencySeries s;
    s.values = std::move(values);
    s.tau0 = tau0;
    return s;
}

TEST(StabilityAnalyzer, MatchesTheDefinitionsOnRandomDataWithGaps) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> gauss(0.0, 0.02);
    FrequencySeries series;
    // Stretches of 300, 1, 40, 7 and 150 values, the gaps flagged or not finite, each stretch
    // at its own level (the loop relocks a little off).
    const std::size_t lengths[] = {300, 1, 40, 7, 150};
    double level = 12.0;
    for (std::size_t length : lengths) {
        for (std::size_t i = 0; i < length; ++i) {
            series.values.push_back(level + gauss(random));
            series.valid.push_back(1);
        }
        series.values.push_back(length % 2 == 0 ? 1e9 : kNaN);
        series.valid.push_back(length % 2 == 0 ? 0 : 1);
        level += 0.5;
    }
    for (std::size_t m :
         {1, 2, 3, 5, 8, 13, 14, 50, 51, 75, 76, 99, 100, 101, 150, 151, 299, 300, 301}) {
        ExpectMatchesDefinitions(series, m, 1e-10);
    }
}

TEST(StabilityAnalyzer, KeepsItsDigitsForACarrierWithDrift) {
    // 200 000 readings near 150 kHz drifting by 20 Hz, with 10 uHz of white noise: the running
    // sums of the phase reach 1e11 (in Hz times samples). Plain double running sums there put
    // the modified deviation at m = 1 off by 0.3 %; these estimators must agree with the
    // term-by-term definitions to 1e-7.
    std::mt19937_64 random(5);
    std::normal_distribution<double> gauss(0.0, 1e-5);
    std::vector<double> y(200000);
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = 150000.0 + 1e-4 * static_cast<double>(i) + gauss(random);
    }
    const FrequencySeries series = Series(y, 0.01);
    for (std::size_t m : {1, 2, 4}) {
        ExpectMatchesDefinitions(series, m, 1e-7);
    }
}

TEST(StabilityAnalyzer, GivesTheExactDeviationsOfConstructedData) {
    const double tau0 = 0.25;
    // A linear frequency drift D (units per second): every deviation of the Allan kind is
    // D tau / sqrt(2).
    {
        const double drift = 3.0; // per second
        std::vector<double> y(400);
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = 7.0 + drift * tau0 * static_cast<double>(i);
        }
        const StabilityAnalyzer analyzer(Series(y, tau0));
        for (std::size_t m : {1, 2, 7, 33, 100}) {
            SCOPED_TRACE(m);
            const StabilityPoint p = analyzer.Deviations(m);
            const double expected = drift * p.tau / std::sqrt(2.0);
            EXPECT_NEAR(p.tau, m * tau0, 1e-15);
            EXPECT_NEAR(p.adev.value, expected, 1e-9 * expected);
            EXPECT_NEAR(p.oadev.value, expected, 1e-9 * expected);
            EXPECT_NEAR(p.mdev.value, expected, 1e-9 * expected);
            EXPECT_NEAR(p.tdev.value, p.tau * expected / std::sqrt(3.0), 1e-9 * expected);
        }
    }
    // Values alternating +1, -1: at odd m the averages alternate +-1/m, so the Allan and the
    // overlapping deviation are sqrt(2)/m and the modified one (averaged once more) sqrt(2)/m^2;
    // at even m they are all 0. At m = 1 the total deviation is the overlapping one.
    {
        std::vector<double> y(240);
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = i % 2 == 0 ? 1.0 : -1.0;
        }
        const StabilityAnalyzer analyzer(Series(y));
        for (std::size_t m : {1, 2, 3, 4, 5, 9, 10, 21}) {
            SCOPED_TRACE(m);
            const StabilityPoint p = analyzer.Deviations(m);
            const double odd = m % 2 == 1 ? 1.0 : 0.0;
            EXPECT_NEAR(p.adev.value, odd * std::sqrt(2.0) / m, 1e-12);
            EXPECT_NEAR(p.oadev.value, odd * std::sqrt(2.0) / m, 1e-12);
            EXPECT_NEAR(p.mdev.value, odd * std::sqrt(2.0) / (m * m), 1e-12);
        }
        EXPECT_NEAR(analyzer.Deviations(1).totdev.value, std::sqrt(2.0), 1e-12);
    }
}

TEST(StabilityAnalyzer, GivesThePublishedResultsOfTheNineValueTestSet) {
    // The nine-value frequency test set of the frequency-stability literature ("NBS14") and
    // its published deviations at tau = 1 and 2 (tau0 = 1 s), seven digits.
    const StabilityAnalyzer analyzer(Series({892, 809, 823, 798, 671, 644, 883, 903, 677}));
    const StabilityPoint one = analyzer.Deviations(1);
    const StabilityPoint two = analyzer.Deviations(2);
    const struct {
        const char* name;
        double value;
        double published;
    } rows[] = {
        {"ADEV 1", one.adev.value, 91.22945},  {"ADEV 2", two.adev.value, 115.8082},
        {"OADEV 1", one.oadev.value, 91.22945}, {"OADEV 2", two.oadev.value, 85.95287},
        {"MDEV 1", one.mdev.value, 91.22945},  {"MDEV 2", two.mdev.value, 74.78849},
        {"TDEV 1", one.tdev.value, 52.67135},  {"TDEV 2", two.tdev.value, 86.35831},
        {"TOTDEV 1", one.totdev.value, 91.22945},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(row.value, row.published, 5e-7 * row.published) << row.name;
    }
}

TEST(StabilityAnalyzer, CountsTermsAsTheDefinitionsDo) {
    // N values: Allan floor(N/m) - 1, overlapping N - 2m + 1, modified N - 3m + 2, total N - 1
    // (for m up to N); none where an estimator has no term.
    const StabilityAnalyzer analyzer(Series(std::vector<double>(100, 1.0)));
    struct Case {
        std::size_t m, allan, overlapping, modified, total;
    };
    const Case cases[] = {
        {1, 99, 99, 99, 99}, {3, 32, 95, 93, 99}, {33, 2, 35, 3, 99}, {34, 1, 33, 0, 99},
        {50, 1, 1, 0, 99},   {51, 0, 0, 0, 99},   {100, 0, 0, 0, 99}, {101, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        const StabilityPoint p = analyzer.Deviations(c.m);
        EXPECT_EQ(p.adev.terms, c.allan);
        EXPECT_EQ(p.oadev.terms, c.overlapping);
        EXPECT_EQ(p.mdev.terms, c.modified);
        EXPECT_EQ(p.tdev.terms, c.modified);
        EXPECT_EQ(p.totdev.terms, c.total);
        EXPECT_EQ(p.adev.Ok(), c.allan > 0);
        EXPECT_EQ(std::isnan(p.oadev.value), c.overlapping == 0);
    }
}

TEST(StabilityAnalyzer, WhiteFrequencyNoiseHasItsKnownDeviations) {
    // White FM of variance s^2: the Allan variance is s^2 / m; the modified variance is
    // s^2 (m^2 + 1) / (2 m^3) (the weights of the doubly averaged difference are two triangles
    // whose squares add to m^3 + m), so MDEV / ADEV -> 1/sqrt(2); the total deviation tends to
    // the Allan deviation. Each is checked to five times its own relative standard error,
    // sqrt(1 / (2 edf)), with the edf the analyzer states.
    std::mt19937_64 random(23);
    const double s = 0.7;
    std::vector<double> y = Noise(0, 1 << 18, random);
    for (double& v : y) {
        v = 1000.0 + s * v;
    }
    const StabilityAnalyzer analyzer(Series(y));
    StabilityAnalyzer::Options options;
    options.alpha = 0;
    for (const StabilityPoint& p : analyzer.Analyze({1, 4, 16, 64, 256, 1024}, options)) {
        SCOPED_TRACE(p.m);
        const double m = static_cast<double>(p.m);
        const double allan = s / std::sqrt(m);
        const double modified = s * std::sqrt((m * m + 1) / (2 * m * m * m));
        const auto within = [](const StabilityDeviation& d, double expected) {
            const double error = 5 * expected * std::sqrt(1 / (2 * d.edf));
            EXPECT_NEAR(d.value, expected, error) << "edf " << d.edf;
        };
        within(p.adev, allan);
        within(p.oadev, allan);
        within(p.totdev, allan);
        within(p.mdev, modified);
        EXPECT_DOUBLE_EQ(p.tdev.value, p.tau * p.mdev.value / std::sqrt(3.0));
    }
}

TEST(StabilityAnalyzer, NoTermSpansAGap) {
    // Two stretches, each constant but at its own level: split at the gap every deviation is 0;
    // the same values read as one stretch step from one level to the other.
    std::vector<double> values(200, 5.0);
    values.resize(400, 9.0);
    FrequencySeries joined = Series(values);
    FrequencySeries split = joined;
    split.values.insert(split.values.begin() + 200, 1e12);
    split.valid.assign(split.values.size(), 1);
    split.valid[200] = 0;

    const StabilityAnalyzer whole(joined);
    const StabilityAnalyzer apart(split);
    EXPECT_EQ(apart.StretchCount(), 2u);
    EXPECT_EQ(apart.Count(), 400u);
    EXPECT_EQ(apart.LongestStretch(), 200u);
    for (std::size_t m : {1, 8, 50}) {
        SCOPED_TRACE(m);
        const StabilityPoint a = apart.Deviations(m);
        for (const StabilityDeviation* d : {&a.adev, &a.oadev, &a.mdev, &a.tdev, &a.totdev}) {
            EXPECT_TRUE(d->Ok());
            EXPECT_EQ(d->value, 0.0);
        }
        const StabilityPoint w = whole.Deviations(m);
        for (const StabilityDeviation* d : {&w.oadev, &w.mdev, &w.tdev, &w.totdev}) {
            EXPECT_GT(d->value, 0.0);
        }
        // Each stretch gives the terms of its own length.
        EXPECT_EQ(a.oadev.terms, 2 * (200 - 2 * m + 1));
    }
    // A value that is not finite is a gap too, flagged or not.
    FrequencySeries notFinite = split;
    notFinite.values[200] = std::numeric_limits<double>::infinity();
    notFinite.valid.clear();
    EXPECT_EQ(StabilityAnalyzer(notFinite).Deviations(1).oadev.value, 0.0);
}

TEST(StabilityAnalyzer, AnalyzeAddsIntervalsAroundTheSameValues) {
    std::mt19937_64 random(3);
    std::vector<double> y = Noise(0, 4096, random);
    const StabilityAnalyzer analyzer(Series(y, 0.1));
    const std::vector<std::size_t> factors = {64, 1, 1024, 8};
    const std::vector<StabilityPoint> points = analyzer.Analyze(factors);
    ASSERT_EQ(points.size(), factors.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StabilityPoint& p = points[i];
        SCOPED_TRACE(p.m);
        EXPECT_EQ(p.m, factors[i]) << "in the order asked for";
        const StabilityPoint plain = analyzer.Deviations(p.m);
        const std::pair<const StabilityDeviation*, const StabilityDeviation*> pairs[] = {
            {&p.adev, &plain.adev}, {&p.oadev, &plain.oadev},   {&p.mdev, &plain.mdev},
            {&p.tdev, &plain.tdev}, {&p.totdev, &plain.totdev},
        };
        for (const auto& [withInterval, without] : pairs) {
            EXPECT_EQ(withInterval->value, without->value);
            EXPECT_EQ(withInterval->terms, without->terms);
            EXPECT_EQ(without->edf, 0.0);
            EXPECT_TRUE(std::isnan(without->low));
            if (!withInterval->Ok()) {
                EXPECT_TRUE(std::isnan(withInterval->low));
                continue;
            }
            EXPECT_GT(withInterval->edf, 0.0);
            EXPECT_LT(withInterval->low, withInterval->value);
            EXPECT_GT(withInterval->high, withInterval->value);
        }
    }
    // 4096 values: the noise is measured up to m = 136 (30 averages) and taken from the
    // longest shorter tau beyond.
    EXPECT_TRUE(points[1].alphaMeasured);
    EXPECT_EQ(points[1].alpha, 0);
    EXPECT_TRUE(points[0].alphaMeasured);
    EXPECT_FALSE(points[2].alphaMeasured);
    EXPECT_EQ(points[2].alpha, points[0].alpha);
}

TEST(StabilityAnalyzer, SaysWhereItsSumsExceedTheRangeOfADouble) {
    // Values of +-1e200 square to 1e400: beyond a double, so no deviation can be formed and the
    // analysis must say so instead of giving values that are not numbers. +-1e150 still fits,
    // and so does a carrier of 1e200 whose values differ little (the phase is about the mean).
    struct Case {
        const char* name;
        double amplitude;
        double level;
        bool overflow;
    };
    const Case cases[] = {{"+-1e200", 1e200, 0, true},
                          {"+-1e150", 1e150, 0, false},
                          {"1e200 +- 1e140", 1e140, 1e200, false},
                          {"1e308 +- 1e307 (their sum overflows)", 1e307, 1e308, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(5);
        std::vector<double> values;
        for (int i = 0; i < 32; ++i) {
            values.push_back(c.level + (random() % 2 == 0 ? c.amplitude : -c.amplitude));
        }
        const std::vector<StabilityPoint> points =
            StabilityAnalyzer(Series(values)).Analyze({1, 2, 4});
        for (const StabilityPoint& p : points) {
            SCOPED_TRACE("m = " + std::to_string(p.m));
            EXPECT_EQ(p.Overflowed(), c.overflow);
            for (const StabilityDeviation* d : {&p.adev, &p.oadev, &p.mdev, &p.tdev, &p.totdev}) {
                EXPECT_GT(d->terms, 0u);
                EXPECT_EQ(d->overflow, c.overflow);
                EXPECT_EQ(d->Ok(), !c.overflow);
                EXPECT_EQ(std::isfinite(d->value), !c.overflow);
                if (d->overflow) {
                    EXPECT_TRUE(std::isnan(d->low) && std::isnan(d->high)) << "no interval";
                }
            }
        }
    }
}

TEST(StabilityAnalyzer, OctavesReachAQuarterOfTheLongestStretch) {
    using V = std::vector<std::size_t>;
    const std::pair<std::size_t, V> cases[] = {
        {0, {1}},
        {3, {1}},
        {7, {1}},
        {8, {1, 2}},
        {15, {1, 2}},
        {16, {1, 2, 4}},
        {1000, {1, 2, 4, 8, 16, 32, 64, 128}},
    };
    for (const auto& [longest, octaves] : cases) {
        EXPECT_EQ(StabilityAnalyzer::Octaves(longest), octaves) << longest;
    }
}

} // namespace
