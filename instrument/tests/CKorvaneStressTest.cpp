// A sweep and the status poll on their real threads while the user-interface thread keeps
// changing settings: the board must see every frame whole, the readings come in order on the
// user-interface thread with the settings their poll ran at. Meant to be run under
// ThreadSanitizer as well.
#include "KorvaneFixture.h"
#include "VirtualPlatform.h"

#include "ThreadPeriodicEventFactory.h"

#include <thread>
#include <vector>

namespace {

TEST(SweepStress, SettersDuringARealSweepNeverInterleaveFrames) {
    SimOptions options;
    options.noise = 0.0;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    VirtualClock clock; // the timers of the user-interface thread
    ThreadPeriodicEventFactory events;
    TempDir home;
    InstrumentPlatform seams;
    seams.portIo = &platform;
    seams.portAccess = &platform;
    seams.delay = &delay;
    seams.timers = &clock;
    seams.periodicEvents = &events;
    seams.profilePath = home.File("korvane.ini");

    CKorvane korvane(seams);
    EventLog log;
    log.Attach(korvane);
    ASSERT_EQ(korvane.OpenPort("1"), 1);
    SimulatedBoard& board = *platform.Board(1);
    board.ClearFrames();
    constexpr std::uint32_t kPoints = 300;
    korvane.SetPhaseSweepEndFrq(152000.0);
    korvane.SetPhaseSweepStartFrq(148000.0);
    korvane.SetPhaseSweepSamples(kPoints);
    korvane.SetPhaseSweepTimePerSample(2);
    ASSERT_EQ(korvane.PhaseSweepStart(), 1);

    // The user-interface thread works for as long as the sweep measures (bounded, in case the
    // sweep never ends).
    long rounds = 0;
    std::uint32_t lastCount = 0;
    for (; rounds < 2000000 && !clock.IsTimerRunning(KorvaneTimer::SweepEnd); ++rounds) {
        const auto step = static_cast<std::uint32_t>(rounds);
        korvane.SetCenterFrq(100000.0 + static_cast<double>(step % 1000));
        korvane.SetOffsetFrq(static_cast<double>(step % 7));
        korvane.SetLockRange(step % 4);
        korvane.SetInputGain(step % 5);
        korvane.SetOutputGain(step % 4);
        korvane.SetOutputLP(static_cast<int>(step % 2));
        korvane.SetTipGuardPol(static_cast<int>(step % 2));
        EXPECT_EQ(korvane.SetPhaseSweepSamples(10), 0);
        EXPECT_EQ(korvane.SetRefFrq(12e6), 0);
        (void)korvane.GetLockRangeWidth();
        (void)korvane.GetOutputSensitivity(1);
        const std::uint32_t count = korvane.GetPhaseSweepResultCount();
        EXPECT_GE(count, lastCount);
        EXPECT_LE(count, kPoints);
        if (count > 0) {
            // Every entry below the count is complete (and read without a race).
            const double phase = korvane.GetPhaseSweepResults()[count - 1];
            EXPECT_TRUE(phase >= -1.6 && phase <= 1.6) << phase;
        }
        if (step % 64 == 0) {
            korvane.PhaseSweepSave(home.File("during.csv"));
        }
        lastCount = count;
        std::this_thread::yield();
    }
    ASSERT_TRUE(clock.IsTimerRunning(KorvaneTimer::SweepEnd)) << "the sweep did not finish";
    EXPECT_GT(rounds, 10);
    clock.Advance(100); // timer 5 ends the sweep on this thread
    EXPECT_EQ(korvane.IsPhaseSweepMeasuring(), 0);
    EXPECT_EQ(korvane.GetPhaseSweepResultCount(), kPoints);
    EXPECT_EQ(log.Count("1007"), 1);
    EXPECT_GT(board.FrameCount(), static_cast<long>(kPoints) * 10);
    EXPECT_EQ(board.MalformedFrames(), 0);
    EXPECT_EQ(platform.UngrantedAccesses(), 0);
    log.Detach(korvane);
}

TEST(SweepStress, AbortRacingTheLastPointLeavesNothingRunning) {
    SimOptions options;
    options.noise = 0.0;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    VirtualClock clock;
    ThreadPeriodicEventFactory events;
    const InstrumentPlatform seams =
        SimulatedSeams(platform, delay, clock, events, "/nonexistent/korvane.ini");
    CKorvane korvane(seams);
    ASSERT_EQ(korvane.OpenPort("1"), 1);
    korvane.SetPhaseSweepSamples(2);
    korvane.SetPhaseSweepTimePerSample(2);
    // Aborts land anywhere from before the first point to after the last one.
    for (int run = 0; run < 50; ++run) {
        ASSERT_EQ(korvane.PhaseSweepStart(), 1);
        for (int spin = 0; spin < run * 200; ++spin) {
            std::this_thread::yield();
        }
        korvane.PhaseSweepAbort();
        EXPECT_EQ(korvane.IsPhaseSweepMeasuring(), 0);
        clock.Advance(100); // a timer 5 started by the last callback ends nothing now
        EXPECT_EQ(korvane.IsPhaseSweepMeasuring(), 0);
        EXPECT_FALSE(clock.IsTimerRunning(KorvaneTimer::SweepEnd));
        EXPECT_EQ(korvane.IsPolling(), 1) << "the poll runs again";
    }
    EXPECT_EQ(platform.Board(1)->MalformedFrames(), 0);
}

/// What the listener saw of the readings, and on which thread.
struct ReadingWatch {
    static void Handle(void* self, const ListenerEvent& event) {
        auto& watch = *static_cast<ReadingWatch*>(self);
        if (std::this_thread::get_id() != watch.uiThread) {
            ++watch.foreign;
        }
        if (event.code == KorvaneEvent::Reading) {
            watch.readings.push_back(*static_cast<const KorvaneReading*>(event.data));
        }
    }
    std::thread::id uiThread = std::this_thread::get_id();
    int foreign = 0; ///< events sent on another thread
    std::vector<KorvaneReading> readings;
};

TEST(PollStress, ARealPollHandsItsReadingsOverInOrderWithTheSettingsItRanAt) {
    SimOptions options;
    options.noise = 0.0;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    VirtualClock clock; // the timers of the user-interface thread; the poll has a real thread
    ThreadPeriodicEventFactory events;
    const InstrumentPlatform seams =
        SimulatedSeams(platform, delay, clock, events, "/nonexistent/korvane.ini");
    auto korvane = std::make_unique<CKorvane>(seams);
    ReadingWatch watch;
    korvane->AddListener({&watch, &ReadingWatch::Handle});
    korvane->SetCheckRate(10);
    korvane->SetLockRange(3);
    korvane->SetCenterFrq(149990.0); // programmed as the port opens, before the first poll
    ASSERT_EQ(korvane->OpenPort("1"), 1);
    SimulatedBoard& board = *platform.Board(1);
    board.ClearFrames();

    // The user-interface thread changes the offset (and so what the board measures the input
    // against) as fast as it can, and takes the samples handed over now and then.
    constexpr std::size_t kReadings = 40;
    long rounds = 0;
    for (; rounds < 2000000 && watch.readings.size() < kReadings; ++rounds) {
        korvane->SetOffsetFrq(static_cast<double>(rounds % 11));
        if (rounds % 16 == 0) {
            clock.Advance(0);
        }
        std::this_thread::yield();
    }
    ASSERT_GE(watch.readings.size(), kReadings) << "the poll did not run";
    korvane->ClosePort(); // cancels the poll's event while it may wait for the board
    EXPECT_EQ(korvane->IsPolling(), 0);
    const std::size_t count = watch.readings.size();
    clock.Advance(0);
    EXPECT_EQ(watch.readings.size(), count) << "no reading after the port closed";

    EXPECT_EQ(watch.foreign, 0) << "every event on the user-interface thread";
    EXPECT_EQ(board.MalformedFrames(), 0);
    const double input = *watch.readings.front().inputFrqHz;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const KorvaneReading& r = watch.readings[i];
        ASSERT_TRUE(r.inputFrqHz && r.deviationHz);
        // Measured against the center + offset of its poll: the same input whatever the offset
        // (within the deviation's resolution; another poll's offset would be 1 Hz or more off).
        EXPECT_NEAR(*r.inputFrqHz, input, 0.1) << "offset " << r.offsetFrqHz;
        EXPECT_NEAR(*r.deviationHz, input - r.centerFrqHz - r.offsetFrqHz, 0.1);
        EXPECT_LE(r.dueS, r.timeS + 1e-9);
        if (i > 0) {
            EXPECT_GT(r.dueS, watch.readings[i - 1].dueS) << "in the order taken";
            EXPECT_NEAR(r.dueS - watch.readings[i - 1].dueS, 0.010 * (1 + r.missedPolls), 1e-6);
        }
    }
    korvane->RemoveListener({&watch, &ReadingWatch::Handle});

    // Destroying a controller whose poll runs ends its thread first.
    ASSERT_EQ(korvane->OpenPort("1"), 1);
    EXPECT_EQ(korvane->IsPolling(), 1);
    korvane.reset();
    clock.Advance(0);
}

} // namespace
