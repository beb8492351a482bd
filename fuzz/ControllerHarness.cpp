/*
 * Sets up a controller on simulated hardware for the fuzzers and judges whether a configuration
 * survived being saved and loaded. ControllerRig owns the simulated devices and gives the
 * controller pointers to them. ReadSettings takes a snapshot of the controller's values;
 * SameExactly compares two snapshots strictly, SameAsSaved allows for what is lost when values are
 * stored as text. IsSavedProfile works on the file itself: it parses the text before and after a
 * save, checks the stored values against SavedText, then accounts for the other lines.
 */
#include "ControllerHarness.h"

#include "FuzzCheck.h"
#include "NumberText.h"
#include "ProfileModel.h"

#include <cmath>

#include <cstdio>

// The controller comes last because Platform() hands out the addresses of other members, which
// must exist by then. Members are initialised in the order the class declares them, so the
// declarations must keep m_options ahead of m_platform and m_korvane at the end; the controller is
// then also destroyed first.
ControllerRig::ControllerRig(const std::string& profilePath)
    : m_options([] {
          SimOptions options;
          options.noise = 0.0;
          return options;
      }()),
      m_platform(m_options), m_profilePath(profilePath),
      m_korvane(std::make_unique<CKorvane>(Platform())) {}

// The pointers lead into this rig, so the result must not be used once the rig is gone. Timers,
// clock and periodic events are all the one m_clock.
InstrumentPlatform ControllerRig::Platform() {
    InstrumentPlatform platform;
    platform.portIo = &m_platform;
    platform.portAccess = &m_platform;
    platform.delay = &m_delay;
    platform.timers = &m_clock;
    platform.clock = &m_clock;
    platform.periodicEvents = &m_clock;
    platform.profilePath = m_profilePath;
    return platform;
}

const std::vector<std::pair<const char*, KeyKind>>& ConfigurationKeys() {
    using K = KeyKind;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Names, kinds and order match ReadSettings entry for entry; a key added to one belongs
    // at the same place in the other.
    static const std::vector<std::pair<const char*, KeyKind>> keys{
        {"ComPort", K::Text},
        {"OpMode", K::Integer},
        {"RefFrq", K::Real},
        {"PhaseCalibration", K::Real},
        {"CheckRate", K::Integer},
        {"CenterFrq", K::Real},
        {"OffsetFrq", K::Real},
        {"LockRange", K::Integer},
        {"InputGain", K::Integer},
        {"InputAutoGain", K::Integer},
        {"OutputGain", K::Integer},
        {"OutputPol", K::Integer},
        {"OutputLP", K::Integer},
        {"AutoTipGuard", K::Integer},
        {"TipGuardPol", K::Integer},
        {"TipGuardManual", K::Integer},
        {"SearchStartFrq", K::Real},
        {"SearchEndFrq", K::Real},
        {"SearchStepFrq", K::Real},
        {"SearchStepTime", K::Integer},
        {"PhaseSweepStartFrq", K::Real},
        {"PhaseSweepEndFrq", K::Real},
        {"PhaseSweepSamples", K::Integer},
        {"PhaseSweepTimePerSample", K::Integer},
    };
    return keys;
}

std::vector<SettingValue> ReadSettings(const CKorvane& k) {
    using K = KeyKind;
    // Text entries leave `number` at 0.0 and the others leave `text` empty, so look at `kind`
    // first. Compare pairs entries by position and relies on this fixed order.
    return {
        {"ComPort", K::Text, k.GetComPort(), 0.0},
        {"OpMode", K::Integer, {}, double(k.GetOpMode())},
        {"RefFrq", K::Real, {}, k.GetRefFrq()},
        {"PhaseCalibration", K::Real, {}, k.GetPhaseCalibration()},
        {"CheckRate", K::Integer, {}, double(k.GetCheckRate())},
        {"CenterFrq", K::Real, {}, k.GetCenterFrq()},
        {"OffsetFrq", K::Real, {}, k.GetOffsetFrq()},
        {"LockRange", K::Integer, {}, double(k.GetLockRange())},
        {"InputGain", K::Integer, {}, double(k.GetInputGain())},
        {"InputAutoGain", K::Integer, {}, double(k.GetInputAutoGain())},
        {"OutputGain", K::Integer, {}, double(k.GetOutputGain())},
        {"OutputPol", K::Integer, {}, double(k.GetOutputPol())},
        {"OutputLP", K::Integer, {}, double(k.GetOutputLP())},
        {"AutoTipGuard", K::Integer, {}, double(k.GetAutoTipGuard())},
        {"TipGuardPol", K::Integer, {}, double(k.GetTipGuardPol())},
        {"TipGuardManual", K::Integer, {}, double(k.GetTipGuardManual())},
        {"SearchStartFrq", K::Real, {}, k.GetSearchStartFrq()},
        {"SearchEndFrq", K::Real, {}, k.GetSearchEndFrq()},
        {"SearchStepFrq", K::Real, {}, k.GetSearchStepFrq()},
        {"SearchStepTime", K::Integer, {}, double(k.GetSearchStepTime())},
        {"PhaseSweepStartFrq", K::Real, {}, k.GetPhaseSweepStartFrq()},
        {"PhaseSweepEndFrq", K::Real, {}, k.GetPhaseSweepEndFrq()},
        {"PhaseSweepSamples", K::Integer, {}, double(k.GetPhaseSweepSamples())},
        {"PhaseSweepTimePerSample", K::Integer, {}, double(k.GetPhaseSweepTimePerSample())},
    };
}

