/*
 * Controls a PLL board on a parallel port for the rest of the program. A setter refuses or limits
 * its value, stores it, programs the board where needed and tells the listeners. OpenPort opens
 * and tests the board, sends it the stored settings and starts the poll, which takes samples on a
 * thread of its own or on the status timer. A sweep or search lays its own mode and lock range
 * over the user's settings, which stay in the fields and go back to the board afterwards. Closing
 * ends the operations first, then the poll, then the port.
 */
#include "CKorvane.h"

#include "BoardScaling.h"
#include "CPllBoard.h"
#include "IClock.h"
#include "IPeriodicEvent.h"
#include "IPeriodicEventFactory.h"
#include "ITimerHost.h"
#include "ITimerHostFactory.h"
#include "KorvaneEvents.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
constexpr int kAutoGainPeriod = 500; ///< ms
/// The shortest timer period the classic platform gives; used for periods of 0 or below.
constexpr std::int64_t kShortestTimerPeriod = CKorvane::kShortestCheckRate;
// The largest signed 32-bit value; longer periods are cut to it before StartTimer narrows them to
// 32 bits.
constexpr std::int64_t kLongestTimerPeriod = 0x7FFFFFFF;

// NaN fails both comparisons and would come back unchanged, so callers test std::isfinite first.
double ClampFrequency(double hz) {
    if (hz > kMaxFrq) {
        return kMaxFrq;
    }
    return hz < kMinFrq ? kMinFrq : hz;
}

} // namespace

// The port I/O, port access and delay pointers are dereferenced here and must be set. An empty
// profile path and a null clock have fallbacks.
CKorvane::CKorvane(const InstrumentPlatform& platform)
    : CListenerList(true), m_platform(platform),
      m_profilePath(platform.profilePath.empty() ? DefaultProfilePath() : platform.profilePath),
      m_board(
          std::make_unique<CPllBoard>(*platform.portIo, *platform.portAccess, *platform.delay)),
      m_clock(platform.clock ? platform.clock : &SystemClock::Instance()) {}

CKorvane::~CKorvane() {
    m_recorder.Stop(); // nobody is told: the controller is going away
    // The poll's thread must not outlive the controller; what it took goes with it, untold.
    if (m_pollEvent) {
        // Cancel waits for a callback that is still running, so no sample can be added once the
        // list is cleared below. With the list empty, the release that follows has no readings to
        // hand out.
        m_pollEvent->Cancel();
        m_pollEvent.reset();
    }
    m_samples.clear();
    if (m_connected) {
        ReleasePort(); // nobody is told: the controller is going away
    }
    // A sweep on a closed port still has its thread: it must not outlive the controller.
    if (m_sweepEvent) {
        m_sweepEvent->Cancel();
        m_sweepEvent.reset();
    }
    // The timer host goes before the board, because a tick that still arrived would call OnTimer
    // and from there the board.
    m_timerHost.reset();
    m_board.reset();
}

// --- helpers -----------------------------------------------------------------------------

int CKorvane::BoardResult() const {
    // 0 here means that no answering board is there, not that the value was turned down: the
    // setter has stored it and OpenPort sends it later. TakeRefusal tells the two cases apart.
    return (m_connected && m_communicationUp) ? 1 : 0;
}

int CKorvane::Refuse(KorvaneRefusal why) {
    m_refusal = why;
    return 0;
}

// Reading the reason also clears it, so it is reported once. Until then a later refusal replaces
// it.
KorvaneRefusal CKorvane::TakeRefusal() {
    return std::exchange(m_refusal, KorvaneRefusal::None);
}

// A running sweep is reported ahead of a search.
KorvaneRefusal CKorvane::OperationConflict() const {
    if (IsPhaseSweepMeasuring()) {
        return KorvaneRefusal::SweepRunning;
    }
    return m_searching ? KorvaneRefusal::SearchRunning : KorvaneRefusal::None;
}

bool CKorvane::BoardInPllMode() const {
    return m_opMode == 0 && !IsPhaseSweepMeasuring();
}

