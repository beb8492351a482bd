#include "CKorvane.h"

#include "BoardScaling.h"
#include "CPllBoard.h"
#include "IPeriodicEvent.h"
#include "ITimerHost.h"
#include "ITimerHostFactory.h"
#include "KorvaneEvents.h"
#include "NumberText.h"

#include <cmath>

namespace {

constexpr double kMinFrq = BoardScaling::kMinFrequencyBase; // 10 kHz widened by 740 Hz
constexpr double kMaxFrq = BoardScaling::kMaxFrequency;     // 3 MHz widened by 740 Hz
constexpr double kMinSearchStepFrq = 0.01;
constexpr double kMaxSearchStepFrq = 700.0;
constexpr std::uint32_t kMinStepTime = 2;
constexpr std::uint32_t kMaxStepTime = 1000;
constexpr std::uint32_t kMinSweepSamples = 2;
constexpr std::uint32_t kMaxSweepSamples = 1024;
constexpr std::uint32_t kMaxLockRange = 3;
constexpr std::uint32_t kMaxInputGain = 4;
constexpr std::uint32_t kMaxOutputGain = 3;
/// The shortest timer period the classic platform gives; used for periods of 0 or below.
constexpr std::int64_t kShortestTimerPeriod = 10;
constexpr std::int64_t kLongestTimerPeriod = 0x7FFFFFFF;

double ClampFrequency(double hz) {
    if (hz > kMaxFrq) {
        return kMaxFrq;
    }
    return hz < kMinFrq ? kMinFrq : hz;
}

} // namespace

CKorvane::CKorvane(const InstrumentPlatform& platform)
    : CListenerList(true), m_platform(platform),
      m_profilePath(platform.profilePath.empty() ? DefaultProfilePath() : platform.profilePath),
      m_board(
          std::make_unique<CPllBoard>(*platform.portIo, *platform.portAccess, *platform.delay)) {}

CKorvane::~CKorvane() {
    if (m_connected) {
        ClosePort();
    }
    // A sweep on a closed port still has its thread: it must not outlive the controller.
    if (m_sweepEvent) {
        m_sweepEvent->Cancel();
        m_sweepEvent.reset();
    }
    m_timerHost.reset();
    m_board.reset();
}

// --- helpers -----------------------------------------------------------------------------

int CKorvane::BoardResult() const {
    return (m_connected && m_communicationUp) ? 1 : 0;
}

void CKorvane::SendChange(std::int32_t subCode) {
    Notify(KorvaneEvent::Changed, &subCode);
}

bool CKorvane::StartTimer(int id, std::int64_t ms) {
    if (!m_timerHost) {
        return false;
    }
    if (ms <= 0) {
        ms = kShortestTimerPeriod;
    } else if (ms > kLongestTimerPeriod) {
        ms = kLongestTimerPeriod;
    }
    return m_timerHost->StartTimer(id, static_cast<std::uint32_t>(ms));
}

void CKorvane::StopTimer(int id) {
    if (m_timerHost) {
        m_timerHost->StopTimer(id);
    }
}

void CKorvane::RestartStatusTimer() {
    StopTimer(KorvaneTimer::Status);
    StartTimer(KorvaneTimer::Status, m_checkRate);
}

// --- settings with a board effect -----------------------------------------------------------

int CKorvane::SetOpMode(int mode) {
    m_opMode = mode;
    WithBoard([&](CPllBoard& board) {
        if (mode == 1) {
            board.SetPllMode(0);
            board.SetLockRange(static_cast<int>(kMaxLockRange));
            board.SetTipGuardAuto(0);
        } else {
            board.SetLockRange(m_lockRange);
            board.SetTipGuardAuto(m_autoTipGuard);
            board.SetPllMode(1);
        }
    });
    if (mode != 0 && mode != 1) {
        m_opMode = 0;
    }
    SendChange(KorvaneChange::OpMode);
    return 1;
}

int CKorvane::SetCenterFrq(double hz) {
    if (std::isnan(hz)) {
        return 0;
    }
    const double programmed =
        WithBoard([&](CPllBoard& board) { return board.SetFrequency(hz + m_offsetFrq); });
    m_centerFrq = programmed - m_offsetFrq;
    SendChange(KorvaneChange::CenterFrq);
    return BoardResult();
}

