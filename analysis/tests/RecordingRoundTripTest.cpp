// A recording a real controller writes on the simulated board, read back by the analyses.
#include "CKorvane.h"
#include "ImmediateDelay.h"
#include "KorvaneEvents.h"
#include "RecordingCsv.h"
#include "SimulatedPlatform.h"
#include "StabilityAnalyzer.h"
#include "TestSupport.h"
#include "VirtualClock.h"
#include "VirtualPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs a controller against a simulated board on a virtual clock, records its polls to a CSV file,
// and checks that the analyses read back what a listener heard live. Collect copies each reading
// event into the vector behind its untyped pointer, and that vector is the reference for the
// file's row count, gaps and values. NoisyRun bundles board, clock, temporary folder and
// controller, and locks before a recording starts. The tests move time themselves with Advance,
// and they stop the recording before reading the file.
void Collect(void* listener, const ListenerEvent& event) {
    if (event.code == KorvaneEvent::Reading) {
        static_cast<std::vector<KorvaneReading>*>(listener)->push_back(
            *static_cast<const KorvaneReading*>(event.data));
    }
}

TEST(RecordingRoundTrip, TheAnalysesReadWhatTheControllerRecordedWithItsGaps) {
    SimOptions options;
    options.noise = 0.5;
    SimulatedPlatform sim(options);
    ImmediateDelay delay;
    VirtualClock clock;
    TempDir home;
    CKorvane korvane(VirtualPlatform(sim, delay, clock, home.File("korvane.ini")));
    std::vector<KorvaneReading> readings;
    korvane.AddListener({&readings, &Collect});
    korvane.SetCheckRate(10);
    korvane.SetCenterFrq(149990.0);
    ASSERT_EQ(korvane.OpenPort("1"), 1);
    clock.Advance(500); // locks and fills the average

    const std::string path = home.File("run.csv");
    // Drops the warm-up readings while the clock stands still, so the vector and the file begin at
    // the same poll and index i means the same reading in both.
    readings.clear();
    ASSERT_EQ(korvane.StartRecording(path), 1);
    clock.Advance(3000);
    sim.Board(1)->SetPlugged(false);
    clock.Advance(200);
    sim.Board(1)->SetPlugged(true);
    clock.Advance(3000);
    ASSERT_EQ(korvane.StopRecording(), 1);
    korvane.RemoveListener({&readings, &Collect});

    const RecordingCsv::Result read = RecordingCsv::Read(path, {});
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.readings, readings.size());
    EXPECT_TRUE(read.recording);
    EXPECT_EQ(read.column, "shift_hz");
    EXPECT_NEAR(read.series.tau0, 0.01, 1e-12);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // The reference rule for a gap, worked out from the live reading: without a connection, a
        // lock or a shift value, the series must mark that index invalid.
        const bool usable = readings[i].connected && readings[i].locked && readings[i].shiftHz;
        ASSERT_EQ(read.series.IsValid(i), usable) << i;
        gaps += usable ? 0 : 1;
        if (usable) {
            // 5e-7 is half a unit in the sixth decimal place, so a value written with six decimals
            // still passes.
            EXPECT_NEAR(read.series.values[i], *readings[i].shiftHz, 5e-7) << i;
        }
    }
    // 200 ms at one poll per 10 ms makes 20 readings without a board. Locking again may cost more,
    // hence a lower bound and not an exact count.
    EXPECT_GE(gaps, 20u) << "the unplugged 200 ms";
    EXPECT_GE(Stretches(read.series).size(), 2u);
}

