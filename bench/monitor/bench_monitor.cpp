// The monitor window's costs with a whole day of readings at the fastest status rate (10 ms,
// 8.64 million readings):
// - a chart tick: ten new readings, the store's query of the span on screen, the three strips'
//   series replaced and painted (synchronously, on the offscreen platform), per span;
// - the memory of a day's run: the controller on the simulated board polling every 10 ms on the
//   virtual clock, every reading through the window into its store, the resident set size after
//   the first hour and after 24 hours.
#include "CKorvane.h"
#include "CMonitorChart.h"
#include "CMonitorWnd.h"
#include "ImmediateDelay.h"
#include "InstrumentPlatform.h"
#include "KorvaneEvents.h"
#include "KorvaneReading.h"
#include "ListenerEvent.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"
#include "VirtualPlatform.h"
#include "VirtualTimerService.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr std::uint64_t kDayReadings = 8640000; // 24 h at 10 ms
constexpr double kPeriodS = 0.01;
constexpr int kReadingsPerTick = 10; // 100 ms of readings

/// Resident set size of this process, bytes.
double ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

/// A controller on the simulated board, everything on one virtual clock.
struct SimulatedInstrument {
    SimulatedInstrument() : controller(MakePlatform()) {}
    InstrumentPlatform MakePlatform() {
        return VirtualPlatform(sim, delay, clock,
                               dir.filePath(QStringLiteral("korvane.ini")).toStdString());
    }

    QTemporaryDir dir;
    SimulatedPlatform sim;
    ImmediateDelay delay;
    VirtualClock clock;
    CKorvane controller;
};

/// A reading of a day's synthetic run: a slow drift with noise, unlocked now and then.
KorvaneReading SyntheticReading(std::uint64_t i, std::mt19937_64& random) {
    std::normal_distribution<double> noise(0.0, 0.05);
    KorvaneReading reading;
    reading.timeS = double(i) * kPeriodS;
    reading.dueS = reading.timeS;
    reading.utcMs = 1767225600000 + std::int64_t(i * 10);
    reading.shiftHz = 2.0 * std::sin(double(i) * 1e-6) + noise(random);
    reading.inputFrqHz = 150000.0 + *reading.shiftHz;
    reading.phaseDeg = 30.0 * std::cos(double(i) * 3e-7) + noise(random);
    reading.locked = (i / 100000) % 40 == 7 ? 0 : 1;
    reading.connected = 1;
    return reading;
}

/// The window with a day of readings, made once for every span.
struct DayWindow {
    DayWindow() {
        instrument = std::make_unique<SimulatedInstrument>();
        window = std::make_unique<CMonitorWnd>(
            instrument->controller,
            [this] { return std::make_unique<VirtualTimerService>(instrument->clock); }, nullptr,
            instrument->dir.path().toStdString());
        window->show();
        QApplication::processEvents();
        for (; next < kDayReadings; ++next) {
            Feed();
        }
    }
    /// One reading through the listener path the controller's events take.
    void Feed() {
        const KorvaneReading reading = SyntheticReading(next, random);
        window->OnControllerEvent(ListenerEvent{KorvaneEvent::Reading, &reading, nullptr});
    }

    std::unique_ptr<SimulatedInstrument> instrument;
    std::unique_ptr<CMonitorWnd> window;
    std::mt19937_64 random{1};
    std::uint64_t next = 0;
};

/// Made at the first use, gone before the application is.
std::unique_ptr<DayWindow> g_day;

DayWindow& Day() {
    if (!g_day) {
        g_day = std::make_unique<DayWindow>();
    }
    return *g_day;
}

/// A chart tick at span `state.range(0)` of CMonitorWnd::kSpans.
void BM_ChartTickWithADayInTheStore(benchmark::State& state) {
    DayWindow& day = Day();
    day.window->SelectSpan(int(state.range(0)));
    std::size_t points = 0;
    for (auto _ : state) {
        for (int k = 0; k < kReadingsPerTick; ++k, ++day.next) {
            day.Feed();
        }
        day.window->Redraw();
        for (int strip = 0; strip < CMonitorWnd::kStripCount; ++strip) {
            day.window->Chart(strip).viewport()->repaint();
        }
        points = day.window->Columns().size();
    }
    state.counters["columns"] = double(points);
    state.counters["readings_in_store"] = double(day.window->Store().Count());
    state.SetLabel(std::to_string(int(CMonitorWnd::kSpans[std::size_t(state.range(0))])) +
                   " s (0: all)");
}
BENCHMARK(BM_ChartTickWithADayInTheStore)
    ->DenseRange(0, int(CMonitorWnd::kSpans.size()) - 1)
    ->Unit(benchmark::kMillisecond);

/// The store's part of a tick alone: the query of the span on screen for the chart's columns.
void BM_QueryWithADayInTheStore(benchmark::State& state) {
    DayWindow& day = Day();
    day.window->SelectSpan(int(state.range(0)));
    day.window->Redraw();
    const CStripView::Range range = day.window->VisibleRange();
    const int columns = day.window->Chart(0).PlotColumns();
    for (auto _ : state) {
        benchmark::DoNotOptimize(day.window->Store().Query(range.first, range.last, columns));
    }
}
BENCHMARK(BM_QueryWithADayInTheStore)
    ->DenseRange(0, int(CMonitorWnd::kSpans.size()) - 1)
    ->Unit(benchmark::kMicrosecond);

/// The memory of a day's run: the controller polls the simulated board every 10 ms for 86400
/// virtual seconds, each reading reaches the window's store; the window is drawn at the hour
/// marks (hidden between them, as a minimised window does not draw).
void BM_DayRunMemory(benchmark::State& state) {
    for (auto _ : state) {
        SimulatedInstrument instrument;
        instrument.controller.SetCheckRate(CKorvane::kShortestCheckRate);
        instrument.controller.SetCenterFrq(150000.0);
        instrument.controller.OpenPort("1");
        const double before = ResidentBytes();
        auto window = std::make_unique<CMonitorWnd>(
            instrument.controller,
            [&instrument] { return std::make_unique<VirtualTimerService>(instrument.clock); },
            nullptr, instrument.dir.path().toStdString());
        window->SelectSpan(4); // all
        const auto drawAt = [&window] {
            window->show();
            window->Redraw();
            for (int strip = 0; strip < CMonitorWnd::kStripCount; ++strip) {
                window->Chart(strip).viewport()->repaint();
            }
            QApplication::processEvents();
            window->hide();
        };
        drawAt();
        const double opened = ResidentBytes();
        double hour1 = 0.0;
        for (int hour = 1; hour <= 24; ++hour) {
            instrument.clock.Advance(3600 * 1000);
            drawAt();
            if (hour == 1) {
                hour1 = ResidentBytes();
            }
        }
        const double day = ResidentBytes();
        state.counters["rss_before_MB"] = before / 1e6;
        state.counters["rss_open_MB"] = opened / 1e6;
        state.counters["rss_1h_MB"] = hour1 / 1e6;
        state.counters["rss_24h_MB"] = day / 1e6;
        state.counters["growth_24h_MB"] = (day - opened) / 1e6;
        state.counters["growth_1h_to_24h_MB"] = (day - hour1) / 1e6;
        state.counters["store_MB"] = double(window->Store().BytesHeld()) / 1e6;
        state.counters["disk_MB"] = double(window->Store().BytesOnDisk()) / 1e6;
        state.counters["readings"] = double(window->Store().Count());
        window.reset();
        instrument.controller.ClosePort();
    }
}
BENCHMARK(BM_DayRunMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_day.reset();
    return 0;
}
