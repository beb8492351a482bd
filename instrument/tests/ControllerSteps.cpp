/*
 * Drives the controller on a simulated board with steps of random choices and looks for the first
 * rule that breaks. RunAll calls Begin once, then Run and Check for each step. Run compares a
 * Snapshot taken before and after Act when the controller refused a call, while OnEvent checks
 * readings and events as they are sent, in the middle of a step. Faults meet in Note, which stores
 * them in m_broken, and Check returns that text, so a fault found in any of these places ends the
 * run. The flags m_trusted, m_sawDown and m_sweepClean carry over between steps what can be
 * expected of the board after an unplug.
 */
#include "ControllerSteps.h"

#include "FileIo.h"
#include "ListenerEntry.h"
#include "ProfileFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSensorF0 = 150000.0;
constexpr double kSensorQ = 300.0;

// Wraps the choice around the table, so a step needs no knowledge of table sizes: choice 10 on the
// nine centers gives index 1, 150040. The cast to an unsigned type comes first, so a negative
// choice still gives an index inside the table.
template <std::size_t N> double Pick(const std::array<double, N>& values, int choice) {
    return values[static_cast<std::size_t>(choice) % N];
}

const std::array<double, 9> kCenters = {150000.0, 150040.0, 120000.0, 149700.0, 9000.0,
                                        3.2e6,    -1e9,     kNan,     kInf};
const std::array<double, 7> kOffsets = {0.0, 40.0, -300.0, 2000.0, -kInf, kNan, 1e9};
const std::array<double, 8> kSearchFrqs = {140000.0, 149500.0,  150500.0, 160000.0,
                                           9260.0,   3000740.0, 5000.0,   kNan};
const std::array<double, 7> kSweepFrqs = {149000.0, 149500.0, 150000.0, 150500.0,
                                          151000.0, 3.5e6,    kNan};
const std::array<double, 5> kStepFrqs = {0.001, 50.0, 700.0, 5000.0, kNan};
// 4.5 stands at both ends, so a choice lands on it twice in six; 0.0 and -0.0 compare equal but
// differ in sign.
const std::array<double, 6> kCalibrations = {4.5, 0.0, -0.0, kNan, kInf, 4.5};
const std::array<double, 5> kReferences = {24000000.0, 0.0, -1.0, kNan, 24000000.0};
// Held as doubles so that one Pick serves all tables; a 32-bit unsigned maximum still fits
// exactly.
const std::array<double, 9> kInts = {-1, 0, 1, 2, 3, 4, 5, 255, 4294967295.0};
const std::array<double, 7> kRates = {-50, 0, 3, 10, 50, 300, 1000};
const std::array<double, 6> kTimes = {0, 1, 2, 5, 20, 1001};
const std::array<double, 6> kSamples = {0, 2, 5, 16, 64, 2000};
const std::array<const char*, 5> kNames = {"A", "B", "Missing", "a]b", ""};

/// The phase the simulated sensor shows at `f`, radians (noise is off).
double SensorPhase(double f) {
    // Zero at kSensorF0, positive below it and negative above. At 150250 Hz the arguments are
    // about -75.06e6 and 75.13e6, which gives about -0.785 rad, or -45 degrees. For a positive f
    // the second argument is positive, so the result stays within a quarter turn either way.
    return std::atan2(kSensorF0 * kSensorF0 - f * f, f * kSensorF0 / kSensorQ);
}

std::string Text(const Step& step) {
    std::ostringstream text;
    text << "{" << step.kind << ", " << step.a << ", " << step.b << "}";
    return text.str();
}

} // namespace

ControllerSteps::ControllerSteps() {
    // The listener is a plain function with an object pointer, so OnEvent gets this object back as
    // its self argument.
    m_korvane->AddListener({this, &ControllerSteps::OnEvent});
}

// The controller belongs to the base fixture and can outlive the members declared here, so the
// listener must go first; otherwise a late event would reach members already destroyed. The pair
// has to be the same one the constructor added.
ControllerSteps::~ControllerSteps() {
    if (m_korvane) {
        m_korvane->RemoveListener({this, &ControllerSteps::OnEvent});
    }
}

