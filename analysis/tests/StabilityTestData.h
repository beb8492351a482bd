#pragma once

// Synthetic frequency data for the stability tests: power-law noises with a fixed seed, and
// slow textbook forms of the estimators to check the fast ones against.
#include "FrequencySeries.h"

#include <cstddef>
#include <random>
#include <vector>

namespace StabilityTestData {

/// n values of the power-law frequency noise with exponent alpha (2 white PM ... -2 random walk
/// FM), variance of the underlying white noise 1. Flicker noises by Kasdin's fractional filter
/// (O(n^2): keep n to some ten thousand).
std::vector<double> Noise(int alpha, std::size_t n, std::mt19937_64& random);

/// One estimate over a stretch: the sum of its normalized squared terms and their number.
struct Terms {
    long double sum = 0;
    std::size_t count = 0;
};

// The definitions as written, O(N m) (modified: O(N m^2)), on the frequency values of one
// stretch; each term already divided by its normalization (2 m^2, 2 m^4, ...), so that the
// variance is sum / count.
Terms AllanByDefinition(const std::vector<double>& y, std::size_t m);
Terms OverlappingByDefinition(const std::vector<double>& y, std::size_t m);
Terms ModifiedByDefinition(const std::vector<double>& y, std::size_t m);
Terms TotalByDefinition(const std::vector<double>& y, std::size_t m);

/// The values of a series split at its invalid values.
std::vector<std::vector<double>> StretchValues(const FrequencySeries& series);

} // namespace StabilityTestData