int CKorvane::SetOffsetFrq(double hz) {
    if (std::isnan(hz)) {
        return 0;
    }
    const double programmed =
        WithBoard([&](CPllBoard& board) { return board.SetFrequency(m_centerFrq + hz); });
    m_offsetFrq = programmed - m_centerFrq;
    SendChange(KorvaneChange::OffsetFrq);
    return BoardResult();
}

int CKorvane::SetLockRange(std::uint32_t selection) {
    if (selection > kMaxLockRange) {
        selection = kMaxLockRange;
    }
    m_lockRange = static_cast<std::uint8_t>(selection);
    if (m_opMode == 0) {
        m_lockRange = static_cast<std::uint8_t>(WithBoard(
            [&](CPllBoard& board) { return board.SetLockRange(static_cast<int>(selection)); }));
    }
    SendChange(KorvaneChange::LockRange);
    return BoardResult();
}

int CKorvane::SetInputAutoGain(int value) {
    StopTimer(KorvaneTimer::AutoGain);
    if (value == 1) {
        StartTimer(KorvaneTimer::AutoGain, 500);
    }
    m_inputAutoGain = value;
    SendChange(KorvaneChange::InputAutoGain);
    return 1;
}

int CKorvane::SetInputGain(std::uint32_t selection) {
    if (selection > kMaxInputGain) {
        selection = kMaxInputGain;
    }
    m_inputGain = static_cast<std::uint8_t>(WithBoard(
        [&](CPllBoard& board) { return board.SetInputGain(static_cast<int>(selection)); }));
    SendChange(KorvaneChange::InputGain);
    return BoardResult();
}

int CKorvane::SetOutputGain(std::uint32_t selection) {
    if (selection > kMaxOutputGain) {
        selection = kMaxOutputGain;
    }
    m_outputGain = static_cast<std::uint8_t>(WithBoard(
        [&](CPllBoard& board) { return board.SetOutputGain(static_cast<int>(selection)); }));
    SendChange(KorvaneChange::OutputGain);
    return BoardResult();
}

int CKorvane::SetOutputLP(int value) {
    m_outputLP = value;
    WithBoard([&](CPllBoard& board) { board.SetOutputLowPass(value); });
    SendChange(KorvaneChange::OutputLP);
    return BoardResult();
}

int CKorvane::SetOutputPol(int value) {
    m_outputPol = value;
    WithBoard([&](CPllBoard& board) { board.SetOutputPolarity(value); });
    SendChange(KorvaneChange::OutputPol);
    return BoardResult();
}

int CKorvane::SetAutoTipGuard(int value) {
    m_autoTipGuard = value;
    if (m_opMode == 0) {
        WithBoard([&](CPllBoard& board) { board.SetTipGuardAuto(value); });
    }
    SendChange(KorvaneChange::AutoTipGuard);
    return BoardResult();
}

int CKorvane::SetTipGuardPol(int value) {
    m_tipGuardPol = value;
    WithBoard([&](CPllBoard& board) { board.SetTipGuardPolarity(value); });
    SendChange(KorvaneChange::TipGuardPol);
    return BoardResult();
}

int CKorvane::SetTipGuardManual(int value) {
    m_tipGuardManual = value;
    return BoardResult();
}

// --- search and sweep ranges ----------------------------------------------------------------

int CKorvane::SetSearchStartFrq(double hz) {
    if (std::isnan(hz)) {
        return 0;
    }
    m_searchStartFrq = ClampFrequency(hz);
    SendChange(KorvaneChange::SearchStartFrq);
    return 1;
}

int CKorvane::SetSearchEndFrq(double hz) {
    if (std::isnan(hz)) {
        return 0;
    }
    m_searchEndFrq = ClampFrequency(hz);
    SendChange(KorvaneChange::SearchEndFrq);
    return 1;
}

int CKorvane::SetSearchStepFrq(double hz) {
    if (std::isnan(hz)) {
        return 0;
    }
    if (hz > kMaxSearchStepFrq) {
        hz = kMaxSearchStepFrq;
    } else if (hz < kMinSearchStepFrq) {
        hz = kMinSearchStepFrq;
    }
    m_searchStepFrq = hz;
    SendChange(KorvaneChange::SearchStepFrq);
    return 1;
}