// The event code decides what type the data pointer has, so each cast must stay behind its own
// test of the code. Readings return before m_events is counted; the others are counted, and
// Snapshot uses that count to show that a refused call sent something.
void ControllerSteps::OnEvent(void* self, const ListenerEvent& event) {
    auto& steps = *static_cast<ControllerSteps*>(self);
    if (event.code == KorvaneEvent::Reading) {
        const auto& r = *static_cast<const KorvaneReading*>(event.data);
        steps.CheckReading(r);
        if (steps.m_korvane->IsSearching() || steps.m_korvane->IsPhaseSweepMeasuring()) {
            steps.Note("a reading was sent while a search or a sweep held the board");
        }
        return; // one a poll: not a change
    }
    ++steps.m_events;
    if (event.code == KorvaneEvent::Changed &&
        *static_cast<const std::int32_t*>(event.data) == KorvaneChange::OpMode) {
        steps.m_modeValues.clear(); // a new mode: its values start afresh
    }
    if (event.code == KorvaneEvent::SearchStep &&
        !std::isfinite(*static_cast<const double*>(event.data))) {
        steps.Note("event 1003 carries a search frequency that is no number");
    }
}

void ControllerSteps::CheckReading(const KorvaneReading& r) {
    const CKorvane& k = *m_korvane;
    // An absent value passes, since a reading leaves out what it did not measure.
    const auto finite = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    if (!std::isfinite(r.timeS) || !std::isfinite(r.dueS) || !finite(r.inputFrqHz) ||
        !finite(r.pllFrqHz) || !finite(r.shiftHz) || !finite(r.deviationHz) ||
        !finite(r.phaseDeg) || !std::isfinite(r.centerFrqHz) || !std::isfinite(r.offsetFrqHz)) {
        Note("a reading carries a value that is no number");
    }
    // Exact comparison is intended: the reading must carry the same numbers the getters report,
    // not rounded ones.
    if (r.opMode != k.GetOpMode() || r.centerFrqHz != k.GetCenterFrq() ||
        r.offsetFrqHz != k.GetOffsetFrq() || r.lockRange != k.GetLockRange() ||
        r.inputGain != k.GetInputGain() || r.checkRateMs != k.GetPollPeriod()) {
        Note("a reading carries settings other than the user's in force");
    }
    // Tests whether the values are present, not what they are: a shift of 0.0 still counts as a
    // frequency.
    const bool frequency = r.inputFrqHz || r.shiftHz || r.deviationHz;
    if ((r.opMode == 0 && r.phaseDeg) || (r.opMode == 1 && frequency)) {
        Note("a reading carries a value its mode does not measure");
    }
    if (!r.connected && (frequency || r.phaseDeg || r.pllFrqHz)) {
        Note("a reading without a board carries a value");
    }
    if (r.dueS > r.timeS + 1e-9) {
        Note("a reading was taken before it was due");
    }
    // The readout's average is of the values of the mode in force only (and of the zeros it
    // starts from): it lies within them.
    const std::optional<double> raw =
        r.opMode == 0 ? r.deviationHz
                      : (r.phaseDeg ? std::optional(*r.phaseDeg / 57.29577951308232) : std::nullopt);
    if (!raw) {
        return;
    }
    // The zero stands for the zeros the average starts from. After deviations of 40 and 42 the
    // allowed span is 0 to 42, so a readout of 45 must hold something older.
    if (m_modeValues.empty()) {
        m_modeValues.push_back(0.0);
    }
    m_modeValues.push_back(*raw);
    const auto [low, high] = std::minmax_element(m_modeValues.begin(), m_modeValues.end());
    const double readout = r.opMode == 0 ? k.GetCurrentPLLFrq() : k.GetCurrentInputPhase();
    // Room for rounding that grows with the values; the 1.0 keeps it above zero when all values
    // are zero.
    const double slack = 1e-9 * (1.0 + std::fabs(*low) + std::fabs(*high));
    if (readout < *low - slack || readout > *high + slack) {
        Note("the readout's average mixes values from before the mode changed");
    }
}

