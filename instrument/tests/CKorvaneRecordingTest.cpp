// The readings of the status poll and their recording to a file.
#include "FullDisk.h"
#include "IPeriodicEvent.h"
#include "IPeriodicEventFactory.h"
#include "KorvaneFixture.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cmath>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using Events = std::vector<std::string>;

/// Collects the readings a controller sends.
class ReadingLog {
public:
    explicit ReadingLog(CKorvane& korvane) : m_korvane(korvane) {
        m_korvane.AddListener({this, &ReadingLog::Handle});
    }
    ~ReadingLog() { m_korvane.RemoveListener({this, &ReadingLog::Handle}); }
    const std::vector<KorvaneReading>& Readings() const { return m_readings; }

private:
    static void Handle(void* self, const ListenerEvent& event) {
        if (event.code == KorvaneEvent::Reading) {
            static_cast<ReadingLog*>(self)->m_readings.push_back(
                *static_cast<const KorvaneReading*>(event.data));
        }
    }
    CKorvane& m_korvane;
    std::vector<KorvaneReading> m_readings;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

class Readings : public KorvaneFixture {};

TEST_F(Readings, OneAPollWithTheTimesOfTheClockAndTheControllersValues) {
    m_korvane->SetCheckRate(50);
    m_korvane->SetCenterFrq(149990.0);
    m_korvane->SetOffsetFrq(4.0);
    OpenPort();
    ReadingLog log(*m_korvane);
    const std::uint64_t start = m_clock.Now();
    m_clock.Advance(1000);

    ASSERT_EQ(log.Readings().size(), 20u);
    for (std::size_t i = 0; i < log.Readings().size(); ++i) {
        const KorvaneReading& r = log.Readings()[i];
        const std::uint64_t at = start + 50 * (i + 1);
        EXPECT_DOUBLE_EQ(r.timeS, static_cast<double>(at) / 1000.0) << i;
        EXPECT_DOUBLE_EQ(r.dueS, r.timeS) << "the virtual clock is never late";
        EXPECT_EQ(r.missedPolls, 0u);
        EXPECT_EQ(r.utcMs, 1767225600000 + static_cast<std::int64_t>(at)) << i;
        EXPECT_EQ(r.connected, 1);
    }
    const KorvaneReading& last = log.Readings().back();
    ASSERT_TRUE(last.inputFrqHz && last.shiftHz && last.deviationHz && last.pllFrqHz);
    EXPECT_FALSE(last.phaseDeg) << "the PLL mode does not measure the phase";
    EXPECT_DOUBLE_EQ(*last.inputFrqHz, m_korvane->GetCurrentInputFrq())
        << "noise off: the raw value is its average";
    EXPECT_DOUBLE_EQ(*last.pllFrqHz, *last.inputFrqHz);
    EXPECT_DOUBLE_EQ(*last.shiftHz, *last.inputFrqHz - m_korvane->GetCenterFrq());
    EXPECT_NEAR(*last.deviationHz,
                *last.inputFrqHz - m_korvane->GetCenterFrq() - m_korvane->GetOffsetFrq(), 1e-9);
    EXPECT_NEAR(*last.shiftHz, 10.0, 0.5) << "the simulated sensor rings at 150 kHz";
    EXPECT_NEAR(*last.deviationHz, 6.0, 0.5) << "the readout's DeltaF leaves out the offset";
    EXPECT_EQ(last.opMode, 0);
    EXPECT_DOUBLE_EQ(last.centerFrqHz, m_korvane->GetCenterFrq());
    EXPECT_DOUBLE_EQ(last.offsetFrqHz, m_korvane->GetOffsetFrq());
    EXPECT_EQ(last.lockRange, m_korvane->GetLockRange());
    EXPECT_DOUBLE_EQ(last.lockRangeHz, m_korvane->GetLockRangeWidth());
    EXPECT_EQ(last.inputGain, m_korvane->GetInputGain());
    EXPECT_DOUBLE_EQ(last.inputRangeV, m_korvane->GetInputRange(m_korvane->GetInputGain()));
    EXPECT_EQ(last.checkRateMs, 50);
    EXPECT_EQ(last.simulated, m_korvane->IsSimulated());
    EXPECT_EQ(last.locked, m_korvane->IsLocked());
    EXPECT_EQ(last.gainCheck, m_korvane->GetInputGainCheck());
    EXPECT_EQ(m_korvane->GetLastReading().timeS, last.timeS);
}

TEST_F(Readings, ConstantModeReportsTheDriveFrequencyAndThePhaseInDegrees) {
    m_korvane->SetCenterFrq(150000.0);
    m_korvane->SetOpMode(1);
    OpenPort();
    ReadingLog log(*m_korvane);
    m_clock.Advance(10 * static_cast<std::uint64_t>(m_korvane->GetCheckRate()));
    ASSERT_FALSE(log.Readings().empty());
    const KorvaneReading& last = log.Readings().back();
    ASSERT_TRUE(last.pllFrqHz && last.phaseDeg);
    EXPECT_FALSE(last.inputFrqHz || last.shiftHz || last.deviationHz)
        << "the constant-frequency mode measures no frequency";
    EXPECT_EQ(last.opMode, 1);
    EXPECT_DOUBLE_EQ(*last.pllFrqHz, m_korvane->GetCenterFrq() + m_korvane->GetOffsetFrq());
    EXPECT_DOUBLE_EQ(*last.phaseDeg, m_korvane->GetCurrentInputPhase() * 57.29577957855229);
}

TEST_F(Readings, ABoardThatDoesNotAnswerGivesReadingsMarkedNotConnected) {
    OpenPort();
    ReadingLog log(*m_korvane);
    Board().SetPlugged(false);
    StatusTick();
    StatusTick();
    ASSERT_EQ(log.Readings().size(), 2u);
    for (const KorvaneReading& r : log.Readings()) {
        EXPECT_EQ(r.connected, 0);
        EXPECT_EQ(r.locked, 0);
        EXPECT_FALSE(r.inputFrqHz || r.shiftHz || r.deviationHz || r.phaseDeg || r.pllFrqHz)
            << "nothing measured, nothing carried";
    }
}

TEST_F(Readings, NoneWhileASearchOrASweepHoldsTheBoardOrThePortIsClosed) {
    m_korvane->SetPhaseSweepRange(149000.0, 151000.0);
    m_korvane->SetPhaseSweepSamples(16);
    m_korvane->SetPhaseSweepTimePerSample(10);
    OpenPort();
    ReadingLog log(*m_korvane);
    ASSERT_EQ(m_korvane->PhaseSweepStart(), 1);
    m_clock.Advance(100);
    EXPECT_TRUE(log.Readings().empty());
    m_clock.Advance(1000); // the sweep ends, the poll comes back
    EXPECT_FALSE(log.Readings().empty());
    const std::size_t before = log.Readings().size();
    m_korvane->ClosePort();
    m_clock.Advance(1000);
    EXPECT_EQ(log.Readings().size(), before);
}

class Recording : public KorvaneFixture {
protected:
    void SetUp() override {
        m_korvane->SetCheckRate(10);
        OpenPort();
    }
    /// Data lines in the file now (the header not counted).
    int LinesOnDisk(const std::string& path) {
        int lines = 0;
        for (const std::string& line : Lines(ReadFileText(path))) {
            lines += line.starts_with('#') ? 0 : 1;
        }
        return lines - 1;
    }
};

TEST_F(Recording, WritesTheHeaderAndOneLineAReadingWithItsTimes) {
    const std::string path = m_home.File("run.csv");
    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    EXPECT_EQ(m_log.Take(), (Events{"1000/32"}));
    EXPECT_EQ(m_korvane->IsRecording(), 1);
    EXPECT_EQ(m_korvane->GetRecordingPath(), path);
    m_clock.Advance(300);
    ASSERT_EQ(m_korvane->StopRecording(), 1);
    EXPECT_EQ(m_log.Count("1000/32"), 1);
    m_log.Clear();
    EXPECT_EQ(m_korvane->IsRecording(), 0);
    EXPECT_EQ(m_korvane->GetRecordedReadings(), 30u);

    const auto lines = Lines(ReadFileText(path));
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,deviation_hz,phase_deg,"
                        "locked,gain_check,connected,simulated,due_s,missed_polls,op_mode,"
                        "center_frq_hz,offset_frq_hz,lock_range_hz,input_range_v,check_rate_ms");
    const auto first = Fields(lines[1]);
    const auto last = Fields(lines[30]);
    ASSERT_EQ(first.size(), 19u);
    EXPECT_EQ(first[0], "0.000000");
    EXPECT_EQ(first[11], "0.000000");
    EXPECT_EQ(last[0], "0.290000");
    EXPECT_EQ(last[1], "2026-01-01T00:00:00.300Z");
    const KorvaneReading& r = m_korvane->GetLastReading();
    EXPECT_NEAR(std::stod(last[2]), *r.inputFrqHz, 1e-6);
    EXPECT_NEAR(std::stod(last[4]), *r.shiftHz, 1e-6);
    EXPECT_NEAR(std::stod(last[5]), *r.deviationHz, 1e-6);
    EXPECT_EQ(last[6], "") << "the PLL mode measures no phase";
    EXPECT_EQ(last[7], std::to_string(r.locked));
    EXPECT_EQ(last[9], "1");
    EXPECT_EQ(last[10], std::to_string(m_korvane->IsSimulated()));
    EXPECT_EQ(last[11], "0.290000");
    EXPECT_EQ(last[12], "0");
    EXPECT_EQ(last[13], "0");
    EXPECT_NEAR(std::stod(last[14]), m_korvane->GetCenterFrq(), 1e-6);
    EXPECT_EQ(last[18], "10");
    EXPECT_EQ(lines[31], "# end: 30 readings; 0 polls missed");
    EXPECT_EQ(m_korvane->StopRecording(), 0) << "none runs any more";
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(Recording, AReadingWithoutTheBoardLeavesTheMeasuredFieldsEmpty) {
    const std::string path = m_home.File("gone.csv");
    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    Board().SetPlugged(false);
    m_clock.Advance(10);
    m_korvane->StopRecording();
    const auto lines = Lines(ReadFileText(path));
    ASSERT_EQ(lines.size(), 3u);
    const auto fields = Fields(lines[1]);
    ASSERT_EQ(fields.size(), 19u);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 11),
              (std::vector<std::string>{"0.000000", "2026-01-01T00:00:00.010Z", "", "", "", "",
                                        "", "0", "0", "0", "0"}));
}

