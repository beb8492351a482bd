#include "CKorvaneAppAutoProxy.h"

#include "AutomationNames.h"
#include "CKorvane.h"
#include "IAutomationDialog.h"
#include "ResonanceFitter.h"

#include <cmath>
#include <limits>
#include <span>

namespace {

/// A controller value as a 16-bit result: its low 16 bits, taken as signed.
std::int16_t Low16(long long value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

/// A 16-bit argument as the controller receives it: sign-extended to 32 bits.
std::uint32_t SignExtended(std::int16_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

/// The three selections reach setters that take an unsigned 8-bit selection.
std::uint32_t Low8(std::int16_t value) {
    return SignExtended(value) & 0xFFu;
}

int Flag(bool on) {
    return on ? 1 : 0;
}

/// Seconds to the controller's whole milliseconds, truncated toward zero. A negative count
/// wraps as an unsigned argument does (and so ends at the controller's upper limit); counts
/// beyond the argument's range saturate instead of wrapping.
std::uint32_t MillisecondsFromSeconds(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    constexpr double kMaxUnsigned = std::numeric_limits<std::uint32_t>::max();
    constexpr double kMinSigned = std::numeric_limits<std::int32_t>::min();
    if (ms >= kMaxUnsigned) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    if (ms >= 0.0) {
        return static_cast<std::uint32_t>(ms);
    }
    if (ms >= kMinSigned) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(ms));
    }
    return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
}

std::string ConfigName(const std::string& name) {
    return name.empty() ? kLastConfigName : name;
}

bool IsAcceptableConfigName(const std::string& name) {
    return name.size() <= static_cast<std::size_t>(kMaxConfigNameBytes);
}

} // namespace

CKorvaneAppAutoProxy::CKorvaneAppAutoProxy(IAutomationDialog* dialog) : m_dialog(dialog) {
    if (m_dialog) {
        m_dialog->SetAttachedAutomation(this);
    }
}

CKorvaneAppAutoProxy::~CKorvaneAppAutoProxy() {
    if (m_dialog) {
        m_dialog->SetAttachedAutomation(nullptr);
    }
}

void CKorvaneAppAutoProxy::DetachDialog() {
    m_dialog = nullptr;
}

CKorvane* CKorvaneAppAutoProxy::Controller() const {
    return m_dialog ? m_dialog->Controller() : nullptr;
}

// --- settings -----------------------------------------------------------------------------

double CKorvaneAppAutoProxy::GetPLLCenterFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetCenterFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetPLLCenterFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetCenterFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetPLLOffsetFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetOffsetFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetPLLOffsetFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetOffsetFrq(hz);
    }
}

std::int16_t CKorvaneAppAutoProxy::GetPLLLockRangeSel() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetLockRange()) : 0;
}

void CKorvaneAppAutoProxy::SetPLLLockRangeSel(std::int16_t selection) {
    if (CKorvane* c = Controller()) {
        c->SetLockRange(Low8(selection));
    }
}

bool CKorvaneAppAutoProxy::GetInputAutoGain() const {
    const CKorvane* c = Controller();
    return c ? c->GetInputAutoGain() != 0 : true;
}

void CKorvaneAppAutoProxy::SetInputAutoGain(bool on) {
    if (CKorvane* c = Controller()) {
        c->SetInputAutoGain(Flag(on));
    }
}

std::int16_t CKorvaneAppAutoProxy::GetInputGainSel() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetInputGain()) : 0;
}

void CKorvaneAppAutoProxy::SetInputGainSel(std::int16_t selection) {
    if (CKorvane* c = Controller()) {
        c->SetInputGain(Low8(selection));
    }
}

std::int16_t CKorvaneAppAutoProxy::GetOperatingMode() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetOpMode()) : 0;
}

void CKorvaneAppAutoProxy::SetOperatingMode(std::int16_t mode) {
    if (CKorvane* c = Controller()) {
        c->SetOpMode(static_cast<std::int32_t>(mode));
    }
}

std::int16_t CKorvaneAppAutoProxy::GetOutputGainSel() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetOutputGain()) : 0;
}

void CKorvaneAppAutoProxy::SetOutputGainSel(std::int16_t selection) {
    if (CKorvane* c = Controller()) {
        c->SetOutputGain(Low8(selection));
    }
}

bool CKorvaneAppAutoProxy::GetOutputLowPass() const {
    const CKorvane* c = Controller();
    return c ? c->GetOutputLP() != 0 : true;
}