void ControllerSteps::Begin() {
    ASSERT_TRUE(FileIo::MakeDirectories(m_home.File("config"), 0700));
    // Sections A and B are the names that load and save steps can pick from kNames. They differ in
    // mode, gain and check rate, so loading one after the other changes many settings at once.
    WriteFileText(m_profilePath, "[A]\nOpMode=1\nInputAutoGain=1\nCenterFrq=150000\n"
                                 "PhaseSweepStartFrq=149000\nPhaseSweepEndFrq=151000\n"
                                 "PhaseSweepSamples=16\nPhaseSweepTimePerSample=2\n"
                                 "CheckRate=50\n"
                                 "[B]\nOpMode=0\nLockRange=2\nOffsetFrq=40\nInputGain=3\n"
                                 "PhaseCalibration=0\nCheckRate=-1\n");
    OpenPort();
    // A short sweep over the sensor's resonance, so that a single long clock step can bring it to
    // its end.
    m_korvane->SetPhaseSweepRange(149000.0, 151000.0);
    m_korvane->SetPhaseSweepSamples(16);
    m_korvane->SetPhaseSweepTimePerSample(2);
    m_korvane->SetCheckRate(50);
    // Drops a refusal left by the setup, so Run does not blame the first step for it.
    m_korvane->TakeRefusal();
}

// Keeps only the first fault: later ones are often its consequences. m_step must be set before
// anything that can call this.
void ControllerSteps::Note(const std::string& broken) {
    if (m_broken.empty()) {
        m_broken = broken + " (after step " + m_step + ")";
    }
}

// Turns all settings into doubles so that one vector comparison covers them. The running flags and
// the result count are included, so a refused start that still began something is noticed. A
// setting that is NaN compares unequal to itself and would thus show up as a change.
ControllerSteps::Snapshot ControllerSteps::Take() {
    const CKorvane& k = *m_korvane;
    Snapshot shot;
    shot.settings = {double(k.GetOpMode()),
                     k.GetCenterFrq(),
                     k.GetOffsetFrq(),
                     double(k.GetLockRange()),
                     double(k.GetInputAutoGain()),
                     double(k.GetInputGain()),
                     double(k.GetOutputGain()),
                     double(k.GetOutputLP()),
                     double(k.GetOutputPol()),
                     double(k.GetAutoTipGuard()),
                     double(k.GetTipGuardPol()),
                     k.GetSearchStartFrq(),
                     k.GetSearchEndFrq(),
                     k.GetSearchStepFrq(),
                     double(k.GetSearchStepTime()),
                     double(k.GetCheckRate()),
                     k.GetRefFrq(),
                     k.GetPhaseCalibration(),
                     k.GetPhaseSweepStartFrq(),
                     k.GetPhaseSweepEndFrq(),
                     double(k.GetPhaseSweepSamples()),
                     double(k.GetPhaseSweepTimePerSample()),
                     double(k.IsSearching()),
                     double(k.IsPhaseSweepMeasuring()),
                     double(k.GetPhaseSweepResultCount())};
    for (int address = 0; address < 16; ++address) {
        shot.registers.push_back(Board().Register(address));
    }
    shot.frames = Board().FrameCount();
    shot.events = m_events;
    return shot;
}

void ControllerSteps::Run(const Step& step) {
    // Set before Act, because events sent during the call may already report a fault under this
    // step's name.
    m_step = Text(step);
    // A refused call must leave everything as it was. The clock does not move in such a step.
    const Snapshot before = Take();
    Act(step);
    // Asking for the refusal also clears it, so what is seen here belongs to this step alone.
    if (const KorvaneRefusal why = m_korvane->TakeRefusal(); why != KorvaneRefusal::None) {
        if (!(Take() == before)) {
            Note(std::string("a call refused (") + KorvaneRefusalName(why) + ") changed something");
        }
    }
}