TEST_F(Recording, NoneStartsWithoutABoardAnswering) {
    const std::string path = m_home.File("nothing.csv");
    Board().SetPlugged(false);
    StatusTick(); // the poll notices
    m_log.Clear();
    EXPECT_EQ(m_korvane->StartRecording(path), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::NoBoard);
    EXPECT_TRUE(m_log.Take().empty());
    m_korvane->ClosePort();
    Board().SetPlugged(true);
    m_log.Clear();
    EXPECT_EQ(m_korvane->StartRecording(path), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::NoBoard);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(m_korvane->IsRecording(), 0);
    EXPECT_TRUE(m_log.Take().empty());
}

/// Periodic events that never call back by themselves: the test makes each call when it wants,
/// as a poll thread held up by the machine would, late or not at all.
class HeldEvents final : public IPeriodicEventFactory {
public:
    std::unique_ptr<IPeriodicEvent> CreatePeriodicEvent() override {
        class Event final : public IPeriodicEvent {
        public:
            explicit Event(HeldEvents& owner) : m_owner(owner) {}
            ~Event() override { Cancel(); }
            bool SetCallback(std::uint32_t, std::function<void()> callback) override {
                m_owner.m_callback = std::move(callback);
                return true;
            }
            void Cancel() override { m_owner.m_callback = nullptr; }

        private:
            HeldEvents& m_owner;
        };
        return std::make_unique<Event>(*this);
    }
    /// One call of the running event's callback.
    void Call() {
        ASSERT_TRUE(m_callback) << "no event runs";
        m_callback();
    }

private:
    std::function<void()> m_callback;
};