/// A controller on the simulated board with noise, polling every `rateMs` on the virtual
/// clock, locked and recording to `path` once Start runs.
class NoisyRun {
public:
    explicit NoisyRun(int rateMs, double noiseHz = 0.5)
        : m_options(Options(noiseHz)), m_sim(m_options),
          m_korvane(VirtualPlatform(m_sim, m_delay, m_clock, m_home.File("korvane.ini"))) {
        m_korvane.SetCheckRate(rateMs);
        m_korvane.SetCenterFrq(149990.0);
        m_korvane.SetOffsetFrq(50.0);
        // GoogleTest's ASSERT macros return from the enclosing function with no value, so they
        // cannot be used in a constructor or in Start, which returns a string. EXPECT records the
        // failure and carries on.
        EXPECT_EQ(m_korvane.OpenPort("1"), 1);
        // The warm-up is counted in polls, not in time: 200 ms at a 10 ms rate, 20 s at a 1000 ms
        // rate.
        m_clock.Advance(20 * std::uint64_t(rateMs)); // locks
    }
    std::string Start() {
        const std::string path = m_home.File("run.csv");
        EXPECT_EQ(m_korvane.StartRecording(path), 1);
        return path;
    }
    CKorvane& Korvane() { return m_korvane; }
    VirtualClock& Clock() { return m_clock; }
    SimulatedBoard& Board() { return *m_sim.Board(1); }

private:
    static SimOptions Options(double noiseHz) {
        SimOptions options;
        options.noise = noiseHz;
        return options;
    }
    SimOptions m_options;
    SimulatedPlatform m_sim;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    TempDir m_home;
    // Must stay the last member. Members are built in declaration order and the controller is
    // built from the ones above it; destruction runs in reverse, so it also goes before the board,
    // the clock and the folder.
    CKorvane m_korvane;
};

/// Lag-`lag` autocorrelation of the usable values of one stretch-free series.
double Autocorrelation(const std::vector<double>& x, std::size_t lag) {
    double mean = 0.0;
    for (double v : x) {
        mean += v;
    }
    mean /= double(x.size());
    double num = 0.0;
    double den = 0.0;
    // The denominator sums n squares, the numerator n - lag products. For 1, -1, 1, -1 at lag 1
    // the mean is 0, den is 4 and num is -3, giving -0.75. An empty or constant x would divide
    // zero by zero.
    for (std::size_t i = 0; i < x.size(); ++i) {
        den += (x[i] - mean) * (x[i] - mean);
        if (i + lag < x.size()) {
            num += (x[i] - mean) * (x[i + lag] - mean);
        }
    }
    return num / den;
}

TEST(RecordingRoundTrip, RecordedWhiteNoiseIsWhiteAtEveryRate) {
    // Each reading is its poll's own measurement: no running mean colours the noise (a mean of
    // six gave 0.84, 0.68, ... at lags 1, 2, ...), whatever the poll's period.
    for (const int rateMs : {10, 50, 300, 1000}) {
        SCOPED_TRACE("every " + std::to_string(rateMs) + " ms");
        NoisyRun run(rateMs);
        const std::string path = run.Start();
        run.Clock().Advance(3000 * std::uint64_t(rateMs));
        ASSERT_EQ(run.Korvane().StopRecording(), 1);
        const RecordingCsv::Result read = RecordingCsv::Read(path, {});
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_NEAR(read.series.tau0, rateMs * 1e-3, 1e-9);
        // One stretch of 3000 valid values has to be established first, because Autocorrelation
        // takes the raw values and knows nothing of gaps.
        ASSERT_EQ(Stretches(read.series).size(), 1u);
        ASSERT_EQ(read.series.ValidCount(), 3000u);
        // The limit of 0.08 is more than four of those spreads, yet far below what smoothing would
        // leave: even a mean of two neighbours gives 0.5 at lag 1.
        for (const std::size_t lag : {1u, 2u, 5u}) {
            // 3000 values: the estimate's spread is about 1/sqrt(3000) = 0.018.
            EXPECT_NEAR(Autocorrelation(read.series.values, lag), 0.0, 0.08) << "lag " << lag;
        }
    }
}

