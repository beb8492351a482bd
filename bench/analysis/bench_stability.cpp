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

/// One estimator (with the five, which every analysis computes in one pass) at every octave
/// of 10^6 readings with noise identification, bias corrections and intervals: the time per
/// tau as a counter.
void BM_StabilityEstimator(benchmark::State& state) {
    const StabilityKindInfo& info = StabilityKindTable()[static_cast<std::size_t>(state.range(0))];
    StabilityAnalyzer::Options options;
    options.kinds.set(static_cast<std::size_t>(info.kind));
    const std::vector<std::size_t>& factors = Octaves();
    for (auto _ : state) {
        const StabilityAnalyzer analyzer(Readings());
        const std::vector<StabilityPoint> points = analyzer.Analyze(factors, options);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetLabel(info.key);
    state.counters["taus"] = static_cast<double>(factors.size());
    state.counters["ms_per_tau"] = benchmark::Counter(
        static_cast<double>(factors.size()) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The analysis shares its taus out among threads: wall time is what a user waits for (the CPU
// time column counts this thread's alone).
BENCHMARK(BM_StabilityEstimator)
    ->DenseRange(0, static_cast<int>(kStabilityKindCount) - 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// Every estimator at once, as `korvanectl stability --kind` with all of them runs it; the
/// argument is the analysis's threads (0: one per processor, as the program runs it; 1: the
/// whole cost on one thread).
void BM_StabilityEveryEstimator(benchmark::State& state) {
    for (auto _ : state) {
        const StabilityAnalyzer analyzer(Readings());
        StabilityAnalyzer::Options options;
        options.kinds.set();
        options.threads = static_cast<unsigned>(state.range(0));
        const std::vector<StabilityPoint> points = analyzer.Analyze(Octaves(), options);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_StabilityEveryEstimator)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

/// Runs the NumPy script on the readings (written to a file) at every octave, with `mode`
/// before the file name when not empty: its best time of five in seconds and one row per
/// octave of `columns` numbers; nothing (and `output` holds why) when it fails.
struct NumpyRun {
    double seconds = 0;
    std::vector<std::vector<double>> rows;
    std::string output;
};
NumpyRun RunNumpy(const std::string& mode, std::size_t columns) {
    NumpyRun run;
    char path[] = "/tmp/korvane-stability-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        run.output = "no temporary file";
        return run;
    }
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Readings().values.data()),
                  static_cast<std::streamsize>(kReadings * sizeof(double)));
    }
    std::string command = "/usr/bin/python3 " KORVANE_STABILITY_NUMPY " ";
    command += (mode.empty() ? "" : mode + " ") + path;
    for (std::size_t m : Octaves()) {
        command += " " + std::to_string(m);
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            run.output += buffer;
        }
        if (pclose(pipe) == 0) {
            std::istringstream lines(run.output);
            lines >> run.seconds;
            run.rows.assign(Octaves().size(), std::vector<double>(columns));
            for (auto& row : run.rows) {
                for (double& v : row) {
                    lines >> v;
                }
            }
            if (!lines) {
                run.seconds = 0;
            }
        }
    }
    std::remove(path);
    return run;
}

/// Best of five runs of `analysis`.
template <typename F> double BestOfFive(F analysis, std::vector<StabilityPoint>& points) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        points = analysis();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

/// The same deviations in NumPy (Debian's /usr/bin/python3 with python3-numpy), on the same
/// readings written to a file: best of five runs each, their ratio, and the largest relative
/// difference between the two results.
void BM_StabilityNumpyRatio(benchmark::State& state) {
    NumpyRun numpy;
    for (auto _ : state) {
        numpy = RunNumpy("", 6);
    }
    if (!(numpy.seconds > 0)) {
        state.SkipWithError(("NumPy run failed: " + numpy.output.substr(0, 200)).c_str());
        return;
    }
    std::vector<StabilityPoint> points;
    const double best = BestOfFive([] { return AllDeviations(Readings()); }, points);
    // The largest relative difference of each deviation between the two.
    const char* names[] = {"diff_adev", "diff_oadev", "diff_mdev", "diff_tdev", "diff_totdev"};
    double difference[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StabilityPoint& p = points[i];
        const double ours[] = {p.adev.value, p.oadev.value, p.mdev.value,
                               p.tau / Readings().tau0 * p.mdev.value / std::sqrt(3.0),
                               p.totdev.value};
        for (int k = 0; k < 5; ++k) {
            difference[k] = std::max(difference[k], std::fabs(ours[k] / numpy.rows[i][k + 1] - 1));
        }
    }
    for (int k = 0; k < 5; ++k) {
        state.counters[names[k]] = difference[k];
    }
    state.counters["cpp_ms"] = best * 1e3;
    state.counters["numpy_ms"] = numpy.seconds * 1e3;
    state.counters["numpy_over_cpp"] = numpy.seconds / best;
}
BENCHMARK(BM_StabilityNumpyRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

/// HDEV, OHDEV and TIE rms, which NumPy computes with slices of the phase as well: the same
/// comparison, without intervals on either side (the C++ time holds the five of its pass).
void BM_StabilityFamilyNumpyRatio(benchmark::State& state) {
    NumpyRun numpy;
    for (auto _ : state) {
        numpy = RunNumpy("--family", 4);
    }
    if (!(numpy.seconds > 0)) {
        state.SkipWithError(("NumPy run failed: " + numpy.output.substr(0, 200)).c_str());
        return;
    }
    StabilityKinds kinds;
    for (StabilityKind k : {StabilityKind::Hdev, StabilityKind::Ohdev, StabilityKind::TieRms}) {
        kinds.set(static_cast<std::size_t>(k));
    }
    std::vector<StabilityPoint> points;
    const double best = BestOfFive(
        [&] {
            const StabilityAnalyzer analyzer(Readings());
            std::vector<StabilityPoint> all;
            for (std::size_t m : Octaves()) {
                all.push_back(analyzer.Deviations(m, kinds));
            }
            return all;
        },
        points);
    double difference[3] = {0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const StabilityPoint& p = points[i];
        const double ours[] = {p.hdev.value, p.ohdev.value, p.tierms.value / Readings().tau0};
        for (int k = 0; k < 3; ++k) {
            if (std::isfinite(numpy.rows[i][k + 1])) {
                difference[k] =
                    std::max(difference[k], std::fabs(ours[k] / numpy.rows[i][k + 1] - 1));
            }
        }
    }
    state.counters["diff_hdev"] = difference[0];
    state.counters["diff_ohdev"] = difference[1];
    state.counters["diff_tierms"] = difference[2];
    state.counters["cpp_ms"] = best * 1e3;
    state.counters["numpy_ms"] = numpy.seconds * 1e3;
    state.counters["numpy_over_cpp"] = numpy.seconds / best;
}
BENCHMARK(BM_StabilityFamilyNumpyRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

/// MTIE at every octave, which NumPy computes from the last octave's extremes as the C++ does:
/// NumPy's best of five against the C++ analysis with MTIE (which holds the five of its pass,
/// the noise identification and the intervals besides).
void BM_StabilityMtieNumpyRatio(benchmark::State& state) {
    NumpyRun numpy;
    for (auto _ : state) {
        numpy = RunNumpy("--mtie", 2);
    }
    if (!(numpy.seconds > 0)) {
        state.SkipWithError(("NumPy run failed: " + numpy.output.substr(0, 200)).c_str());
        return;
    }
    StabilityAnalyzer::Options options;
    options.kinds.set(static_cast<std::size_t>(StabilityKind::Mtie));
    std::vector<StabilityPoint> points;
    const double best = BestOfFive(
        [&] { return StabilityAnalyzer(Readings()).Analyze(Octaves(), options); }, points);
    double difference = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        difference = std::max(
            difference, std::fabs(points[i].mtie.value / Readings().tau0 / numpy.rows[i][1] - 1));
    }
    state.counters["diff_mtie"] = difference;
    state.counters["cpp_ms"] = best * 1e3;
    state.counters["numpy_ms"] = numpy.seconds * 1e3;
    state.counters["numpy_over_cpp"] = numpy.seconds / best;
}
BENCHMARK(BM_StabilityMtieNumpyRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