namespace {

std::string Show(const SettingValue& value) {
    if (value.kind == KeyKind::Text) {
        return "\"" + Printable(value.text) + "\"";
    }
    char text[64];
    // Seventeen significant digits tell any two different finite doubles apart, so both sides of a
    // difference show differently; 0.1 appears as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value.number);
    return text;
}

// Walks both lists in step and stops at the first pair `same` rejects. Lists that agree up to the
// end of the shorter one but differ in length are unequal too, and `why` is then left as it was.
template <class Same>
bool Compare(const std::vector<SettingValue>& a, const std::vector<SettingValue>& b,
             std::string* why, Same same) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool equal = same(a[i], b[i]);
        if (!equal) {
            if (why) {
                *why = std::string(a[i].key) + ": " + Show(a[i]) + " against " + Show(b[i]);
            }
            return false;
        }
    }
    return a.size() == b.size();
}

} // namespace

bool SameAsSaved(const std::vector<SettingValue>& a, const std::vector<SettingValue>& b,
                 std::string* why) {
    // Only x, the saved side, goes through TextAsReadBack; y has already been through the file.
    // The arguments are therefore not interchangeable.
    return Compare(a, b, why, [](const SettingValue& x, const SettingValue& y) {
        if (x.kind == KeyKind::Text) {
            return TextAsReadBack(x.text) == y.text;
        }
        if (x.kind != KeyKind::Real) {
            return x.number == y.number;
        }
        // The board quantizes center + offset again, and the offset takes the remainder.
        const std::string key = x.key;
        // The tolerance can only accept: a center 0.004 away passes here, while one 0.02 away goes
        // on to the text comparison and fails there.
        if ((key == "CenterFrq" || key == "OffsetFrq") &&
            std::fabs(x.number - y.number) <= kBoardFrequencyTolerance) {
            return true;
        }
        return NumberText::FormatFixed6(x.number) == NumberText::FormatFixed6(y.number);
    });
}

bool SameExactly(const std::vector<SettingValue>& a, const std::vector<SettingValue>& b,
                 std::string* why) {
    return Compare(a, b, why, [](const SettingValue& x, const SettingValue& y) {
        if (x.kind == KeyKind::Text) {
            return x.text == y.text;
        }
        // `==` takes 0.0 and -0.0 for equal, hence the sign test. A NaN equals nothing, itself
        // included, so a setting that holds one counts as different.
        return x.number == y.number && std::signbit(x.number) == std::signbit(y.number);
    });
}

std::string TextAsReadBack(const std::string& text) {
    // Without a line break the search gives npos and the whole text is kept; "AB\r\nCD" becomes
    // "AB". A one-line profile then goes through the real parser, so its rules need no second copy
    // here, and the "k=" gives front() a line even for an empty text.
    const std::string cut = text.substr(0, text.find_first_of("\r\n"));
    return ProfileModel("k=" + cut).Lines().front().value;
}

std::string SavedText(const SettingValue& value) {
    switch (value.kind) {
    case KeyKind::Text:
        return TextAsReadBack(value.text);
    case KeyKind::Integer:
        return NumberText::FormatInt(static_cast<std::int64_t>(value.number));
    case KeyKind::Real:
        break;
    }
    return NumberText::FormatFixed6(value.number);
}

namespace {

/// Whether `part` appears in `whole` in the same order (other lines may stand between).
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    // Taking the earliest match for each line is enough: {a, c} in {a, b, c} moves `next` 0, 1, 1,
    // 2. A line that occurs twice in `part` needs two matches, and an empty `part` always passes.
    std::size_t next = 0;
    for (const std::string& line : whole) {
        if (next < part.size() && line == part[next]) {
            ++next;
        }
    }
    return next == part.size();
}