/// One tick of a poll schedule: when it came and what the reading it gave must say.
struct ScheduleTick {
    std::uint64_t at;     ///< ms after the start
    std::uint64_t due;    ///< the deadline it takes
    std::uint32_t missed; ///< deadlines before it that no call took
};

/// Delivers `ticks` by `tickAt` (a recording running from the second on) and checks each
/// reading's times and missed polls, then the file: its fourth line the tick after two missed
/// deadlines, placed by its due time, and the end line's counts.
void CheckSchedule(CKorvane& korvane, const std::string& path,
                   const std::function<void(std::uint64_t)>& tickAt, std::uint64_t start,
                   const std::vector<ScheduleTick>& ticks, const char* fourthTakenAt) {
    ReadingLog log(korvane);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (i == 1) {
            ASSERT_EQ(korvane.StartRecording(path), 1);
        }
        tickAt(ticks[i].at);
        const KorvaneReading& r = log.Readings().back();
        EXPECT_DOUBLE_EQ(r.timeS, double(start + ticks[i].at) / 1000.0) << i;
        EXPECT_NEAR(r.dueS, double(start + ticks[i].due) / 1000.0, 1e-9) << i;
        EXPECT_EQ(r.missedPolls, ticks[i].missed) << i;
    }
    EXPECT_EQ(log.Readings().size(), ticks.size());
    EXPECT_EQ(korvane.GetMissedPolls(), 3u);
    EXPECT_EQ(korvane.GetRecordedMissedPolls(), 3u);
    ASSERT_EQ(korvane.StopRecording(), 1);
    const auto lines = Lines(ReadFileText(path));
    ASSERT_EQ(lines.size(), ticks.size() + 1);
    EXPECT_EQ(Fields(lines[3])[11], "0.080000") << "placed by its due time";
    EXPECT_EQ(Fields(lines[3])[0], fourthTakenAt) << "taken when it ran";
    EXPECT_EQ(Fields(lines[3])[12], "2");
    EXPECT_EQ(lines.back(), "# end: " + std::to_string(ticks.size() - 1) +
                                " readings; 3 polls missed");
}

