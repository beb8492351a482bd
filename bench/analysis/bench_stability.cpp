// Cost of the stability analysis: every deviation at every octave of 10^6 readings, alone and
// with the noise identification and intervals, and against the same computation in NumPy.
#include "StabilityAnalyzer.h"
#include "WelchPsd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef KORVANE_STABILITY_NUMPY
#error "KORVANE_STABILITY_NUMPY names the NumPy script"
#endif

namespace {

constexpr std::size_t kReadings = 1'000'000;

/// Readings of a 150 kHz input at 100 Hz: white frequency noise of 10 mHz and a slow random
/// walk, as a long recording of the shift would show.
const FrequencySeries& Readings() {
    static const FrequencySeries series = [] {
        std::mt19937_64 random(1);
        std::normal_distribution<double> gauss(0.0, 1.0);
        FrequencySeries s;
        s.tau0 = 0.01;
        s.values.resize(kReadings);
        double walk = 0;
        for (double& v : s.values) {
            walk += 1e-5 * gauss(random);
            v = 150000.0 + walk + 0.01 * gauss(random);
        }
        return s;
    }();
    return series;
}

/// Made before the benchmarks run, so that no timing holds its making.
const FrequencySeries& g_readings = Readings();

const std::vector<std::size_t>& Octaves() {
    static const std::vector<std::size_t> octaves = StabilityAnalyzer::Octaves(kReadings);
    return octaves;
}

/// The analysis from the readings: the running sums, then every deviation at every octave.
std::vector<StabilityPoint> AllDeviations(const FrequencySeries& series) {
    const StabilityAnalyzer analyzer(series);
    std::vector<StabilityPoint> points;
    for (std::size_t m : Octaves()) {
        points.push_back(analyzer.Deviations(m));
    }
    return points;
}

void BM_StabilityAllOctaves(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<StabilityPoint> points = AllDeviations(Readings());
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["octaves"] = static_cast<double>(Octaves().size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kReadings));
}
BENCHMARK(BM_StabilityAllOctaves)->Unit(benchmark::kMillisecond);

void BM_StabilityAllOctavesWithIntervals(benchmark::State& state) {
    for (auto _ : state) {
        const StabilityAnalyzer analyzer(Readings());
        const std::vector<StabilityPoint> points = analyzer.Analyze(Octaves());
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kReadings));
}
BENCHMARK(BM_StabilityAllOctavesWithIntervals)->Unit(benchmark::kMillisecond);

void BM_WelchPsd(benchmark::State& state) {
    WelchOptions options;
    options.segmentLength = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const PowerSpectrum psd = WelchPsd(Readings(), options);
        benchmark::DoNotOptimize(psd.density.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kReadings));
}
BENCHMARK(BM_WelchPsd)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

/// The same deviations in NumPy (Debian's /usr/bin/python3 with python3-numpy), on the same
/// readings written to a file: best of five runs each, their ratio, and the largest relative
/// difference between the two results.
void BM_StabilityNumpyRatio(benchmark::State& state) {
    char path[] = "/tmp/korvane-stability-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Readings().values.data()),
                  static_cast<std::streamsize>(kReadings * sizeof(double)));
    }
    std::string command = "/usr/bin/python3 " KORVANE_STABILITY_NUMPY " ";
    command += path;
    for (std::size_t m : Octaves()) {
        command += " " + std::to_string(m);
    }
    command += " 2>&1";
    double numpySeconds = 0;
    std::vector<std::vector<double>> numpyRows;
    std::string output;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            break;
        }
        char buffer[4096];
        output.clear();
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (pclose(pipe) != 0) {
            break;
        }
        std::istringstream lines(output);
        lines >> numpySeconds;
        numpyRows.assign(Octaves().size(), std::vector<double>(6));
        for (auto& row : numpyRows) {
            for (double& v : row) {
                lines >> v;
            }
        }
        if (!lines) {
            numpySeconds = 0;
        }
    }
    std::remove(path);
    if (!(numpySeconds > 0)) {
        state.SkipWithError(("NumPy run failed: " + output.substr(0, 200)).c_str());
        return;
    }
    double best = 1e9;
    std::vector<StabilityPoint> points;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        points = AllDeviations(Readings());
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The largest relative difference of each deviation between the two.
    const char* names[] = {"diff_adev", "diff_oadev", "diff_mdev", "diff_tdev", "diff_totdev"};
    double difference[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StabilityPoint& p = points[i];
        const double ours[] = {p.adev.value, p.oadev.value, p.mdev.value,
                               p.tau / Readings().tau0 * p.mdev.value / std::sqrt(3.0),
                               p.totdev.value};
        for (int k = 0; k < 5; ++k) {
            difference[k] = std::max(difference[k], std::fabs(ours[k] / numpyRows[i][k + 1] - 1));
        }
    }
    for (int k = 0; k < 5; ++k) {
        state.counters[names[k]] = difference[k];
    }
    state.counters["cpp_ms"] = best * 1e3;
    state.counters["numpy_ms"] = numpySeconds * 1e3;
    state.counters["numpy_over_cpp"] = numpySeconds / best;
}
BENCHMARK(BM_StabilityNumpyRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