void CKorvaneAppAutoProxy::SetOutputLowPass(bool on) {
    if (CKorvane* c = Controller()) {
        c->SetOutputLP(Flag(on));
    }
}

bool CKorvaneAppAutoProxy::GetOutputPosPolarity() const {
    const CKorvane* c = Controller();
    return c ? c->GetOutputPol() != 0 : true;
}

void CKorvaneAppAutoProxy::SetOutputPosPolarity(bool positive) {
    if (CKorvane* c = Controller()) {
        c->SetOutputPol(Flag(positive));
    }
}

bool CKorvaneAppAutoProxy::GetTipGuardActive() const {
    const CKorvane* c = Controller();
    return c ? c->GetAutoTipGuard() != 0 : true;
}

void CKorvaneAppAutoProxy::SetTipGuardActive(bool on) {
    if (CKorvane* c = Controller()) {
        c->SetAutoTipGuard(Flag(on));
    }
}

double CKorvaneAppAutoProxy::GetSearchStartFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetSearchStartFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetSearchStartFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetSearchStartFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetSearchEndFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetSearchEndFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetSearchEndFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetSearchEndFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetSearchStepFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetSearchStepFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetSearchStepFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetSearchStepFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetSearchStepTime() const {
    const CKorvane* c = Controller();
    return c ? c->GetSearchStepTime() * 0.001 : 0.0;
}

void CKorvaneAppAutoProxy::SetSearchStepTime(double seconds) {
    if (std::isnan(seconds)) {
        return;
    }
    if (CKorvane* c = Controller()) {
        c->SetSearchStepTime(MillisecondsFromSeconds(seconds));
    }
}

std::int16_t CKorvaneAppAutoProxy::GetStatusCheckRate() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetCheckRate()) : 0;
}

void CKorvaneAppAutoProxy::SetStatusCheckRate(std::int16_t ms) {
    if (CKorvane* c = Controller()) {
        c->SetCheckRate(static_cast<std::int32_t>(ms));
    }
}

double CKorvaneAppAutoProxy::GetCalibQuartzFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetRefFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetCalibQuartzFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetRefFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetCalibPhaseCoeff() const {
    const CKorvane* c = Controller();
    return c ? c->GetPhaseCalibration() : 0.0;
}

void CKorvaneAppAutoProxy::SetCalibPhaseCoeff(double volts) {
    if (CKorvane* c = Controller()) {
        c->SetPhaseCalibration(volts);
    }
}

bool CKorvaneAppAutoProxy::GetTipGuardPosPolarity() const {
    const CKorvane* c = Controller();
    return c ? c->GetTipGuardPol() != 0 : true;
}

void CKorvaneAppAutoProxy::SetTipGuardPosPolarity(bool positive) {
    if (CKorvane* c = Controller()) {
        c->SetTipGuardPol(Flag(positive));
    }
}

double CKorvaneAppAutoProxy::GetPhaseSweepStartFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetPhaseSweepStartFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetPhaseSweepStartFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetPhaseSweepStartFrq(hz);
    }
}

double CKorvaneAppAutoProxy::GetPhaseSweepEndFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetPhaseSweepEndFrq() : 0.0;
}

void CKorvaneAppAutoProxy::SetPhaseSweepEndFrq(double hz) {
    if (CKorvane* c = Controller()) {
        c->SetPhaseSweepEndFrq(hz);
    }
}

std::int16_t CKorvaneAppAutoProxy::GetPhaseSweepTimePerSample() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetPhaseSweepTimePerSample()) : 0;
}

void CKorvaneAppAutoProxy::SetPhaseSweepTimePerSample(std::int16_t ms) {
    if (CKorvane* c = Controller()) {
        c->SetPhaseSweepTimePerSample(SignExtended(ms));
    }
}

std::int16_t CKorvaneAppAutoProxy::GetPhaseSweepSamples() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetPhaseSweepSamples()) : 0;
}

void CKorvaneAppAutoProxy::SetPhaseSweepSamples(std::int16_t count) {
    if (CKorvane* c = Controller()) {
        c->SetPhaseSweepSamples(SignExtended(count));
    }
}

// --- readouts -------------------------------------------------------------------------------

double CKorvaneAppAutoProxy::GetCurrentInputFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetCurrentInputFrq() : 0.0;
}

double CKorvaneAppAutoProxy::GetCurrentInputPhase() const {
    const CKorvane* c = Controller();
    return c ? c->GetCurrentInputPhase() : 0.0;
}