TEST(RecordingRoundTrip, ASearchAnUnplugAndAModeChangeAreGapsThatNoAnalysisSpans) {
    NoisyRun run(10, 0.05);
    CKorvane& k = run.Korvane();
    k.SetCenterFrq(150000.0); // where the search finds the sensor: the same level after it
    k.SetOffsetFrq(0.0);
    run.Clock().Advance(500);
    std::vector<KorvaneReading> readings;
    // No clearing is needed here: the clock does not advance between adding the listener and
    // starting the recording.
    k.AddListener({&readings, &Collect});
    const std::string path = run.Start();
    run.Clock().Advance(2000);
    ASSERT_EQ(k.SetSearchRange(149000.0, 151000.0), 1);
    k.SetSearchStepFrq(100.0);
    ASSERT_EQ(k.SearchCenterFrqStart(), 1);
    // The bound of 1000 steps of 10 ms gives the search 10 s of virtual time, so a search that
    // never ends fails the assertion below instead of hanging the test.
    for (int i = 0; i < 1000 && k.IsSearching(); ++i) {
        run.Clock().Advance(10);
    }
    ASSERT_FALSE(k.IsSearching());
    run.Clock().Advance(2000);
    run.Board().SetPlugged(false);
    run.Clock().Advance(300);
    run.Board().SetPlugged(true);
    run.Clock().Advance(2000);
    k.SetOpMode(1);
    run.Clock().Advance(1000);
    k.SetOpMode(0);
    run.Clock().Advance(2000);
    ASSERT_EQ(k.StopRecording(), 1);
    k.RemoveListener({&readings, &Collect});

    // Every reading carries its mode's quantity only; no value jumps at a mode change.
    for (const KorvaneReading& r : readings) {
        // Checks both directions: mode 0 must not carry a phase, and any other mode must carry
        // one.
        ASSERT_EQ(r.opMode == 0, !r.phaseDeg.has_value());
        if (r.opMode == 1) {
            ASSERT_FALSE(r.inputFrqHz || r.shiftHz || r.deviationHz);
        }
        // Unlocked readings are not judged. For locked ones 2 Hz is 40 times the noise of 0.05 Hz,
        // so noise alone will not trip it but a jump will.
        if (r.deviationHz && r.locked) {
            EXPECT_NEAR(*r.deviationHz, 0.0, 2.0) << "at " << r.timeS << " s: a spike";
        }
        if (r.phaseDeg) {
            EXPECT_LT(std::fabs(*r.phaseDeg), 180.0) << "at " << r.timeS << " s";
        }
    }

    RecordingCsv::Request deviation;
    deviation.column = "deviation_hz";
    const RecordingCsv::Result read = RecordingCsv::Read(path, deviation);
    ASSERT_TRUE(read.ok) << read.error;
    std::size_t usable = 0;
    for (const KorvaneReading& r : readings) {
        // Same rule as in the first test, but on the deviation, since that is the column requested
        // above.
        usable += (r.connected && r.locked && r.deviationHz) ? 1 : 0;
    }
    EXPECT_EQ(read.series.ValidCount(), usable);
    EXPECT_EQ(read.readings, readings.size());
    // The search (the poll stopped), the unplug and the constant-frequency second each end a
    // stretch; every stretch holds measured, locked values only.
    const std::vector<Stretch> stretches = Stretches(read.series);
    EXPECT_GE(stretches.size(), 4u);
    // A stretch is half open: begin is its first index and end is one past its last.
    for (const Stretch& s : stretches) {
        for (std::size_t i = s.begin; i < s.end; ++i) {
            ASSERT_NEAR(read.series.values[i], 0.0, 2.0) << i;
        }
    }
    const StabilityAnalyzer analyzer(read.series);
    for (const StabilityPoint& point : analyzer.Analyze(StabilityAnalyzer::Octaves(
             analyzer.LongestStretch()))) {
        EXPECT_LT(point.tau, 2.5) << "no term spans a gap: the longest stretch is 2 s";
    }
}

} // namespace
