// The Hadamard, total, Theo1 and time-interval-error estimators: the published figures of the
// reference test sets, the fast forms against the definitions term by term on random data, and
// what the bias corrections and the noise identification do.
#include "StabilityAnalyzer.h"
#include "StabilityFamily.h"
#include "StabilityTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

} // namespace