// While the search averages, the board is back on the user's lock range; just the stepping part
// needs the search's own.
bool CKorvane::SearchStepping() const {
    return m_searching && !m_searchAveraging;
}

// With the user's range at 1, the board gets 3 in constant frequency mode or during a sweep,
// kSearchLockRange while a search steps, and 1 otherwise. m_lockRange itself is not touched.
int CKorvane::EffectiveLockRange() const {
    if (!BoardInPllMode()) {
        return static_cast<int>(kMaxLockRange);
    }
    return SearchStepping() ? kSearchLockRange : m_lockRange;
}

// The order differs by direction. PLL mode goes off before the lock range and tip guard are
// changed for constant frequency, and it is switched on after both have their user values.
void CKorvane::ProgramModeOverlay() {
    const bool pllMode = BoardInPllMode();
    const int lockRange = EffectiveLockRange();
    ProgramBoard([&](CPllBoard& board) {
        if (!pllMode) {
            board.SetPllMode(0);
            board.SetLockRange(lockRange);
            board.SetTipGuardAuto(0);
        } else {
            board.SetLockRange(lockRange);
            board.SetTipGuardAuto(m_autoTipGuard);
            board.SetPllMode(1);
        }
    });
}

void CKorvane::ProgramUserFrequency() {
    const double wanted = m_centerFrq + m_offsetFrq;
    const double programmed = ProgramBoard([&](CPllBoard& board) {
        const double hz = board.SetFrequency(wanted);
        // One step of the tuning word is the reference divided by 2^32, about 0.0056 Hz at 24 MHz.
        // A smaller difference is rounding and leaves the center alone; a larger one means that
        // the board limited the frequency.
        if (std::abs(hz - wanted) > m_refFrq * BoardScaling::kTwoPowMinus32) {
            // The offset stays as the user set it and the center takes up the difference, so their
            // sum is again what the board runs.
            m_centerFrq = hz - m_offsetFrq;
        }
        return hz;
    });
    // The board's floor rises with the lock range: a center programmed under a narrower one
    // may not fit any more. Then the center is what the board runs, and that is announced.
    if (std::abs(programmed - wanted) > m_refFrq * BoardScaling::kTwoPowMinus32) {
        // Sent after the board call has returned, so listeners do not run inside it.
        SendChange(KorvaneChange::CenterFrq);
    }
}

void CKorvane::RestartAutoGainTimer() {
    // Stopped first in every case, so a restart gives a full period and a value other than 1
    // leaves the timer off.
    StopTimer(KorvaneTimer::AutoGain);
    if (m_inputAutoGain == 1 && !IsPhaseSweepMeasuring()) {
        StartTimer(KorvaneTimer::AutoGain, kAutoGainPeriod);
    }
}

void CKorvane::SendChange(std::int32_t subCode) {
    // The pointer is to this function's own parameter, so a listener has to copy the code, not
    // keep the address.
    Notify(KorvaneEvent::Changed, &subCode);
}

