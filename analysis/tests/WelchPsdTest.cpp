// The spectral density by Welch's method: the level of white noise, a sine at its frequency
// with its power, and segments that never span a gap.
#include "WelchPsd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

namespace {

FrequencySeries Series(std::vector<double> values, double tau0) {
    FrequencySeries s;
    s.values = std::move(values);
    s.tau0 = tau0;
    return s;
}

std::vector<double> White(std::size_t n, double sigma, std::mt19937_64& random) {
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<double> v(n);
    for (double& x : v) {
        x = gauss(random);
    }
    return v;
}

double Mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
    return std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from),
                           v.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
           static_cast<double>(to - from);
}

TEST(WelchPsd, WhiteNoiseIsFlatAtTwoVarianceOverRate) {
    // 2^17 readings at 20 Hz, standard deviation 0.3 Hz, on a 150 kHz carrier (each segment is
    // taken about its mean): the one-sided density is 2 s^2 / fs = 0.009 Hz^2/Hz at every
    // frequency. With segments of 1024 values there are 255 of them: each bin scatters by about
    // 1/sqrt(255 * 0.95) (Hann, half overlap), the mean of 500 bins by far less.
    std::mt19937_64 random(41);
    const double rate = 20.0;
    const double sigma = 0.3;
    std::vector<double> values = White(1 << 17, sigma, random);
    for (double& v : values) {
        v += 150000.0;
    }
    WelchOptions options;
    options.segmentLength = 1024;
    const PowerSpectrum psd = WelchPsd(Series(values, 1 / rate), options);
    ASSERT_TRUE(psd.Ok());
    EXPECT_EQ(psd.segments, 255u);
    ASSERT_EQ(psd.density.size(), 513u);
    EXPECT_DOUBLE_EQ(psd.resolution, rate / 1024);
    EXPECT_DOUBLE_EQ(psd.frequencies.back(), rate / 2);
    const double level = 2 * sigma * sigma / rate;
    EXPECT_NEAR(Mean(psd.density, 1, 512), level, 0.02 * level);
    // Flat: each quarter of the band at the same level.
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        const std::size_t from = 1 + quarter * 128;
        EXPECT_NEAR(Mean(psd.density, from, from + 127), level, 0.04 * level) << quarter;
    }
    for (std::size_t k = 1; k < 512; ++k) {
        EXPECT_NEAR(psd.density[k], level, 0.4 * level) << "bin " << k;
    }
    // The amplitude density in Hz/sqrt(Hz).
    const std::vector<double> amplitude = psd.AmplitudeDensity();
    EXPECT_DOUBLE_EQ(amplitude[100], std::sqrt(psd.density[100]));
}

TEST(WelchPsd, ASineShowsAtItsFrequencyWithItsPower) {
    // A sine of amplitude A over weak white noise: the peak sits at its frequency and the
    // density summed over the line (times the resolution) gives its power A^2 / 2, on a bin
    // and between two bins.
    std::mt19937_64 random(43);
    const double rate = 10.0;
    const std::size_t length = 512;
    const double amplitude = 0.05;
    for (double bin : {37.0, 80.5}) {
        SCOPED_TRACE(bin);
        const double frequency = bin * rate / length;
        std::vector<double> values = White(1 << 15, 1e-4, random);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] += amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate + 0.3);
        }
        WelchOptions options;
        options.segmentLength = length;
        const PowerSpectrum psd = WelchPsd(Series(values, 1 / rate), options);
        ASSERT_TRUE(psd.Ok());
        const auto peak = static_cast<std::size_t>(
            std::max_element(psd.density.begin(), psd.density.end()) - psd.density.begin());
        EXPECT_NEAR(psd.frequencies[peak], frequency, psd.resolution / 2 + 1e-12);
        double power = 0;
        for (std::size_t k = peak - 4; k <= peak + 4; ++k) {
            power += psd.density[k] * psd.resolution;
        }
        EXPECT_NEAR(power, amplitude * amplitude / 2, 0.01 * amplitude * amplitude / 2);
    }
}

TEST(WelchPsd, SegmentsStayWithinStretches) {
    // Two stretches of 1000 values around an invalid reading of 1e9: segments of 256 values at
    // a hop of 128, six in each stretch, none across the gap; the density is the mean of the
    // two stretches' own densities, and the invalid reading leaves no trace.
    std::mt19937_64 random(47);
    const std::vector<double> a = White(1000, 1.0, random);
    const std::vector<double> b = White(1000, 2.0, random);
    FrequencySeries both;
    both.tau0 = 0.5;
    both.values = a;
    both.values.push_back(1e9);
    both.values.insert(both.values.end(), b.begin(), b.end());
    both.valid.assign(both.values.size(), 1);
    both.valid[1000] = 0;
    WelchOptions options;
    options.segmentLength = 256;
    const PowerSpectrum joint = WelchPsd(both, options);
    const PowerSpectrum first = WelchPsd(Series(a, 0.5), options);
    const PowerSpectrum second = WelchPsd(Series(b, 0.5), options);
    ASSERT_EQ(first.segments, 6u);
    ASSERT_EQ(joint.segments, 12u);
    for (std::size_t k = 0; k < joint.density.size(); ++k) {
        EXPECT_NEAR(joint.density[k], (first.density[k] + second.density[k]) / 2,
                    1e-12 * joint.density[k])
            << k;
    }
    // A stretch shorter than a segment adds nothing; no stretch long enough: no spectrum.
    FrequencySeries shortOnly = Series(White(200, 1.0, random), 1.0);
    EXPECT_FALSE(WelchPsd(shortOnly, options).Ok());
    EXPECT_FALSE(WelchPsd(Series({1.0}, 1.0)).Ok());
}

TEST(WelchPsd, ChoosesSegmentsForEightAverages) {
    // Automatic length: the largest power of two that still gives 8 segments (16 at least),
    // or the longest stretch rounded down to a power of two when even 16 gives fewer.
    struct Case {
        std::size_t values;
        std::size_t length;
    };
    const Case cases[] = {{100000, 16384}, {4608, 1024}, {4607, 512}, {40, 16}, {20, 16}, {9, 8}};
    for (const Case& c : cases) {
        const PowerSpectrum psd = WelchPsd(Series(std::vector<double>(c.values, 1.0), 1.0));
        EXPECT_EQ(psd.segmentLength, c.length) << c.values;
        EXPECT_TRUE(psd.Ok());
    }
}

} // namespace