/// The same line, or the file's last line given the line end it lacked.
bool IsKept(const std::string& was, const std::string& kept, bool lastLine) {
    // The size test stands before back(), which must not be called on an empty string. As the last
    // line, "x=1" may become "x=1\r\n"; elsewhere the bytes must be equal.
    return kept == was || (lastLine && kept.size() > was.size() && kept.back() == '\n' &&
                           kept.compare(0, was.size(), was) == 0);
}

bool IsWrittenKey(const ProfileModel::Line& line, const std::vector<SettingValue>& settings) {
    // Blank lines, comments and other lines without a key are never written keys, so the caller
    // demands that they survive.
    if (!line.keyLine) {
        return false;
    }
    for (const SettingValue& setting : settings) {
        if (ProfileModel::SameName(line.name, setting.key)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool IsSavedProfile(const std::string& before, const std::string& after, const std::string& name,
                    const std::vector<SettingValue>& settings, std::string* why) {
    // Always returns false, so that a check can report and leave in one statement.
    const auto fail = [&](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    const ProfileModel old(before);
    const ProfileModel now(after);
    for (const SettingValue& setting : settings) {
        const auto value = now.Value(name, setting.key);
        if (!value || *value != SavedText(setting)) {
            return fail(std::string(setting.key) + " reads back as " +
                        (value ? "\"" + Printable(*value) + "\"" : std::string("nothing")) +
                        ", saved as \"" + Printable(SavedText(setting)) + "\"");
        }
    }
    // The header is dereferenced without a test, so `settings` must not be empty: a value found in
    // the loop above is what shows that the section exists.
    const auto newHeader = now.FindSection(name);
    const std::size_t newEnd = now.SectionEnd(*newHeader);
    const auto oldHeader = old.FindSection(name);
    // Without an old section both bounds are the old line count: every old line then counts as
    // standing before the section, and none after it.
    const std::size_t oldBegin = oldHeader ? *oldHeader : old.Lines().size();
    const std::size_t oldEnd = oldHeader ? old.SectionEnd(*oldHeader) : old.Lines().size();

    // Lines before the section, then the section's own lines that are not keys written, then the
    // lines after it.
    for (std::size_t i = 0; i < oldBegin; ++i) {
        if (i >= now.Lines().size()) {
            return fail("lines before the section lost from line " + std::to_string(i + 1));
        }
        const std::string& kept = now.Lines()[i].raw;
        const std::string& was = old.Lines()[i].raw;
        if (!IsKept(was, kept, i + 1 == old.Lines().size())) {
            return fail("line " + std::to_string(i + 1) + " \"" + Printable(was) + "\" became \"" +
                        Printable(kept) + "\"");
        }
    }
    if (oldHeader && !IsKept(old.Lines()[*oldHeader].raw, now.Lines()[*newHeader].raw,
                             *oldHeader + 1 == old.Lines().size())) {
        return fail("the section header changed");
    }
    // The loop above compares only the lines ahead of the old header. A line inserted directly
    // before the header gets past it and shows here as a higher index.
    if (oldHeader && *newHeader != *oldHeader) {
        return fail("the section moved");
    }
    std::vector<std::string> oldOwn;
    std::vector<std::string> newOwn;
    // Starts after the header. When there was no section, oldBegin + 1 is already past oldEnd and
    // nothing is collected.
    for (std::size_t i = oldBegin + 1; i < oldEnd; ++i) {
        if (!IsWrittenKey(old.Lines()[i], settings)) {
            oldOwn.push_back(old.Lines()[i].raw);
        }
    }
    // The written keys stay in this list, since IsSubsequence allows extra lines in between.
    for (std::size_t i = *newHeader + 1; i < newEnd; ++i) {
        newOwn.push_back(now.Lines()[i].raw);
    }
    if (!IsSubsequence(oldOwn, newOwn)) {
        return fail("a line of the section that is not a key written was lost or changed");
    }
    // Lines after the section are matched by their distance from its end, because added keys may
    // have shifted their indexes.
    const std::size_t oldTail = old.Lines().size() - oldEnd;
    const std::size_t newTail = now.Lines().size() - newEnd;
    if (oldTail != newTail) {
        return fail(std::to_string(oldTail) + " lines after the section became " +
                    std::to_string(newTail));
    }
    for (std::size_t i = 0; i < oldTail; ++i) {
        const std::string& was = old.Lines()[oldEnd + i].raw;
        const std::string& kept = now.Lines()[newEnd + i].raw;
        if (!IsKept(was, kept, oldEnd + i + 1 == old.Lines().size())) {
            return fail("line \"" + Printable(was) + "\" after the section became \"" +
                        Printable(kept) + "\"");
        }
    }
    // With ten old lines the new header must have index 10 or more. The equal tails checked above
    // also mean that nothing follows the new section.
    if (!oldHeader && *newHeader < oldBegin) {
        return fail("the new section was not added at the end");
    }
    return true;
}