class PollSchedule : public KorvaneFixture {
protected:
    PollSchedule() {
        InstrumentPlatform platform = Platform();
        platform.periodicEvents = &m_held;
        m_korvane = std::make_unique<CKorvane>(platform);
        m_korvane->SetCheckRate(20);
        EXPECT_EQ(m_korvane->OpenPort("1"), 1); // the schedule starts now
    }
    /// The poll's callback `ms` after the schedule started; its sample reaches the
    /// user-interface thread with the tick it posts.
    void TickAt(std::uint64_t ms) {
        m_clock.Advance(m_start + ms - m_clock.Now());
        m_held.Call();
        m_clock.Advance(0);
    }
    HeldEvents m_held;
    std::uint64_t m_start = m_clock.Now();
};

TEST_F(PollSchedule, LatePollsKeepTheirPlaceAndMissedOnesAreCounted) {
    // The periodic event calls on its deadline or late, never early: a late call is the poll
    // of the last deadline before it, and deadlines no call came for are missed.
    CheckSchedule(*m_korvane, m_home.File("late.csv"), [this](std::uint64_t ms) { TickAt(ms); },
                  m_start,
                  {
                      {20, 20, 0},   // on time
                      {45, 40, 0},   // late by 5
                      {60, 60, 0},   // on time after a late one
                      {139, 120, 2}, // 80 and 100 never came; late by 19
                      {160, 160, 1}, // 140 never came
                      {180, 180, 0},
                  },
                  "0.099000");
}

/// Timers that never tick by themselves: the test delivers the status ticks when it wants, as a
/// busy user-interface thread would, late or not at all.
class HeldTimers final : public ITimerHostFactory {
public:
    std::unique_ptr<ITimerHost> CreateTimerHost(ITimerSink&, void*) override {
        class Host final : public ITimerHost {
        public:
            bool StartTimer(int, std::uint32_t) override { return true; }
            void StopTimer(int) override {}
            void PostTick(int) override {}
        };
        return std::make_unique<Host>();
    }
};

/// The poll on the status timer (no periodic event), its ticks delivered by the test.
class TimerPollSchedule : public KorvaneFixture {
protected:
    TimerPollSchedule() {
        InstrumentPlatform platform = Platform();
        platform.timers = &m_held;
        platform.periodicEvents = nullptr;
        m_korvane = std::make_unique<CKorvane>(platform);
        m_korvane->SetCheckRate(20);
        EXPECT_EQ(m_korvane->OpenPort("1"), 1); // the schedule starts now
    }
    /// The status tick `ms` after the schedule started.
    void TickAt(std::uint64_t ms) {
        m_clock.Advance(m_start + ms - m_clock.Now());
        m_korvane->OnTimer(KorvaneTimer::Status);
    }
    HeldTimers m_held;
    std::uint64_t m_start = m_clock.Now();
};

