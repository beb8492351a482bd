// Status polling and automatic input ranging of CKorvane.
#include "CKorvane.h"

#include "BoardScaling.h"
#include "CPllBoard.h"
#include "IClock.h"
#include "KorvaneEvents.h"

#include <atomic>
#include <cmath>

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
            double reading = 0.0;
            int lockBit = 0;
            WithBoard([&](CPllBoard& board) {
                lockBit = board.ReadLockBit();
                m_amplitudeCheck = board.AmplitudeCheck();
                reading = pllMode ? board.ReadFrequencyDeviation() : board.ReadPhase();
            });
            m_locked = lockBit;
            if (!std::isfinite(reading)) {
                reading = m_history[0]; // a reading that is no number never reaches the average
            }
            for (int i = 5; i > 0; --i) {
                m_history[i] = m_history[i - 1];
            }
            m_history[0] = reading;
            double sum = 0.0;
            for (int i = 5; i >= 0; --i) {
                sum += m_history[i];
            }
            const double average = sum * kSixth;
            if (pllMode) {
                m_frequencyDeviation = average;
                if (m_frequencyDeviation != oldDeviation) {
                    SendChange(KorvaneChange::PllFrq);
                    SendChange(KorvaneChange::InputFrq);
                }
            } else {
                m_phase = average;
                if (m_phase != oldPhase) {
                    SendChange(KorvaneChange::InputPhase);
                }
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
    PublishReading();
}

void CKorvane::PublishReading() {
    KorvaneReading reading;
    reading.timeS = m_clock->MonotonicSeconds();
    reading.utcMs = m_clock->UtcMilliseconds();
    reading.connected = (m_connected && m_communicationUp) ? 1 : 0;
    reading.inputFrqHz = GetCurrentInputFrq();
    // The PLL runs the input frequency in PLL mode and the drive frequency in constant mode.
    reading.pllFrqHz = m_opMode == 0 ? reading.inputFrqHz : m_centerFrq + m_offsetFrq;
    reading.shiftHz = reading.inputFrqHz - m_centerFrq;
    reading.phaseDeg = m_phase * BoardScaling::kDegreesPerRadian;
    reading.locked = reading.connected ? m_locked : 0;
    reading.gainCheck = reading.connected ? m_amplitudeCheck : 0;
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