bool CKorvaneAppAutoProxy::GetIsConnected() const {
    const CKorvane* c = Controller();
    return c ? c->IsConnected() != 0 : false;
}

bool CKorvaneAppAutoProxy::GetIsLocked() const {
    const CKorvane* c = Controller();
    return c ? c->IsLocked() != 0 : false;
}

std::int16_t CKorvaneAppAutoProxy::GetInputGainCheck() const {
    const CKorvane* c = Controller();
    return c ? Low16(c->GetInputGainCheck()) : 0;
}

double CKorvaneAppAutoProxy::GetCurrentPLLFrq() const {
    const CKorvane* c = Controller();
    return c ? c->GetCurrentPLLFrq() : 0.0;
}

bool CKorvaneAppAutoProxy::GetIsSearching() const {
    const CKorvane* c = Controller();
    return c ? c->IsSearching() != 0 : false;
}

bool CKorvaneAppAutoProxy::GetIsCommunicationUp() const {
    const CKorvane* c = Controller();
    return c ? c->IsCommunicationUp() != 0 : false;
}

bool CKorvaneAppAutoProxy::GetIsPhaseSweepMeasuring() const {
    const CKorvane* c = Controller();
    return c ? c->IsPhaseSweepMeasuring() != 0 : false;
}

// --- the main window ------------------------------------------------------------------------

bool CKorvaneAppAutoProxy::GetShowAppWindow() const {
    return m_dialog ? m_dialog->IsWindowVisible() : false;
}

void CKorvaneAppAutoProxy::SetShowAppWindow(bool show) {
    if (!m_dialog) {
        return;
    }
    if (show) {
        m_dialog->ShowWindowNormal();
    } else {
        m_dialog->HideWindow();
    }
}

// --- methods --------------------------------------------------------------------------------

bool CKorvaneAppAutoProxy::SearchCenterFrqStart() {
    CKorvane* c = Controller();
    return c ? c->SearchCenterFrqStart() != 0 : false;
}

void CKorvaneAppAutoProxy::SearchCenterFrqAbort() {
    if (CKorvane* c = Controller()) {
        c->SearchCenterFrqAbort();
    }
}

bool CKorvaneAppAutoProxy::LoadConfig(const std::string& name) {
    CKorvane* c = Controller();
    if (!c) {
        return false;
    }
    return IsAcceptableConfigName(name) && c->LoadConfig(ConfigName(name)) != 0;
}

bool CKorvaneAppAutoProxy::SaveConfig(const std::string& name) {
    CKorvane* c = Controller();
    if (!c) {
        return true;
    }
    return IsAcceptableConfigName(name) && c->SaveConfig(ConfigName(name)) != 0;
}

bool CKorvaneAppAutoProxy::PhaseSweepStart() {
    CKorvane* c = Controller();
    return c ? c->PhaseSweepStart() != 0 : false;
}

void CKorvaneAppAutoProxy::PhaseSweepAbort() {
    if (CKorvane* c = Controller()) {
        c->PhaseSweepAbort();
    }
}

bool CKorvaneAppAutoProxy::PhaseSweepSave(const std::string& fileName) {
    CKorvane* c = Controller();
    return c ? c->PhaseSweepSave(fileName) != 0 : false;
}

double CKorvaneAppAutoProxy::GetPhaseSweepResultAt(std::int16_t pos) const {
    const CKorvane* c = Controller();
    if (!c) {
        return 0.0;
    }
    const std::uint32_t index = static_cast<std::uint16_t>(pos);
    // The count first: the points below it are complete, also while a sweep runs.
    const std::uint32_t count = c->GetPhaseSweepResultCount();
    return index < count ? c->GetPhaseSweepResults()[index] : 0.0;
}

std::optional<ResonanceFit> CKorvaneAppAutoProxy::FitPhaseSweep() const {
    const CKorvane* c = Controller();
    if (!c) {
        return ResonanceFitter().Fit({}, {});
    }
    if (c->IsPhaseSweepMeasuring()) {
        return std::nullopt;
    }
    const std::uint32_t count = c->GetPhaseSweepResultCount();
    return ResonanceFitter().FitSweep(c->GetPhaseSweepStartFrq(), c->GetPhaseSweepEndFrq(),
                                      c->GetPhaseSweepSamples(),
                                      std::span<const double>(c->GetPhaseSweepResults(), count));
}