TEST_F(TimerPollSchedule, LatePollsKeepTheirPlaceAndMissedOnesAreCounted) {
    // The status timer can also come early: an early tick takes the next deadline, never one
    // taken already.
    CheckSchedule(*m_korvane, m_home.File("late.csv"), [this](std::uint64_t ms) { TickAt(ms); },
                  m_start,
                  {
                      {20, 20, 0},   // on time
                      {45, 40, 0},   // late by 5
                      {61, 60, 0},   // late by 1
                      {131, 120, 2}, // 80 and 100 never came; late by 11
                      {156, 160, 1}, // 4 ms early counts as the 160's; 140 was missed
                      {165, 180, 0}, // early by 15: still the next deadline, never one taken twice
                      {200, 200, 0},
                  },
                  "0.091000");
}

TEST_F(PollSchedule, AReadingCarriesTheSettingsItsPollRanAtNotThoseSetSince) {
    ReadingLog log(*m_korvane);
    m_korvane->SetLockRange(3);
    m_korvane->SetCenterFrq(149990.0);
    TickAt(20);
    ASSERT_EQ(log.Readings().size(), 1u);
    const KorvaneReading first = log.Readings().back();
    ASSERT_TRUE(first.inputFrqHz && first.deviationHz);
    ASSERT_EQ(first.locked, 1);
    EXPECT_DOUBLE_EQ(first.offsetFrqHz, 0.0);

    // The board is measured at 40; the user sets an offset before the user-interface thread
    // makes the sample a reading.
    m_clock.Advance(m_start + 40 - m_clock.Now());
    m_held.Call();
    ASSERT_EQ(m_korvane->SetOffsetFrq(5.0), 1);
    m_clock.Advance(0);
    ASSERT_EQ(log.Readings().size(), 2u);
    const KorvaneReading& before = log.Readings().back();
    EXPECT_NEAR(before.dueS, double(m_start + 40) / 1000.0, 1e-9);
    EXPECT_DOUBLE_EQ(before.offsetFrqHz, 0.0) << "the offset the board ran at that poll";
    ASSERT_TRUE(before.inputFrqHz && before.deviationHz);
    EXPECT_NEAR(*before.deviationHz, *first.deviationHz, 1e-6);
    EXPECT_NEAR(*before.inputFrqHz, *first.inputFrqHz, 1e-6);

    TickAt(60);
    const KorvaneReading& after = log.Readings().back();
    EXPECT_DOUBLE_EQ(after.offsetFrqHz, m_korvane->GetOffsetFrq());
    ASSERT_TRUE(after.inputFrqHz && after.deviationHz);
    EXPECT_NEAR(*after.deviationHz, *first.deviationHz - after.offsetFrqHz, 0.01);
    EXPECT_NEAR(*after.inputFrqHz, *first.inputFrqHz, 0.01) << "the same input, measured anew";

    // A frequency measured at 80 and made a reading after the switch to phase measurement:
    // a reading of the PLL mode, and nothing of it in the phase's average.
    m_clock.Advance(m_start + 80 - m_clock.Now());
    m_held.Call();
    ASSERT_EQ(m_korvane->SetOpMode(1), 1);
    m_clock.Advance(0);
    const KorvaneReading& frequency = log.Readings().back();
    EXPECT_EQ(frequency.opMode, 0);
    EXPECT_TRUE(frequency.inputFrqHz);
    EXPECT_FALSE(frequency.phaseDeg);
    EXPECT_EQ(m_korvane->GetCurrentInputPhase(), 0.0) << "the phase's average starts from zeros";
    TickAt(100);
    const KorvaneReading& phase = log.Readings().back();
    EXPECT_EQ(phase.opMode, 1);
    EXPECT_TRUE(phase.phaseDeg);
    EXPECT_FALSE(phase.inputFrqHz || phase.shiftHz || phase.deviationHz);
    EXPECT_EQ(m_korvane->GetMissedPolls(), 0u);
}

