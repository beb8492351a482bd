#include "KorvaneFixture.h"

#include <cmath>

namespace {

using Events = std::vector<std::string>;

class Polling : public KorvaneFixture {
protected:
    /// The deviation the board reports now, in Hz (no noise in these tests).
    double BoardDeviation() {
        return Board().MeasurementWord() * kFrequencyStep *
               std::ldexp(1.0, Board().LockRangeSelection());
    }
};

TEST_F(Polling, OneTickSendsItsEventsInOrder) {
    OpenPort();
    m_korvane->SetCenterFrq(149950.0); // the sensor at 150000 Hz lies in the lock range
    m_log.Clear();
    StatusTick();
    // The deviation changed (26, 27), lock came (31), the amplitude is too low for the 10 V range
    // (29); the communication did not change (no 30).
    EXPECT_EQ(m_log.Take(), (Events{"1000/26", "1000/27", "1000/31", "1000/29"}));
    EXPECT_EQ(m_korvane->IsLocked(), 1);
    EXPECT_EQ(m_korvane->GetInputGainCheck(), -1);
    EXPECT_NEAR(m_korvane->GetCurrentPLLFrq(), BoardDeviation() / 6, 1e-9);
}

TEST_F(Polling, TheAverageReachesTheMeasurementAfterSixTicksAndThenStaysQuiet) {
    OpenPort();
    m_korvane->SetCenterFrq(150100.0);
    StatusTick();
    m_log.Clear();
    for (int tick = 2; tick <= 6; ++tick) {
        StatusTick();
        EXPECT_EQ(m_log.Take(), (Events{"1000/26", "1000/27"})) << "tick " << tick;
    }
    const double deviation = BoardDeviation();
    EXPECT_NEAR(deviation, -100.0, 0.01);
    EXPECT_NEAR(m_korvane->GetCurrentPLLFrq(), deviation, 1e-9);
    EXPECT_NEAR(m_korvane->GetCurrentInputFrq(), 150000.0, 0.01);
    StatusTick();
    EXPECT_TRUE(m_log.Take().empty()) << "same six readings";
}

TEST_F(Polling, ConstantFrequencyModeAveragesThePhaseAfreshAndKeepsTheDeviation) {
    OpenPort();
    m_korvane->SetCenterFrq(150020.0);
    for (int i = 0; i < 6; ++i) {
        StatusTick();
    }
    const double deviation = m_korvane->GetCurrentPLLFrq();
    m_korvane->SetOpMode(1);
    m_korvane->SetCenterFrq(148000.0); // below resonance: a positive phase
    m_log.Clear();
    StatusTick();
    EXPECT_EQ(m_log.Take(), (Events{"1000/28", "1000/31"})) << "lock is lost far off resonance";
    EXPECT_EQ(m_korvane->GetCurrentPLLFrq(), deviation);
    // The average starts afresh at the mode change, as at the first poll: no deviation in
    // hertz is averaged with the phase in radians.
    const double phase =
        std::atan2(150000.0 * 150000.0 - 148000.0 * 148000.0, 148000.0 * 150000.0 / 300.0);
    EXPECT_NEAR(m_korvane->GetCurrentInputPhase(), phase / 6, 1e-3);
    EXPECT_NEAR(m_korvane->GetLastReading().phaseDeg.value_or(0.0), phase * 57.29577951308232,
                0.06)
        << "the reading is the poll's own phase";
    for (int i = 0; i < 5; ++i) {
        StatusTick();
    }
    EXPECT_NEAR(m_korvane->GetCurrentInputPhase(), phase, 1e-3);
    EXPECT_GT(phase, 1.0);
}

TEST_F(Polling, UnplugSendsThirtyOnceAndReplugReprogramsEverySetting) {
    OpenPort();
    m_korvane->SetCenterFrq(149990.0);
    m_korvane->SetLockRange(2);
    m_korvane->SetInputGain(1);
    m_korvane->SetOutputGain(3);
    m_korvane->SetOutputLP(1);
    m_korvane->SetTipGuardPol(0);
    StatusTick();
    const int control = Board().ControlWord();
    m_log.Clear();

    Board().SetPlugged(false);
    StatusTick();
    EXPECT_EQ(m_log.Take(), Events{"1000/30"});
    EXPECT_EQ(m_korvane->IsCommunicationUp(), 0);
    EXPECT_EQ(m_korvane->IsConnected(), 1);
    StatusTick();
    StatusTick();
    EXPECT_TRUE(m_log.Take().empty());

    Board().SetPlugged(true); // powers up with every register at 0
    EXPECT_EQ(Board().ControlWord(), 0);
    StatusTick();
    std::vector<std::string> events = m_log.Take();
    ASSERT_GE(events.size(), ApplySettingsEvents().size() + 1);
    EXPECT_EQ(std::vector<std::string>(
                  events.begin(),
                  events.begin() + static_cast<std::ptrdiff_t>(ApplySettingsEvents().size())),
              ApplySettingsEvents());
    EXPECT_EQ(events.back(), "1000/30");
    EXPECT_EQ(std::count(events.begin(), events.end(), "1000/30"), 1);
    EXPECT_EQ(Board().ControlWord(), control);
    EXPECT_EQ(Board().LockRangeSelection(), 2);
    EXPECT_EQ(Board().InputGainCode(), 0x1);
    EXPECT_NEAR(Board().ProgrammedFrequency(), 149990.0, kFrequencyStep);
    EXPECT_EQ(m_korvane->IsCommunicationUp(), 1);
}

TEST_F(Polling, ATickWithThePortClosedReadsNothing) {
    m_korvane->OpenPort("9"); // creates the timers, opens nothing
    const long frames = Board().FrameCount();
    m_log.Clear();
    StatusTick();
    StatusTick();
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_EQ(Board().FrameCount(), frames);
}

struct AutoGainCase {
    double amplitude; // V at the input
    std::uint32_t gain;
    int check;
    int gainAfterOneStep;
};

// Ranges: 10, 1.754, 0.3077, 0.0541, 0.0095 V; "too low" is below 15 % of the range.
const AutoGainCase kAutoGain[] = {
    {0.5, 0, -1, 1},   // too low: one range finer
    {0.5, 2, +1, 1},   // too high: one range coarser
    {0.5, 1, 0, 1},    // in range
    {0.001, 4, -1, 4}, // too low, but no finer range
    {20.0, 0, +1, 0},  // too high, but no coarser range
};

TEST_F(Polling, AutoGainStepsOneRangePerTick) {
    for (const auto& c : kAutoGain) {
        SCOPED_TRACE(c.amplitude);
        MakeController();
        Board().SetSensor(150000.0, 300.0, c.amplitude);
        OpenPort();
        m_korvane->SetInputGain(c.gain);
        m_korvane->SetInputAutoGain(1);
        m_log.Clear();
        m_clock.Advance(300); // status tick: reads the amplitude check
        EXPECT_EQ(m_korvane->GetInputGainCheck(), c.check);
        m_clock.Advance(200); // auto gain tick at 500 ms after it was turned on
        EXPECT_EQ(m_korvane->GetInputGain(), static_cast<int>(c.gainAfterOneStep));
        EXPECT_EQ(m_log.Count("1000/6"), static_cast<int>(c.gain) == c.gainAfterOneStep ? 0 : 1);
    }
}

TEST_F(Polling, AutoGainRestsWhileTheBoardDoesNotAnswer) {
    m_korvane->SetCheckRate(100);
    OpenPort();
    m_korvane->SetInputAutoGain(1);
    m_clock.Advance(300);
    ASSERT_EQ(m_korvane->GetInputGainCheck(), -1);
    Board().SetPlugged(false);
    m_clock.Advance(100); // the status tick at 400 finds the board gone
    ASSERT_EQ(m_korvane->IsCommunicationUp(), 0);
    m_clock.Advance(100); // auto gain at 500 rests
    EXPECT_EQ(m_korvane->GetInputGain(), 0);
    EXPECT_EQ(m_korvane->GetInputGainCheck(), -1) << "the last value is kept";
}

} // namespace
