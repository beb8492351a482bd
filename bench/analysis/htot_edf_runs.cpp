// The Monte Carlo runs behind StabilityEdf::HadamardTotalEdf: for every noise type, stretches of
// 256, 512 and 1024 values and every octave m = 2 ... values / 4, the edf that the Hadamard total
// variance's estimates carry (2 mean^2 / variance over the runs) beside Greenhall's overlapping
// Hadamard edf of the same stretch, and their ratio. Not a benchmark: a table to derive and
// check the ratios from. Usage: htot_edf_runs [RUNS] (default 4000, some 30 s).
#include "StabilityAnalyzer.h"
#include "StabilityTestData.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 4000;
    if (runs < 2) {
        std::fprintf(stderr, "usage: htot_edf_runs [RUNS >= 2]\n");
        return 2;
    }
    std::mt19937_64 random(5);
    std::printf("alpha values m T/tau htot_edf_measured ohdev_edf ratio\n");
    for (int alpha : {2, 1, 0, -1, -2}) {
        for (std::size_t n : {256, 512, 1024}) {
            std::vector<std::size_t> factors;
            for (std::size_t m = 2; 4 * m <= n; m *= 2) {
                factors.push_back(m);
            }
            std::vector<double> sum(factors.size()), squares(factors.size()),
                overlappingEdf(factors.size());
            for (int run = 0; run < runs; ++run) {
                FrequencySeries series;
                series.values = StabilityTestData::Noise(alpha, n, random);
                StabilityAnalyzer::Options options;
                options.alpha = alpha;
                options.threads = 1;
                options.kinds.reset();
                options.kinds.set(static_cast<std::size_t>(StabilityKind::Htot));
                options.kinds.set(static_cast<std::size_t>(StabilityKind::Ohdev));
                const std::vector<StabilityPoint> points =
                    StabilityAnalyzer(series).Analyze(factors, options);
                for (std::size_t i = 0; i < factors.size(); ++i) {
                    const double variance = points[i].htot.value * points[i].htot.value;
                    sum[i] += variance;
                    squares[i] += variance * variance;
                    overlappingEdf[i] = points[i].ohdev.edf;
                }
            }
            for (std::size_t i = 0; i < factors.size(); ++i) {
                const double mean = sum[i] / runs;
                const double spread = (squares[i] - runs * mean * mean) / (runs - 1);
                const double measured = 2 * mean * mean / spread;
                std::printf("%d %zu %zu %.1f %.3f %.3f %.3f\n", alpha, n, factors[i],
                            static_cast<double>(n) / static_cast<double>(factors[i]), measured,
                            overlappingEdf[i], measured / overlappingEdf[i]);
            }
        }
    }
    return 0;
}