bool CKorvane::StartTimer(int id, std::int64_t ms) {
    // There is no host before the first OpenPort; the caller learns from false that nothing will
    // tick.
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

// Copies the user's settings, so m_inForce.lockRange is m_lockRange and not the range that a sweep
// or search has laid over it.
void CKorvane::TakeSettingsInForceLocked() {
    m_inForce.opMode = m_opMode;
    m_inForce.centerFrqHz = m_centerFrq;
    m_inForce.offsetFrqHz = m_offsetFrq;
    m_inForce.lockRange = m_lockRange;
    m_inForce.inputGain = m_inputGain;
}

bool CKorvane::StartPoll() {
    // The old poll is ended first, which also hands over its last samples, so they cannot fall
    // into the average cleared below.
    StopPoll();
    // Before the first OpenPort nothing could hand the samples over; and a port being
    // released has no poll, whatever ends on the way (a sweep restarts it as it ends).
    if (!m_timerHost || m_releasing) {
        return false;
    }
    // A new schedule, and a new average: what the poll measured before belongs to another run.
    m_pollStartS = m_clock->MonotonicSeconds();
    // Set before the callback is installed, since its first run may come on another thread before
    // SetCallback returns.
    m_pollPeriodMs = m_checkRate;
    m_pollPortOpen = m_connected != 0;
    m_pollIndex = 0;
    ClearAverage();
    if (m_platform.periodicEvents != nullptr) {
        m_pollEvent = m_platform.periodicEvents->CreatePeriodicEvent();
        if (m_pollEvent &&
            m_pollEvent->SetCallback(static_cast<std::uint32_t>(m_pollPeriodMs),
                                     [this] { PollCallback(); })) {
            m_polling = true;
            return true;
        }
        // The failed event must be dropped: OnTimer polls on a status tick just when m_pollEvent
        // is empty, so keeping it would silence the fallback.
        m_pollEvent.reset();
    }
    // Nothing paces it on a thread of its own: the status timer of this thread does.
    m_polling = StartTimer(KorvaneTimer::Status, m_pollPeriodMs);
    return m_polling;
}

// May be called with no poll running. The event and the timer are both stopped before the last
// samples are processed, so no new ones arrive from either during that.
void CKorvane::StopPoll() {
    // Cancel waits for a running callback, which may need the board lock: never hold it here.
    if (m_pollEvent) {
        m_pollEvent->Cancel();
        m_pollEvent.reset();
    }
    StopTimer(KorvaneTimer::Status);
    m_polling = false;
    ProcessSamples(); // the polls taken before the stop are readings all the same
    FlushRecording();
}

// --- settings with a board effect -----------------------------------------------------------

int CKorvane::SetOpMode(int mode) {
    if (const KorvaneRefusal conflict = OperationConflict(); conflict != KorvaneRefusal::None) {
        return Refuse(conflict);
    }
    // Anything but 1 counts as PLL mode, 0.
    m_opMode = (mode == 1) ? 1 : 0;
    ClearAverage(); // the average never mixes the quantities of two modes
    ProgramModeOverlay();
    SendChange(KorvaneChange::OpMode);
    return 1;
}

int CKorvane::SetCenterFrq(double hz) {
    if (const KorvaneRefusal conflict = OperationConflict(); conflict != KorvaneRefusal::None) {
        return Refuse(conflict);
    }
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    // ApplyCenterFrq leaves out the two checks made here, so it can serve a caller for which the
    // conflict with a running operation does not apply.
    return ApplyCenterFrq(hz);
}

int CKorvane::ApplyCenterFrq(double hz) {
    ProgramBoard([&](CPllBoard& board) {
        // The center is worked back from the frequency the board reports, so it reads back rounded
        // or limited as the board runs it, while the offset is unchanged.
        m_centerFrq = board.SetFrequency(hz + m_offsetFrq) - m_offsetFrq;
    });
    SendChange(KorvaneChange::CenterFrq);
    return BoardResult();
}

int CKorvane::SetOffsetFrq(double hz) {
    if (const KorvaneRefusal conflict = OperationConflict(); conflict != KorvaneRefusal::None) {
        return Refuse(conflict);
    }
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    ProgramBoard([&](CPllBoard& board) {
        // The mirror image of ApplyCenterFrq: here the center stands still and the offset takes
        // the rounding or the limit.
        m_offsetFrq = board.SetFrequency(m_centerFrq + hz) - m_centerFrq;
    });
    SendChange(KorvaneChange::OffsetFrq);
    return BoardResult();
}

// Not refused during a sweep or search. Values above 3 become 3.
int CKorvane::SetLockRange(std::uint32_t selection) {
    if (selection > kMaxLockRange) {
        selection = kMaxLockRange;
    }
    // Under the sweep's constant frequency mode or the search's stepping the board keeps the
    // operation's lock range; it gets this one when the operation ends.
    const bool program = BoardInPllMode() && !SearchStepping();
    ProgramBoard([&](CPllBoard& board) {
        // When the board is programmed, its answer is stored; otherwise the limited selection is,
        // for the end of the operation to send.
        m_lockRange = static_cast<std::uint8_t>(
            program ? board.SetLockRange(static_cast<int>(selection)) : selection);
    });
    SendChange(KorvaneChange::LockRange);
    return BoardResult();
}

int CKorvane::SetInputAutoGain(int value) {
    m_inputAutoGain = value;
    RestartAutoGainTimer(); // at rest while a sweep runs; its end starts it
    SendChange(KorvaneChange::InputAutoGain);
    return 1;
}

int CKorvane::SetInputGain(std::uint32_t selection) {
    // The input range changes the amplitude the phase detector sees.
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (selection > kMaxInputGain) {
        selection = kMaxInputGain;
    }
    ProgramBoard([&](CPllBoard& board) {
        m_inputGain = static_cast<std::uint8_t>(board.SetInputGain(static_cast<int>(selection)));
    });
    SendChange(KorvaneChange::InputGain);
    return BoardResult();
}

int CKorvane::SetOutputGain(std::uint32_t selection) {
    if (selection > kMaxOutputGain) {
        selection = kMaxOutputGain;
    }
    // This and the other output settings go through WithBoard. ProgramBoard is used for those that
    // TakeSettingsInForceLocked copies: mode, center, offset, lock range and input gain.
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
    // In constant frequency mode or a sweep the tip guard is held off, so the value is just
    // stored. ProgramModeOverlay sends it when PLL mode comes back.
    if (BoardInPllMode()) {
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
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    // Start and end are limited one by one here and not compared with each other; SetSearchRange
    // is the call that insists on their order.
    m_searchStartFrq = ClampFrequency(hz);
    SendChange(KorvaneChange::SearchStartFrq);
    return 1;
}

int CKorvane::SetSearchEndFrq(double hz) {
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    m_searchEndFrq = ClampFrequency(hz);
    SendChange(KorvaneChange::SearchEndFrq);
    return 1;
}

int CKorvane::SetSearchStepFrq(double hz) {
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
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
    // Limited rather than refused: 5000 becomes 1000 and 0 becomes 2.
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
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    hz = ClampFrequency(hz);
    // Keeps the start below the end, equal values included. With the end at 151000 a start of
    // 152000 becomes 150999.
    if (!(hz < m_phaseSweepEndFrq)) {
        hz = m_phaseSweepEndFrq - 1;
    }
    m_phaseSweepStartFrq = hz;
    SendChange(KorvaneChange::PhaseSweepStartFrq);
    return 1;
}

int CKorvane::SetPhaseSweepEndFrq(double hz) {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (!std::isfinite(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    hz = ClampFrequency(hz);
    // The counterpart for the end: with the start at 150000 an end of 149000 becomes 150001.
    if (!(hz > m_phaseSweepStartFrq)) {
        hz = m_phaseSweepStartFrq + 1;
    }
    m_phaseSweepEndFrq = hz;
    SendChange(KorvaneChange::PhaseSweepEndFrq);
    return 1;
}

int CKorvane::SetPhaseSweepSamples(std::uint32_t count) {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (count > kMaxSweepSamples) {
        count = kMaxSweepSamples;
    } else if (count < kMinSweepSamples) {
        count = kMinSweepSamples;
    }
    m_phaseSweepSamples = count;
    // Old results go even if the count is unchanged. They are dropped before the announcements, so
    // a listener that looks at them then finds none.
    DiscardResults();
    SendChange(KorvaneChange::SweepResultsDiscarded);
    SendChange(KorvaneChange::SweepResultsDiscarded2);
    SendChange(KorvaneChange::PhaseSweepSamples);
    return 1;
}

void CKorvane::DiscardResults() {
    // Both lists are sized for the whole sweep at once and hold zeros; a count of 0 keeps these
    // from passing for results.
    m_resultCount.store(0, std::memory_order_release);
    m_results.assign(m_phaseSweepSamples, 0.0);
    m_resultFrqs.assign(m_phaseSweepSamples, 0.0);
}

int CKorvane::SetSearchRange(double startHz, double endHz) {
    // Refuses instead of limiting, and changes nothing unless both values fit. Equal start and end
    // are accepted here, but not for a sweep.
    if (!std::isfinite(startHz) || !std::isfinite(endHz) || startHz < kMinFrq || endHz > kMaxFrq ||
        startHz > endHz) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    m_searchStartFrq = startHz;
    m_searchEndFrq = endHz;
    SendChange(KorvaneChange::SearchStartFrq);
    SendChange(KorvaneChange::SearchEndFrq);
    return 1;
}

// Setting both ends at once avoids the pull between the single setters. Moving from 100-200 kHz to
// 300-400 kHz by SetPhaseSweepStartFrq first would leave the start at 199999 Hz. Both fields are
// stored before the first announcement, so no listener sees half a range.
int CKorvane::SetPhaseSweepRange(double startHz, double endHz) {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (!std::isfinite(startHz) || !std::isfinite(endHz) || startHz < kMinFrq || endHz > kMaxFrq ||
        !(startHz < endHz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    m_phaseSweepStartFrq = startHz;
    m_phaseSweepEndFrq = endHz;
    SendChange(KorvaneChange::PhaseSweepStartFrq);
    SendChange(KorvaneChange::PhaseSweepEndFrq);
    return 1;
}

int CKorvane::SetPhaseSweepTimePerSample(std::uint32_t ms) {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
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
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    // Under a millionth of a hertz the profile would keep 0, which no board can run on.
    if (!std::isfinite(hz) || hz <= 0.0 || NumberText::SavesAsZero(hz)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    // An unchanged value must not close and reopen a working port.
    if (hz == m_refFrq) {
        return 1;
    }
    m_refFrq = hz;
    if (m_connected) {
        // The board gets the reference through Open, hence the reopening. The text is copied
        // because OpenPort assigns m_comPort while still using its argument, and the result is 0
        // if the port does not open again.
        return OpenPort(std::string(m_comPort)); // closes the port and opens it again
    }
    SendChange(KorvaneChange::RefFrq);
    return 1;
}

int CKorvane::SetPhaseCalibration(double volts) {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    // 0 V would divide every phase reading by zero; under a millionth of a volt the profile
    // would keep 0.
    if (!std::isfinite(volts) || NumberText::SavesAsZero(volts)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    if (volts == m_phaseCalibration) {
        return 1;
    }
    m_phaseCalibration = volts;
    if (m_connected) {
        return OpenPort(std::string(m_comPort)); // closes the port and opens it again
    }
    SendChange(KorvaneChange::PhaseCalibration);
    return 1;
}

int CKorvane::SetCheckRate(int ms) {
    if (ms <= 0) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    // Raised before the comparison, so asking for less than the shortest period while it is
    // already in force does not restart the poll.
    ms = std::max(ms, kShortestCheckRate); // what the timer runs is what reads back
    if (ms == m_checkRate) {
        return 1;
    }
    m_checkRate = ms;
    if (m_connected && m_timerHost) {
        if (m_searching || IsPhaseSweepMeasuring()) {
            return 1; // the end of the search or sweep starts the poll with the new period
        }
        // Restarting also begins a new average. 0 means that no poll could be started.
        return StartPoll() ? 1 : 0;
    }
    SendChange(KorvaneChange::CheckRate);
    return 1;
}

// Sends the stored values through the public setters, so listeners hear of them too. A sweep or
// search must have ended before, since several of these setters refuse during one.
// SetPhaseSweepSamples also drops the results of the last sweep.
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
    // Taken before the old port is released, so closing and reopening with the same outcome
    // announces no change of communication.
    const PortState before = CurrentPortState();
    // The board is programmed anew from the user's settings: no operation's overlay survives.
    if (IsPhaseSweepMeasuring()) {
        EndPhaseSweep();
    }
    if (m_searching) {
        StopSearch(SearchResult::Aborted);
    }
    if (m_connected) {
        ReleasePort();
    }
    StopPoll(); // the poll of a port that did not open
    // Made at the first opening and then kept, so the parent of a later call has no effect.
    if (!m_timerHost) {
        m_timerHost = m_platform.timers->CreateTimerHost(*this, parent);
    }
    const int port = NumberText::ParseInt(portText);
    // With a number above 3 nothing is opened and m_comPort keeps its old text. m_connected is
    // already 0 at this point, through ReleasePort or because no port was open.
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
        // A board that did not answer is programmed when the poll finds it answering.
        WithBoard([this](CPllBoard&) {
            // Comes after ApplySettings, so the state says Ready once the board has its settings
            // and not before.
            m_boardState = m_communicationUp ? BoardState::Ready : BoardState::Lost;
        });
    }
    // Started even when the port did not open; m_pollPortOpen records which of the two it is.
    StartPoll();
    AnnouncePortState(before);
    return m_connected;
}

int CKorvane::ClosePort() {
    const PortState before = CurrentPortState();
    ReleasePort();
    AnnouncePortState(before);
    return 1;
}

CKorvane::PortState CKorvane::CurrentPortState() const {
    return {m_connected, m_communicationUp};
}

void CKorvane::AnnouncePortState(PortState before) {
    if (before.connected != m_connected || before.communicationUp != m_communicationUp) {
        SendChange(KorvaneChange::Communication);
    }
}

void CKorvane::ReleasePort() {
    // Ending a sweep restarts the poll; this flag makes StartPoll refuse until the port is closed.
    m_releasing = true;
    if (IsPhaseSweepMeasuring()) {
        EndPhaseSweep();
    }
    if (m_searching) {
        StopSearch(SearchResult::Aborted);
    }
    // Has to come before Close, or a poll on its own thread could still use the board while its
    // port is being given back.
    StopPoll();
    WithBoard([this](CPllBoard& board) {
        board.Close();
        m_boardState = BoardState::Lost;
    });
    m_communicationUp = 0;
    m_connected = 0;
    m_releasing = false;
}

std::string CKorvane::GetPortError() const {
    return WithBoard([](CPllBoard& board) { return board.GetPortError(); });
}

int CKorvane::TestCommunication() {
    if (IsPhaseSweepMeasuring()) {
        return Refuse(KorvaneRefusal::SweepRunning);
    }
    if (!m_connected) {
        return 0;
    }
    // Just reports the outcome; m_communicationUp is left as it was and no change is announced.
    return WithBoard([](CPllBoard& board) { return board.CommunicationTest(); }) == 1 ? 1 : 0;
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
    // A static function of CPllBoard that needs no open port, so there is no need to go through
    // WithBoard.
    return CPllBoard::GetInputRange(selection);
}

double CKorvane::GetOutputGainFactor(int selection) const {
    return CPllBoard::GetOutputGainFactor(selection);
}

// --- timers -----------------------------------------------------------------------------------

void CKorvane::OnTimer(int id) {
    switch (id) {
    case KorvaneTimer::Status:
        // The poll on this thread, where no periodic event paces it.
        if (!m_pollEvent) {
            {
                // The inner block gives the mutex back before ProcessSamples, which works on the
                // same list.
                std::lock_guard lock(m_samplesMutex);
                m_samples.push_back(TakeSample(false));
            }
            ProcessSamples();
        }
        break;
    case KorvaneTimer::Samples:
        ProcessSamples();
        break;
    case KorvaneTimer::SearchStep:
    case KorvaneTimer::SearchAverage:
        // Both search timers share one handler, and the id tells it which of them ticked.
        SearchTick(id);
        break;
    case KorvaneTimer::AutoGain:
        AutoGainTick();
        break;
    case KorvaneTimer::SweepEnd:
        // Stopped at its first tick, so the end of a sweep is handled once.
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