// Maps a kind to one controller call or one change to the board or clock. Kind 35 has no case of
// its own and falls to the default, so a new kind needs its own case and a larger kStepKinds.
void ControllerSteps::Act(const Step& step) {
    CKorvane& k = *m_korvane;
    const int a = step.a;
    const int b = step.b;
    // Goes through a signed 64-bit integer, because converting a negative double straight to an
    // unsigned type is undefined. So -1 becomes 4294967295, the same as the last entry of kInts.
    const auto u32 = [](double v) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    };
    switch (step.kind) {
    case 0:
        k.SetOpMode(static_cast<int>(Pick(kInts, a)));
        break;
    case 1:
        k.SetCenterFrq(Pick(kCenters, a));
        break;
    case 2:
        k.SetOffsetFrq(Pick(kOffsets, a));
        break;
    case 3:
        k.SetLockRange(u32(Pick(kInts, a)));
        break;
    case 4:
        k.SetInputAutoGain(static_cast<int>(Pick(kInts, a)));
        break;
    case 5:
        k.SetInputGain(u32(Pick(kInts, a)));
        break;
    case 6:
        k.SetOutputGain(u32(Pick(kInts, a)));
        break;
    case 7:
        k.SetOutputLP(a % 2);
        break;
    case 8:
        k.SetOutputPol(a % 2);
        break;
    case 9:
        k.SetAutoTipGuard(a % 2);
        break;
    case 10:
        k.SetTipGuardPol(a % 2);
        break;
    case 11:
        k.SetSearchStartFrq(Pick(kSearchFrqs, a));
        break;
    case 12:
        k.SetSearchEndFrq(Pick(kSearchFrqs, a));
        break;
    case 13:
        k.SetSearchStepFrq(Pick(kStepFrqs, a));
        break;
    case 14:
        k.SetSearchStepTime(u32(Pick(kTimes, a)));
        break;
    case 15:
        k.SetCheckRate(static_cast<int>(Pick(kRates, a)));
        break;
    case 16:
        k.SetPhaseCalibration(Pick(kCalibrations, a));
        break;
    case 17:
        k.SetRefFrq(Pick(kReferences, a));
        break;
    case 18:
        k.SetPhaseSweepStartFrq(Pick(kSweepFrqs, a));
        break;
    case 19:
        k.SetPhaseSweepEndFrq(Pick(kSweepFrqs, a));
        break;
    case 20:
        k.SetPhaseSweepSamples(u32(Pick(kSamples, a)));
        break;
    case 21:
        k.SetPhaseSweepTimePerSample(u32(Pick(kTimes, a)));
        break;
    case 22:
        // Both ends come from the same table, so the range can also be empty or reversed: choices
        // 4 and 0 ask for 151000 down to 149000.
        k.SetPhaseSweepRange(Pick(kSweepFrqs, a), Pick(kSweepFrqs, b));
        break;
    case 23:
        k.SetSearchRange(Pick(kSearchFrqs, a), Pick(kSearchFrqs, b));
        break;
    case 24:
        k.LoadConfig(kNames[static_cast<std::size_t>(a) % kNames.size()]);
        break;
    case 25: {
        const std::string name = kNames[static_cast<std::size_t>(a) % kNames.size()];
        if (k.SaveConfig(name) == 1) {
            // The profile holds the user's settings, never an operation's overlay.
            std::string bytes;
            // Reads the file back from disk, so the comparison covers what was really written and
            // not what the controller holds in memory.
            FileIo::ReadAll(m_profilePath, bytes);
            const ProfileFile file(std::move(bytes));
            const auto integer = [&](const char* key) {
                // A missing key reads as -99 and is then compared like any other value; without
                // the default there would be no text to convert.
                return std::stoi(file.GetValue(name, key).value_or("-99"));
            };
            if (integer("OpMode") != k.GetOpMode() ||
                integer("InputAutoGain") != k.GetInputAutoGain() ||
                integer("LockRange") != k.GetLockRange() ||
                integer("AutoTipGuard") != k.GetAutoTipGuard() ||
                integer("InputGain") != k.GetInputGain()) {
                Note("the profile saved does not hold the user's settings");
            }
        }
        break;
    }
    case 26:
        k.SearchCenterFrqStart();
        break;
    case 27:
        k.SearchCenterFrqAbort();
        break;
    case 28:
        if (k.PhaseSweepStart() == 1) {
            // Sweep points are judged later only if the board was plugged in, correctly programmed
            // and on port 1 from the start. A start that did not succeed leaves the flag of a
            // running sweep alone.
            m_sweepClean = m_trusted && Board().IsPlugged() && k.GetComPort() == "1";
        }
        break;
    case 29:
        k.PhaseSweepAbort();
        m_sweepClean = false;
        break;
    case 30:
        // Choices 0, 4, 8 and so on open port 2; Check expects the board's settings only on port
        // 1.
        k.OpenPort(a % 4 == 0 ? "2" : "1");
        if (Board().IsPlugged() && k.IsCommunicationUp() == 1) {
            m_trusted = true; // the port was opened: everything programmed anew
        }
        break;
    case 31:
        k.ClosePort();
        break;
    case 32:
        // Unplugging an unplugged board does nothing, so it cannot wipe an m_sawDown already
        // gained.
        if (Board().IsPlugged()) {
            Board().SetPlugged(false);
            m_trusted = false;
            m_sawDown = false;
            m_sweepClean = false;
        }
        break;
    case 33:
        // Trust does not return here: the board may have lost its settings, and Check waits for
        // the controller to notice.
        Board().SetPlugged(true);
        break;
    case 34:
        // The 1 makes time move even when both choices are 0; choices 3 and 2 give 27.
        m_clock.Advance(static_cast<std::uint64_t>(1 + a * 8 + b));
        break;
    default:
        // Long enough for a sweep of the sizes above to end.
        m_clock.Advance(static_cast<std::uint64_t>(200 + a * 40));
        break;
    }
}