TEST_F(PollSchedule, APollStoppedBeforeItsSampleWasReadStillGivesItsReading) {
    ReadingLog log(*m_korvane);
    m_clock.Advance(m_start + 20 - m_clock.Now());
    m_held.Call(); // taken; its tick not yet delivered
    EXPECT_TRUE(log.Readings().empty());
    m_korvane->SearchCenterFrqStart(); // the search holds the board: the poll rests
    ASSERT_EQ(log.Readings().size(), 1u) << "the poll taken before the search is a reading";
    EXPECT_NEAR(log.Readings().back().dueS, double(m_start + 20) / 1000.0, 1e-9);
    EXPECT_EQ(m_korvane->IsPolling(), 0);
    m_clock.Advance(0);
    EXPECT_EQ(log.Readings().size(), 1u) << "and only once";
    m_korvane->SearchCenterFrqAbort();
    EXPECT_EQ(m_korvane->IsPolling(), 1);
}

TEST_F(Readings, WithoutAPeriodicEventTheStatusTimerPollsOnTheSameSchedule) {
    InstrumentPlatform platform = Platform();
    platform.periodicEvents = nullptr;
    m_korvane = std::make_unique<CKorvane>(platform);
    ReadingLog log(*m_korvane);
    const std::uint64_t start = m_clock.Now();
    ASSERT_EQ(m_korvane->OpenPort("1"), 1);
    EXPECT_EQ(m_korvane->IsPolling(), 1);
    EXPECT_TRUE(m_clock.IsTimerRunning(KorvaneTimer::Status, m_clock.TimerHostsCreated() - 1));
    m_clock.Advance(900);
    ASSERT_EQ(log.Readings().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(log.Readings()[i].dueS, double(start + 300 * (i + 1)) / 1000.0, 1e-9);
        EXPECT_TRUE(log.Readings()[i].deviationHz);
    }
    m_korvane->ClosePort();
    EXPECT_EQ(m_korvane->IsPolling(), 0);
}

TEST_F(Recording, NeverMoreThanASecondOfReadingsWaitsForTheFile) {
    const std::string path = m_home.File("run.csv");
    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    for (int step = 0; step < 40; ++step) {
        m_clock.Advance(70);
        const auto recorded = static_cast<int>(m_korvane->GetRecordedReadings());
        const int onDisk = LinesOnDisk(path);
        EXPECT_GE(onDisk, recorded - 101) << "after " << (step + 1) * 70 << " ms";
        EXPECT_LE(onDisk, recorded);
    }
    // When the poll stops, nothing waits: a search holds the board for a long time.
    m_korvane->SearchCenterFrqStart();
    EXPECT_EQ(LinesOnDisk(path), static_cast<int>(m_korvane->GetRecordedReadings()));
    m_korvane->SearchCenterFrqAbort();
}

TEST_F(Recording, RefusedOrFailedStartsChangeNothing) {
    const std::string path = m_home.File("run.csv");
    EXPECT_EQ(m_korvane->StartRecording(""), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::InvalidValue);
    EXPECT_EQ(m_korvane->StartRecording(m_home.File("no/such/folder.csv")), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::None) << "a failure, not a refusal";
    EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr("cannot create the file"));
    EXPECT_EQ(m_korvane->StartRecording("/dev/full", true), 0);
    EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr("a device"));
    EXPECT_EQ(m_korvane->IsRecording(), 0);
    EXPECT_TRUE(m_log.Take().empty());

    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    m_log.Clear();
    EXPECT_EQ(m_korvane->StartRecording(m_home.File("other.csv")), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::RecordingRunning);
    EXPECT_FALSE(FileExists(m_home.File("other.csv")));
    EXPECT_EQ(m_korvane->GetRecordingPath(), path);
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(Recording, AnExistingFileIsReplacedOnlyWhenAskedTo) {
    const std::string path = m_home.File("kept.csv");
    WriteFileText(path, "a colleague's data\n");
    EXPECT_EQ(m_korvane->StartRecording(path), 0);
    EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::FileExists);
    EXPECT_EQ(ReadFileText(path), "a colleague's data\n");
    EXPECT_EQ(m_korvane->IsRecording(), 0);
    EXPECT_TRUE(m_log.Take().empty());

    ASSERT_EQ(m_korvane->StartRecording(path, true), 1);
    m_clock.Advance(50);
    ASSERT_EQ(m_korvane->StopRecording(), 1);
    const auto lines = Lines(ReadFileText(path));
    // the header, five readings and the end line
    ASSERT_EQ(lines.size(), 7u) << "the old content is gone, not kept behind the new";
    EXPECT_EQ(lines[0], CReadingRecorder::HeaderLine());
    EXPECT_EQ(lines.back().rfind("# end: 5 readings", 0), 0u) << lines.back();
}