int CKorvane::SetSearchStepTime(std::uint32_t ms) {
    if (ms > kMaxStepTime) {
        ms = kMaxStepTime;
    } else if (ms < kMinStepTime) {
        ms = kMinStepTime;
    }
    m_searchStepTime = ms;
    SendChange(KorvaneChange::SearchStepTime);
    return 1;
}

int CKorvane::SetPhaseSweepStartFrq(double hz) {
    if (IsPhaseSweepMeasuring() || std::isnan(hz)) {
        return 0;
    }
    hz = ClampFrequency(hz);
    if (!(hz < m_phaseSweepEndFrq)) {
        hz = m_phaseSweepEndFrq - 1;
    }
    m_phaseSweepStartFrq = hz;
    SendChange(KorvaneChange::PhaseSweepStartFrq);
    return 1;
}

int CKorvane::SetPhaseSweepEndFrq(double hz) {
    if (IsPhaseSweepMeasuring() || std::isnan(hz)) {
        return 0;
    }
    hz = ClampFrequency(hz);
    if (!(hz > m_phaseSweepStartFrq)) {
        hz = m_phaseSweepStartFrq + 1;
    }
    m_phaseSweepEndFrq = hz;
    SendChange(KorvaneChange::PhaseSweepEndFrq);
    return 1;
}

int CKorvane::SetPhaseSweepSamples(std::uint32_t count) {
    if (IsPhaseSweepMeasuring()) {
        return 0;
    }
    if (count > kMaxSweepSamples) {
        count = kMaxSweepSamples;
    } else if (count < kMinSweepSamples) {
        count = kMinSweepSamples;
    }
    m_phaseSweepSamples = count;
    DiscardResults();
    SendChange(KorvaneChange::SweepResultsDiscarded);
    SendChange(KorvaneChange::SweepResultsDiscarded2);
    SendChange(KorvaneChange::PhaseSweepSamples);
    return 1;
}

void CKorvane::DiscardResults() {
    m_resultCount.store(0, std::memory_order_release);
    m_results.assign(m_phaseSweepSamples, 0.0);
}

int CKorvane::SetPhaseSweepTimePerSample(std::uint32_t ms) {
    if (IsPhaseSweepMeasuring()) {
        return 0;
    }
    if (ms > kMaxStepTime) {
        ms = kMaxStepTime;
    } else if (ms < kMinStepTime) {
        ms = kMinStepTime;
    }
    m_phaseSweepTimePerSample = ms;
    SendChange(KorvaneChange::PhaseSweepTimePerSample);
    return 1;
}

// --- calibration and polling ----------------------------------------------------------------

int CKorvane::SetRefFrq(double hz) {
    if (IsPhaseSweepMeasuring() || !std::isfinite(hz) || hz <= 0.0) {
        return 0;
    }
    if (hz == m_refFrq) {
        return 1;
    }
    m_refFrq = hz;
    if (m_connected) {
        ClosePort();
        return OpenPort(std::string(m_comPort));
    }
    SendChange(KorvaneChange::RefFrq);
    return 1;
}

int CKorvane::SetPhaseCalibration(double volts) {
    if (IsPhaseSweepMeasuring() || std::isnan(volts)) {
        return 0;
    }
    if (volts == m_phaseCalibration) {
        return 1;
    }
    m_phaseCalibration = volts;
    if (m_connected) {
        ClosePort();
        return OpenPort(std::string(m_comPort));
    }
    SendChange(KorvaneChange::PhaseCalibration);
    return 1;
}

int CKorvane::SetCheckRate(int ms) {
    if (ms == m_checkRate) {
        return 1;
    }
    m_checkRate = ms;
    if (m_connected && m_timerHost) {
        if (m_searching || IsPhaseSweepMeasuring()) {
            return 1; // the end of the search or sweep starts the poll with the new period
        }
        StopTimer(KorvaneTimer::Status);
        return StartTimer(KorvaneTimer::Status, m_checkRate) ? 1 : 0;
    }
    SendChange(KorvaneChange::CheckRate);
    return 1;
}

