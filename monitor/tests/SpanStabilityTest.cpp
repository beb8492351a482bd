#include "SpanStability.h"

#include "CReadingStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

class SpanStabilityTest : public ::testing::Test {
protected:
    /// `count` readings every `tau0` s of white frequency noise of `sigma` Hz about 150 kHz.
    void AddWhiteNoise(std::size_t count, double tau0, double sigma, unsigned seed = 1) {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> noise(0.0, sigma);
        for (std::size_t i = 0; i < count; ++i) {
            m_t += tau0;
            Add(m_t, 150000.0 + noise(random), true);
        }
    }
    void Add(double t, double hz, bool locked) {
        StoredReading reading;
        reading.timeS = t;
        reading.inputFrqHz = hz;
        reading.shiftHz = hz - 150000.0;
        reading.state = std::uint8_t(ReadingState::Connected | ReadingState::FrequencyMeasured |
                                     (locked ? ReadingState::Locked : 0));
        m_store.Append(reading);
    }

    QTemporaryDir m_dir;
    CReadingStore m_store{m_dir.path().toStdString()};
    double m_t = 100.0;
};

TEST_F(SpanStabilityTest, WhiteFrequencyNoiseHasItsDeviationAndItsDensity) {
    AddWhiteNoise(40000, 0.01, 0.5);
    const SpanStability result = AnalyzeSpan(m_store, m_store.FirstTime(), m_store.LastTime());
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.readings, 40000u);
    EXPECT_EQ(result.values, 40000u);
    EXPECT_NEAR(result.tau0, 0.01, 1e-12);
    ASSERT_FALSE(result.points.empty());
    // the Allan deviation of white noise at tau0 is its standard deviation, falling as tau^-1/2
    EXPECT_NEAR(result.points[0].oadev.value, 0.5, 0.02);
    EXPECT_LT(result.points[0].oadev.low, 0.5);
    EXPECT_GT(result.points[0].oadev.high, 0.5);
    EXPECT_NEAR(result.points[6].oadev.value, 0.5 / 8.0, 0.01); // m = 64
    // its density is flat at sqrt(2 sigma^2 / fs) Hz/sqrt(Hz)
    ASSERT_TRUE(result.spectrum.Ok());
    std::vector<double> amplitude = result.spectrum.AmplitudeDensity();
    std::nth_element(amplitude.begin(), amplitude.begin() + amplitude.size() / 2, amplitude.end());
    EXPECT_NEAR(amplitude[amplitude.size() / 2], std::sqrt(2.0 * 0.25 / 100.0), 0.01);
}

TEST_F(SpanStabilityTest, PausesAndUnlockedReadingsAreGaps) {
    AddWhiteNoise(1000, 0.01, 0.5, 2);
    m_t += 1.0; // the poll stopped for a second: 100 readings missing
    AddWhiteNoise(1000, 0.01, 0.5, 3);
    for (int i = 0; i < 50; ++i) {
        m_t += 0.01;
        Add(m_t, 0.0, false); // unlocked: nonsense values that must not count
    }
    AddWhiteNoise(1000, 0.01, 0.5, 4);
    const SpanStability result = AnalyzeSpan(m_store, m_store.FirstTime(), m_store.LastTime());
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.readings, 3050u);
    EXPECT_EQ(result.values, 3050u + 100u);
    EXPECT_EQ(result.validValues, 3000u);
    EXPECT_NEAR(result.points[0].oadev.value, 0.5, 0.05);
}

TEST_F(SpanStabilityTest, LongSpansAreAveragedInBlocks) {
    AddWhiteNoise(5000, 0.01, 1.0, 5);
    const SpanStability result =
        AnalyzeSpan(m_store, m_store.FirstTime(), m_store.LastTime(), 1000);
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.averaged, 8u);
    EXPECT_EQ(result.values, 625u);
    EXPECT_NEAR(result.tau0, 0.08, 1e-12);
    // averages of 8 white values: their deviation is 1/sqrt(8)
    EXPECT_NEAR(result.points[0].oadev.value, 1.0 / std::sqrt(8.0), 0.05);
}

TEST_F(SpanStabilityTest, TooFewReadingsSayWhy) {
    AddWhiteNoise(10, 0.01, 1.0);
    SpanStability result = AnalyzeSpan(m_store, m_store.FirstTime(), m_store.LastTime());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem, "too few readings in the span");
    for (int i = 0; i < 40; ++i) {
        m_t += 0.01;
        Add(m_t, 1.0, false);
    }
    result = AnalyzeSpan(m_store, m_store.FirstTime(), m_store.LastTime());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem, "too few locked readings in the span");
}

} // namespace
