// Cost of the resonance fit and of reading a sweep file.
#include "ResonanceFitter.h"
#include "SweepCsv.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kF0 = 123456.0;
constexpr double kQ = 300.0;
// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double kDegrees = 57.29577957855229;

struct Sweep {
    std::vector<double> f;
    std::vector<double> phase; // rad
};

/// A sweep over f0 +- 8 half widths in the board's convention, with even phase noise.
Sweep MakeSweep(int points, double noiseDegrees) {
    // The fixed seed gives the same noise on each run, so timings stay comparable.
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, noiseDegrees / kDegrees);
    // The half width is f0 / (2 Q) = 123456 / 600 = 205.76 Hz, so the sweep reaches 1646.08 Hz to
    // either side.
    const double span = 8 * kF0 / (2 * kQ);
    Sweep sweep;
    for (int i = 0; i < points; ++i) {
        // Both ends are included, from 121809.92 to 125102.08 Hz; points must be at least 2, or
        // the divisor is zero.
        const double f = kF0 - span + 2 * span * i / (points - 1);
        sweep.f.push_back(f);
        // Positive below f0, zero at f0, negative above; the second argument stays positive, so
        // the phase without noise keeps within +-90 degrees and never wraps.
        sweep.phase.push_back(std::atan2(kF0 * kF0 - f * f, f * kF0 / kQ) + gauss(random));
    }
    return sweep;
}

void Fit(benchmark::State& state, double noiseDegrees) {
    const Sweep sweep = MakeSweep(static_cast<int>(state.range(0)), noiseDegrees);
    const ResonanceFitter fitter;
    int iterations = 0;
    for (auto _ : state) {
        const ResonanceFit fit = fitter.Fit(sweep.f, sweep.phase);
        if (!fit.Ok()) {
            state.SkipWithError(fit.reason.c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
        iterations = fit.iterations;
        benchmark::DoNotOptimize(fit.f0);
    }
    state.counters["solver_iterations"] = iterations;
    // Items are sweep points, so the rate reads as points per second, not fits.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Noise of 0.1 degrees, about what the board's readout shows near the resonance.
void BM_Fit(benchmark::State& state) {
    Fit(state, 0.1);
}
BENCHMARK(BM_Fit)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_FitExact(benchmark::State& state) {
    Fit(state, 0.0);
}
BENCHMARK(BM_FitExact)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_ParseCsv(benchmark::State& state) {
    const Sweep sweep = MakeSweep(static_cast<int>(state.range(0)), 0.1);
    std::string text;
    for (std::size_t i = 0; i < sweep.f.size(); ++i) {
        char line[64];
        // The phase goes out in degrees, the frequency with nine significant digits, as in
        // 121809.92. Each number takes at most 16 characters, so 64 bytes hold the line.
        std::snprintf(line, sizeof line, "%.9g,%.9g\n", sweep.f[i], sweep.phase[i] * kDegrees);
        text += line;
    }
    for (auto _ : state) {
        const SweepCsv::ReadResult result = SweepCsv::Parse(text);
        benchmark::DoNotOptimize(result.table.frequencies.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseCsv)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