int CKorvane::ApplySettings() {
    SetOpMode(m_opMode);
    SetCenterFrq(m_centerFrq);
    SetOffsetFrq(m_offsetFrq);
    SetLockRange(m_lockRange);
    SetInputGain(m_inputGain);
    SetInputAutoGain(m_inputAutoGain);
    SetOutputGain(m_outputGain);
    SetOutputLP(m_outputLP);
    SetOutputPol(m_outputPol);
    SetAutoTipGuard(m_autoTipGuard);
    SetTipGuardPol(m_tipGuardPol);
    SetTipGuardManual(m_tipGuardManual);
    SetPhaseSweepStartFrq(m_phaseSweepStartFrq);
    SetPhaseSweepEndFrq(m_phaseSweepEndFrq);
    SetPhaseSweepSamples(m_phaseSweepSamples);
    return SetPhaseSweepTimePerSample(m_phaseSweepTimePerSample);
}

// --- port -----------------------------------------------------------------------------------

int CKorvane::OpenPort(const std::string& portText, void* parent) {
    if (IsPhaseSweepMeasuring()) {
        EndPhaseSweep();
    }
    if (m_connected) {
        ClosePort();
    }
    if (!m_timerHost) {
        m_timerHost = m_platform.timers->CreateTimerHost(*this, parent);
    }
    const int port = NumberText::ParseInt(portText);
    if (port <= 3) {
        m_comPort = portText;
        m_connected = WithBoard(
            [&](CPllBoard& board) { return board.Open(port, m_refFrq, m_phaseCalibration); });
    }
    if (m_connected) {
        m_communicationUp = WithBoard([](CPllBoard& board) { return board.CommunicationTest(); });
        if (m_communicationUp) {
            ApplySettings();
        }
    }
    if (m_timerHost) {
        RestartStatusTimer();
    }
    return m_connected;
}

int CKorvane::ClosePort() {
    if (IsPhaseSweepMeasuring()) {
        EndPhaseSweep();
    }
    if (m_searching) {
        StopSearch(SearchResult::Aborted);
    }
    StopTimer(KorvaneTimer::Status);
    WithBoard([](CPllBoard& board) { board.Close(); });
    m_communicationUp = 0;
    m_connected = 0;
    return 1;
}

std::string CKorvane::GetPortError() const {
    return WithBoard([](CPllBoard& board) { return board.GetPortError(); });
}

// --- readouts ---------------------------------------------------------------------------------

double CKorvane::GetCurrentInputFrq() const {
    return m_frequencyDeviation + m_offsetFrq + m_centerFrq;
}

double CKorvane::GetLockRangeWidth() const {
    return WithBoard([](CPllBoard& board) { return board.GetLockRangeWidth(); });
}

double CKorvane::GetOutputSensitivity() const {
    return WithBoard([](CPllBoard& board) { return board.GetOutputSensitivity(); });
}

double CKorvane::GetOutputSensitivity(int selection) const {
    return WithBoard([&](CPllBoard& board) { return board.GetOutputSensitivity(selection); });
}

double CKorvane::GetPhaseSensitivity() const {
    return WithBoard([](CPllBoard& board) { return board.GetPhaseSensitivity(); });
}

double CKorvane::GetInputRange(int selection) const {
    return CPllBoard::GetInputRange(selection);
}

double CKorvane::GetOutputGainFactor(int selection) const {
    return CPllBoard::GetOutputGainFactor(selection);
}

// --- timers -----------------------------------------------------------------------------------

void CKorvane::OnTimer(int id) {
    switch (id) {
    case KorvaneTimer::Status:
        StatusTick();
        break;
    case KorvaneTimer::SearchStep:
    case KorvaneTimer::SearchAverage:
        SearchTick(id);
        break;
    case KorvaneTimer::AutoGain:
        AutoGainTick();
        break;
    case KorvaneTimer::SweepEnd:
        StopTimer(KorvaneTimer::SweepEnd);
        // A tick left over from an aborted sweep must not end a new one.
        if (m_sweepState.load(std::memory_order_acquire) == SweepState::Finishing) {
            EndPhaseSweep();
        }
        break;
    default:
        break;
    }
}
