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

#include <vector>

namespace {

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
        const bool usable = readings[i].connected && readings[i].locked;
        ASSERT_EQ(read.series.IsValid(i), usable) << i;
        gaps += usable ? 0 : 1;
        if (usable) {
            EXPECT_NEAR(read.series.values[i], readings[i].shiftHz, 5e-7) << i;
        }
    }
    EXPECT_GE(gaps, 20u) << "the unplugged 200 ms";
    EXPECT_GE(Stretches(read.series).size(), 2u);
}

} // namespace
