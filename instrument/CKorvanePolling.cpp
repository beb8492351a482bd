// Status polling and automatic input ranging of CKorvane.
#include "CKorvane.h"

#include "BoardScaling.h"
#include "CPllBoard.h"
#include "IClock.h"
#include "KorvaneEvents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

/// Set until the first status tick of any controller in this process.
std::atomic<bool> g_firstStatusTick{true};

constexpr double kSixth = 0.16666666666666666;

} // namespace

void CKorvane::StatusTick() {
    const int oldCommunicationUp = m_communicationUp;
    const int oldLocked = m_locked;
    const int oldAmplitudeCheck = m_amplitudeCheck;
    const double oldDeviation = m_frequencyDeviation;
    const double oldPhase = m_phase;

    KorvaneReading reading;
    reading.timeS = m_clock->MonotonicSeconds();
    const PollSlot slot = TakePollSlot(reading.timeS);
    reading.dueS = slot.dueS;
    reading.missedPolls = slot.missed;
    reading.utcMs = m_clock->UtcMilliseconds();
    std::optional<double> measured;

    if (m_connected) {
        const int answering = WithBoard([](CPllBoard& board) { return board.CommunicationTest(); });
        if (answering == 1 && oldCommunicationUp == 0) {
            // The board is back: its registers are not trusted, so it gets everything again.
            WithBoard([](CPllBoard& board) { board.WriteAllSettings(); });
            ApplySettings();
        }
        m_communicationUp = answering;
        if (answering == 1) {
            const bool pllMode = m_opMode == 0;
            double value = 0.0;
            int lockBit = 0;
            WithBoard([&](CPllBoard& board) {
                lockBit = board.ReadLockBit();
                m_amplitudeCheck = board.AmplitudeCheck();
                value = pllMode ? board.ReadFrequencyDeviation() : board.ReadPhase();
                reading.lockRangeHz = board.GetLockRangeWidth();
            });
            m_locked = lockBit;
            if (std::isfinite(value)) {
                // A value that is no number is not measured: it neither reaches the reading
                // nor the readout's average.
                measured = value;
                const double average = AddToAverage(value);
                if (pllMode) {
                    m_frequencyDeviation = average;
                } else {
                    m_phase = average;
                }
            }
            if (pllMode && m_frequencyDeviation != oldDeviation) {
                SendChange(KorvaneChange::PllFrq);
                SendChange(KorvaneChange::InputFrq);
            } else if (!pllMode && m_phase != oldPhase) {
                SendChange(KorvaneChange::InputPhase);
            }
            if (m_locked != oldLocked) {
                SendChange(KorvaneChange::Locked);
            }
            if (m_amplitudeCheck != oldAmplitudeCheck) {
                SendChange(KorvaneChange::InputGainCheck);
            }
        }
    }
    const bool firstTick = g_firstStatusTick.exchange(false);
    if (m_communicationUp != oldCommunicationUp || firstTick) {
        SendChange(KorvaneChange::Communication);
    }
    PublishReading(reading, measured);
}

double CKorvane::AddToAverage(double value) {
    for (int i = kAverageLength - 1; i > 0; --i) {
        m_history[i] = m_history[i - 1];
    }
    m_history[0] = value;
    double sum = 0.0;
    for (int i = kAverageLength - 1; i >= 0; --i) {
        sum += m_history[i];
    }
    return sum * kSixth;
}

void CKorvane::ClearAverage() {
    std::fill(std::begin(m_history), std::end(m_history), 0.0);
}

CKorvane::PollSlot CKorvane::TakePollSlot(double nowS) {
    const double period = m_pollPeriodMs * 1e-3;
    // A tick belongs to the last deadline at or before it (a quarter period early still counts
    // as on time); each deadline is taken at most once.
    const double elapsed = (nowS - m_pollStartS) / period + 0.25;
    std::int64_t index = elapsed > 0 ? static_cast<std::int64_t>(std::floor(elapsed)) : 0;
    index = std::max(index, m_pollIndex + 1);
    PollSlot slot;
    slot.missed = static_cast<std::uint32_t>(
        std::min<std::int64_t>(index - m_pollIndex - 1, std::numeric_limits<std::uint32_t>::max()));
    slot.dueS = m_pollStartS + static_cast<double>(index) * period;
    m_pollIndex = index;
    m_missedPolls += slot.missed;
    return slot;
}

void CKorvane::PublishReading(KorvaneReading& reading, std::optional<double> measured) {
    reading.connected = (m_connected && m_communicationUp) ? 1 : 0;
    reading.simulated = IsSimulated();
    reading.opMode = m_opMode;
    reading.centerFrqHz = m_centerFrq;
    reading.offsetFrqHz = m_offsetFrq;
    reading.lockRange = m_lockRange;
    reading.inputGain = m_inputGain;
    reading.inputRangeV = CPllBoard::GetInputRange(m_inputGain);
    reading.checkRateMs = m_pollPeriodMs; // the period the poll runs
    if (reading.connected) {
        const double drive = m_centerFrq + m_offsetFrq;
        if (m_opMode == 0) {
            if (measured) {
                reading.deviationHz = *measured;
                reading.inputFrqHz = drive + *measured;
                reading.shiftHz = *reading.inputFrqHz - m_centerFrq;
                reading.pllFrqHz = reading.inputFrqHz;
            }
        } else {
            if (measured) {
                reading.phaseDeg = *measured * BoardScaling::kDegreesPerRadian;
            }
            reading.pllFrqHz = drive;
        }
        reading.locked = m_locked;
        reading.gainCheck = m_amplitudeCheck;
    }
    m_lastReading = reading;
    Notify(KorvaneEvent::Reading, &reading);
    if (m_recorder.IsRecording() && !m_recorder.Append(reading)) {
        SendChange(KorvaneChange::Recording); // ended on a write error
    }
}

int CKorvane::StartRecording(const std::string& path, bool replace) {
    if (m_recorder.IsRecording()) {
        return Refuse(KorvaneRefusal::RecordingRunning);
    }
    if (path.empty()) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    if (!m_connected || !m_communicationUp) {
        return Refuse(KorvaneRefusal::NoBoard); // a recording of nothing but gaps
    }
    if (!m_recorder.Start(path, replace)) {
        return m_recorder.Existed() ? Refuse(KorvaneRefusal::FileExists) : 0;
    }
    SendChange(KorvaneChange::Recording);
    return 1;
}

int CKorvane::StopRecording() {
    if (!m_recorder.IsRecording()) {
        return 0;
    }
    const bool complete = m_recorder.Stop();
    SendChange(KorvaneChange::Recording);
    return complete ? 1 : 0;
}

void CKorvane::FlushRecording() {
    if (m_recorder.IsRecording() && !m_recorder.Flush()) {
        SendChange(KorvaneChange::Recording);
    }
}

void CKorvane::UpdateLocked(int lockBit) {
    if (lockBit != m_locked) {
        m_locked = lockBit;
        SendChange(KorvaneChange::Locked);
    }
}

void CKorvane::AutoGainTick() {
    // At rest while a search or a sweep holds the board.
    if (m_searching || IsPhaseSweepMeasuring() || !m_connected || !m_communicationUp) {
        return;
    }
    const std::uint32_t gain = m_inputGain;
    if (m_amplitudeCheck > 0 && gain > 0) {
        SetInputGain(gain - 1);
    } else if (m_amplitudeCheck < 0 && gain < 4) {
        SetInputGain(gain + 1);
    }
}
