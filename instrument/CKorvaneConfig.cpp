// Named configurations of CKorvane: sections of the INI-form profile file.
#include "CKorvane.h"

#include "BoardScaling.h"
#include "FileIo.h"
#include "NumberText.h"
#include "ProfileFile.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

/// A name that cannot be a section header: brackets or control characters.
bool BreaksStructure(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

/// Reads the keys of one section the way the profile functions do.
class SectionReader {
public:
    SectionReader(const ProfileFile& file, std::string_view section)
        : m_file(file), m_section(section) {}

    std::string Text(std::string_view key, std::string_view fallback) const {
        return m_file.GetValue(m_section, key).value_or(std::string(fallback));
    }

    /// A missing or empty value gives the default.
    std::int32_t Integer(std::string_view key, std::int32_t fallback) const {
        const auto value = m_file.GetValue(m_section, key);
        return (value && !value->empty()) ? NumberText::ParseInt(*value) : fallback;
    }

    /// A value that is missing, does not read as a number, or is not finite gives the default.
    double Real(std::string_view key, double fallback) const {
        const auto value = m_file.GetValue(m_section, key);
        if (!value) {
            return fallback;
        }
        const auto number = NumberText::ParseReal(*value);
        return (number && std::isfinite(*number)) ? *number : fallback;
    }

private:
    const ProfileFile& m_file;
    std::string_view m_section;
};

} // namespace