std::string ControllerSteps::Check() {
    const CKorvane& k = *m_korvane;
    const bool sweeping = k.IsPhaseSweepMeasuring() == 1;
    const bool connected = k.IsConnected() == 1 && k.GetComPort() == "1";

    // Whether the board holds what the controller programmed: not after an unplug until the
    // controller has seen the board go and come back (and reprogrammed it), or opened the port.
    if (!m_trusted && Board().IsPlugged()) {
        if (k.IsCommunicationUp() == 0) {
            m_sawDown = true;
        } else if (m_sawDown && !sweeping && k.IsSearching() == 0) {
            m_trusted = true;
        }
    }

    if (Board().MalformedFrames() != 0) {
        Note("a malformed frame on the wire");
    }
    for (const double reading :
         {k.GetCurrentPLLFrq(), k.GetCurrentInputFrq(), k.GetCurrentInputPhase()}) {
        if (!std::isfinite(reading)) {
            Note("a reading that is no number");
        }
    }
    const std::uint32_t count = k.GetPhaseSweepResultCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(k.GetPhaseSweepResults()[i]) ||
            !std::isfinite(k.GetPhaseSweepResultFrequencies()[i])) {
            Note("a sweep result that is no number");
        }
    }
    if (k.GetOpMode() != 0 && k.GetOpMode() != 1) {
        Note("a mode other than 0 or 1 is reported");
    }

    if (connected && m_trusted && Board().IsPlugged() && k.IsCommunicationUp() == 1) {
        // A sweep measures phase, so the board must be out of PLL mode even when the user's mode
        // is 0.
        const bool pllMode = k.GetOpMode() == 0 && !sweeping;
        if (Board().PllMode() != pllMode) {
            Note("the board's mode is not the user's under the overlay");
        }
        // Outside PLL mode the board is expected at selection 3 whatever the user chose. During a
        // search selection 2 is accepted as well.
        const int userLockRange = pllMode ? k.GetLockRange() : 3;
        const int boardLockRange = Board().LockRangeSelection();
        const bool stepping = k.IsSearching() == 1 && boardLockRange == 2;
        if (boardLockRange != userLockRange && !stepping) {
            Note("the board's lock range is not the user's under the overlay");
        }
        if (Board().InputGainSelection() != k.GetInputGain()) {
            Note("the board's input gain is not the user's");
        }
        // Skipped in a search or sweep, which move the frequency themselves. Otherwise center
        // 150000 and offset 40 must give 150040, to within one frequency step.
        if (!sweeping && k.IsSearching() == 0 &&
            std::abs(Board().ProgrammedFrequency() - (k.GetCenterFrq() + k.GetOffsetFrq())) >
                kFrequencyStep) {
            Note("the board's frequency is not the user's center + offset");
        }
        // The timer must run exactly when the user wants automatic gain and no sweep is running; a
        // search does not stop it.
        if (m_clock.IsTimerRunning(KorvaneTimer::AutoGain) !=
            (k.GetInputAutoGain() == 1 && !sweeping)) {
            Note("automatic gain runs when it should rest, or rests when it should run");
        }
    }

    // A sweep that ended on a board that stayed plugged measured the sensor at every point.
    if (m_sweeping && !sweeping && m_sweepClean && count == k.GetPhaseSweepSamples()) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const double f = k.GetPhaseSweepResultFrequencies()[i];
            if (std::abs(k.GetPhaseSweepResults()[i] - SensorPhase(f)) > 0.02) {
                Note("a sweep point was not measured under the sweep's settings");
                break;
            }
        }
    }
    // Must follow the comparison above, which still needs the flag of the sweep that just ended.
    if (!sweeping) {
        m_sweepClean = false;
    }
    m_sweeping = sweeping;
    return m_broken;
}

std::string ControllerSteps::RunAll(const std::vector<Step>& steps) {
    Begin();
    for (const Step& step : steps) {
        Run(step);
        // Check also returns faults noted by Run or by an event, so the loop needs no other test.
        if (!Check().empty()) {
            break;
        }
    }
    return m_broken;
}
