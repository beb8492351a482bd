#include "StabilityTestData.h"

#include <cmath>

namespace StabilityTestData {

namespace {

std::vector<double> White(std::size_t n, std::mt19937_64& random) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) {
        x = gauss(random);
    }
    return v;
}

/// Flicker noise by Kasdin's method: white noise through the filter of the fractional sum of
/// order 1/2, h_0 = 1, h_k = h_{k-1} (k - 1/2) / k (spectrum 1/f), started at rest.
std::vector<double> Flicker(std::size_t n, std::mt19937_64& random) {
    const std::vector<double> white = White(n, random);
    std::vector<double> h(n);
    h[0] = 1;
    for (std::size_t k = 1; k < n; ++k) {
        h[k] = h[k - 1] * (static_cast<double>(k) - 0.5) / static_cast<double>(k);
    }
    std::vector<double> flicker(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k <= i; ++k) {
            sum += h[k] * white[i - k];
        }
        flicker[i] = sum;
    }
    return flicker;
}

std::vector<double> Differences(const std::vector<double>& v) {
    std::vector<double> d(v.size() - 1);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        d[i] = v[i + 1] - v[i];
    }
    return d;
}

std::vector<double> RunningSum(const std::vector<double>& v) {
    std::vector<double> s(v.size());
    double sum = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        sum += v[i];
        s[i] = sum;
    }
    return s;
}

} // namespace

std::vector<double> Noise(int alpha, std::size_t n, std::mt19937_64& random) {
    switch (alpha) {
    case 2:
        return Differences(White(n + 1, random));
    case 1:
        return Differences(Flicker(n + 1, random));
    case 0:
        return White(n, random);
    case -1:
        return Flicker(n, random);
    default:
        return RunningSum(White(n, random));
    }
}

Terms AllanByDefinition(const std::vector<double>& y, std::size_t m) {
    Terms t;
    const std::size_t blocks = y.size() / m;
    std::vector<long double> average(blocks, 0.0L);
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t i = 0; i < m; ++i) {
            average[k] += y[k * m + i];
        }
        average[k] /= m;
    }
    for (std::size_t k = 0; k + 1 < blocks; ++k) {
        const long double d = average[k + 1] - average[k];
        t.sum += d * d / 2;
        ++t.count;
    }
    return t;
}

Terms OverlappingByDefinition(const std::vector<double>& y, std::size_t m) {
    // sigma^2 = 1 / (2 m^2 (N - 2m + 1)) sum_j [sum_{i=j}^{j+m-1} (y_{i+m} - y_i)]^2
    Terms t;
    for (std::size_t j = 0; j + 2 * m <= y.size(); ++j) {
        long double inner = 0;
        for (std::size_t i = j; i < j + m; ++i) {
            inner += static_cast<long double>(y[i + m]) - y[i];
        }
        t.sum += inner * inner / (2.0L * m * m);
        ++t.count;
    }
    return t;
}

Terms ModifiedByDefinition(const std::vector<double>& y, std::size_t m) {
    // Mod sigma^2 = 1 / (2 m^4 (N - 3m + 2)) sum_j {sum_{i=j}^{j+m-1} [sum_{k=i}^{i+m-1}
    // (y_{k+m} - y_k)]}^2
    Terms t;
    for (std::size_t j = 0; j + 3 * m <= y.size() + 1; ++j) {
        long double outer = 0;
        for (std::size_t i = j; i < j + m; ++i) {
            for (std::size_t k = i; k < i + m; ++k) {
                outer += static_cast<long double>(y[k + m]) - y[k];
            }
        }
        const long double m4 = static_cast<long double>(m) * m * m * m;
        t.sum += outer * outer / (2 * m4);
        ++t.count;
    }
    return t;
}

Terms TotalByDefinition(const std::vector<double>& y, std::size_t m) {
    // The phase x_1 ... x_N (N = values + 1) extended by reflection to x*_{3-N} ... x*_{2N-2}
    // with x*_{1-j} = 2 x_1 - x_{1+j} and x*_{N+j} = 2 x_N - x_{N-j}, j = 1 ... N - 2; then
    // Tot var = 1 / (2 m^2 (N - 2)) sum_{i=2}^{N-1} (x*_{i-m} - 2 x*_i + x*_{i+m})^2 (in units
    // of tau0). Indices here start at 0 and the extended phase is built whole.
    Terms t;
    const std::size_t count = y.size() + 1;
    if (count < 3 || m > count - 1) {
        return t;
    }
    // The phase of the values less the first one: a constant frequency is a straight phase,
    // which the reflection continues, so it changes no term.
    std::vector<long double> x(count, 0.0L);
    for (std::size_t i = 1; i < count; ++i) {
        x[i] = x[i - 1] + (static_cast<long double>(y[i - 1]) - y[0]);
    }
    const std::size_t pad = count - 2;
    std::vector<long double> extended(3 * count - 4);
    for (std::size_t i = 0; i < count; ++i) {
        extended[pad + i] = x[i];
    }
    for (std::size_t j = 1; j <= pad; ++j) {
        extended[pad - j] = 2 * x[0] - x[j];
        extended[pad + count - 1 + j] = 2 * x[count - 1] - x[count - 1 - j];
    }
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const long double d = extended[pad + i - m] - 2 * extended[pad + i] + extended[pad + i + m];
        t.sum += d * d / (2.0L * m * m);
        ++t.count;
    }
    return t;
}

std::vector<std::vector<double>> StretchValues(const FrequencySeries& series) {
    std::vector<std::vector<double>> runs;
    for (const Stretch& s : Stretches(series)) {
        runs.emplace_back(series.values.begin() + static_cast<std::ptrdiff_t>(s.begin),
                          series.values.begin() + static_cast<std::ptrdiff_t>(s.end));
    }
    return runs;
}

} // namespace StabilityTestData