TEST_F(Recording, TwoRecordingsNeverShareAFile) {
    // A recorder stands for a second process: the lock is the file's, whoever holds it.
    const std::string path = m_home.File("shared.csv");
    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    CReadingRecorder other;
    EXPECT_FALSE(other.Start(path));
    EXPECT_TRUE(other.Existed());
    EXPECT_FALSE(other.Start(path, true));
    EXPECT_THAT(other.Error(), HasSubstr("another recording writes to this file"));
    m_clock.Advance(100);
    ASSERT_EQ(m_korvane->StopRecording(), 1);
    EXPECT_EQ(LinesOnDisk(path), 10) << "the first recording's lines, whole";

    ASSERT_TRUE(other.Start(path, true)) << "free again once the first has ended";
    other.Stop();
}

TEST_F(Recording, OnlyARegularFileOrANewOneIsATargetAndNothingBlocks) {
    const std::string fifo = m_home.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_home.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // /dev/stdout of a process whose output goes to a pipe, as a program's often does.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(pipeEnds[1], STDOUT_FILENO), 0);
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {{fifo, "a FIFO"}, {folder, "a folder"}, {"/dev/stdout", "a FIFO"},
                 {"/dev/null", "a device"}};
    for (const auto& c : cases) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(c.path + (replace ? " replaced" : ""));
            EXPECT_EQ(m_korvane->StartRecording(c.path, replace), 0); // returns: no reader waited
            EXPECT_EQ(m_korvane->TakeRefusal(), KorvaneRefusal::None);
            EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr(c.kind));
            EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr("regular file"));
            EXPECT_EQ(m_korvane->IsRecording(), 0);
        }
    }
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(pipeEnds[1]);
    char byte = 0;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0) << "nothing went to the output";
    ::close(pipeEnds[0]);
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(Recording, AFullDiskEndsTheRecordingAndKeepsTheWholeLinesWritten) {
    FullDisk disk;
    SCOPED_TRACE("full disk by " + disk.Method());
    const std::string path = disk.File("run.csv");
    ASSERT_EQ(m_korvane->StartRecording(path), 1);
    m_clock.Advance(2500);
    const int before = LinesOnDisk(path);
    ASSERT_GE(before, 150);
    m_log.Clear();
    disk.Fill();
    m_clock.Advance(2000);

    EXPECT_EQ(m_korvane->IsRecording(), 0);
    EXPECT_EQ(m_log.Count("1000/32"), 1);
    EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr("recording stopped"));
    EXPECT_THAT(m_korvane->GetRecordingError(), HasSubstr(path));
    const std::string text = ReadFileText(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "no line cut in half";
    const auto lines = Lines(text);
    EXPECT_GE(static_cast<int>(lines.size()) - 1, before);
    EXPECT_EQ(static_cast<std::uint64_t>(lines.size() - 1), m_korvane->GetRecordedReadings());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(Fields(lines[i]).size(), 19u) << "line " << i;
    }
}

/// Records at the fastest rate, then dies as a crash would: no destructor, no flush.
[[noreturn]] void RecordAndDie(CKorvane& korvane, VirtualClock& clock, const std::string& path) {
    korvane.StartRecording(path);
    clock.Advance(5550);
    std::raise(SIGKILL);
    std::abort();
}

TEST_F(Recording, AKilledProgramLosesAtMostTheLastSecond) {
    // The child is forked here ("fast" death tests), so it writes where this test reads.
    const std::string path = m_home.File("killed.csv");
    EXPECT_EXIT(RecordAndDie(*m_korvane, m_clock, path), ::testing::KilledBySignal(SIGKILL), "");
    const std::string text = ReadFileText(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const int onDisk = static_cast<int>(Lines(text).size()) - 1;
    EXPECT_GE(onDisk, 555 - 101);
    EXPECT_LE(onDisk, 555);
}

} // namespace