int CKorvane::LoadConfig(const std::string& name) {
    // A loaded configuration would change what a running search or sweep measures under.
    if (const KorvaneRefusal conflict = OperationConflict(); conflict != KorvaneRefusal::None) {
        return Refuse(conflict);
    }
    if (BreaksStructure(name)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    std::string bytes;
    // An unreadable profile reads like a missing one: every key takes its default.
    FileIo::ReadAll(m_profilePath, bytes);
    const ProfileFile file(std::move(bytes));
    const SectionReader read(file, name);

    m_comPort = read.Text("ComPort", "1");
    m_opMode = read.Integer("OpMode", 0);
    // Each as the profile would keep it: a value that saves as 0 is 0, or a load, save and load
    // would end on the default.
    m_refFrq = read.Real("RefFrq", 24000000.0);
    if (!(m_refFrq > 0.0) || NumberText::SavesAsZero(m_refFrq)) {
        m_refFrq = 24000000.0; // the board cannot work with a reference of 0 Hz or below
    }
    m_phaseCalibration = read.Real("PhaseCalibration", 4.5);
    if (NumberText::SavesAsZero(m_phaseCalibration)) {
        m_phaseCalibration = 4.5; // every phase would be 0 / 0
    }
    m_checkRate = read.Integer("CheckRate", 300);
    if (m_checkRate <= 0) {
        m_checkRate = 300;
    } else if (m_checkRate < kShortestCheckRate) {
        m_checkRate = kShortestCheckRate; // what the timer runs is what reads back
    }
    m_centerFrq = read.Real("CenterFrq", 100000.0);
    m_offsetFrq = read.Real("OffsetFrq", 0.0);
    m_lockRange = static_cast<std::uint8_t>(read.Integer("LockRange", 0));
    m_inputGain = static_cast<std::uint8_t>(read.Integer("InputGain", 0));
    m_inputAutoGain = read.Integer("InputAutoGain", 1);
    m_outputGain = static_cast<std::uint8_t>(read.Integer("OutputGain", 1));
    m_outputPol = read.Integer("OutputPol", 1);
    m_outputLP = read.Integer("OutputLP", 0);
    m_autoTipGuard = read.Integer("AutoTipGuard", 1);
    m_tipGuardPol = read.Integer("TipGuardPol", 1);
    m_tipGuardManual = read.Integer("TipGuardManual", 0);
    m_searchStartFrq = read.Real("SearchStartFrq", 10000.0);
    m_searchEndFrq = read.Real("SearchEndFrq", 1000000.0);
    m_searchStepFrq = read.Real("SearchStepFrq", 700.0);
    m_searchStepTime = static_cast<std::uint32_t>(read.Integer("SearchStepTime", 60));
    // The sweep setters clamp each frequency and then hold the start below the end, each against
    // the other's stored value; an end outside the board's range would drag the start with it
    // (an end of 0 Hz would give a start of -1 Hz). So both come into the range first.
    const double sweepStart =
        std::clamp(read.Real("PhaseSweepStartFrq", 50000.0), BoardScaling::kMinFrequencyBase,
                   BoardScaling::kMaxFrequency);
    const double sweepEnd =
        std::clamp(read.Real("PhaseSweepEndFrq", 500000.0), BoardScaling::kMinFrequencyBase,
                   BoardScaling::kMaxFrequency);
    const auto sweepSamples = static_cast<std::uint32_t>(read.Integer("PhaseSweepSamples", 256));
    const auto sweepTime = static_cast<std::uint32_t>(read.Integer("PhaseSweepTimePerSample", 20));
    m_phaseSweepStartFrq = sweepStart;
    m_phaseSweepEndFrq = sweepEnd;
    m_phaseSweepSamples = sweepSamples;
    m_phaseSweepTimePerSample = sweepTime;
    ApplySettings();
    return 1;
}

int CKorvane::SaveConfig(const std::string& name) {
    if (!ProfileFile::IsWritableSectionName(name)) {
        return Refuse(KorvaneRefusal::InvalidValue);
    }
    std::string bytes;
    // A profile that exists but cannot be read is not replaced: its other sections would be lost.
    if (FileIo::ReadAll(m_profilePath, bytes) == FileIo::ReadResult::Failed) {
        return 0;
    }
    const auto slash = m_profilePath.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !FileIo::MakeDirectories(m_profilePath.substr(0, slash), 0700)) {
        return 0;
    }
    using NumberText::FormatFixed6;
    using NumberText::FormatInt;
    ProfileFile file(std::move(bytes));
    file.SetValues(
        name, {
                  {"ComPort", m_comPort},
                  {"OpMode", FormatInt(m_opMode)},
                  {"RefFrq", FormatFixed6(m_refFrq)},
                  {"PhaseCalibration", FormatFixed6(m_phaseCalibration)},
                  {"CheckRate", FormatInt(m_checkRate)},
                  {"CenterFrq", FormatFixed6(m_centerFrq)},
                  {"OffsetFrq", FormatFixed6(m_offsetFrq)},
                  {"LockRange", FormatInt(m_lockRange)},
                  {"InputGain", FormatInt(m_inputGain)},
                  {"InputAutoGain", FormatInt(m_inputAutoGain)},
                  {"OutputGain", FormatInt(m_outputGain)},
                  {"OutputPol", FormatInt(m_outputPol)},
                  {"OutputLP", FormatInt(m_outputLP)},
                  {"AutoTipGuard", FormatInt(m_autoTipGuard)},
                  {"TipGuardPol", FormatInt(m_tipGuardPol)},
                  {"TipGuardManual", FormatInt(m_tipGuardManual)},
                  {"SearchStartFrq", FormatFixed6(m_searchStartFrq)},
                  {"SearchEndFrq", FormatFixed6(m_searchEndFrq)},
                  {"SearchStepFrq", FormatFixed6(m_searchStepFrq)},
                  {"SearchStepTime", FormatInt(static_cast<std::int32_t>(m_searchStepTime))},
                  {"PhaseSweepStartFrq", FormatFixed6(m_phaseSweepStartFrq)},
                  {"PhaseSweepEndFrq", FormatFixed6(m_phaseSweepEndFrq)},
                  {"PhaseSweepSamples", FormatInt(static_cast<std::int32_t>(m_phaseSweepSamples))},
                  {"PhaseSweepTimePerSample",
                   FormatInt(static_cast<std::int32_t>(m_phaseSweepTimePerSample))},
              });
    return FileIo::WriteAtomically(m_profilePath, file.Text()) ? 1 : 0;
}
