#pragma once

#include "CKorvane.h"
#include "ImmediateDelay.h"
#include "SimOptions.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <memory>
#include <string>
#include <vector>

/// A controller on the simulated board (LPT1, no noise), the virtual clock, immediate delays
/// and the profile file given.
class ControllerRig {
public:
    explicit ControllerRig(const std::string& profilePath);
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    CKorvane& Korvane() { return *m_korvane; }
    VirtualClock& Clock() { return m_clock; }
    InstrumentPlatform Platform();

private:
    SimOptions m_options;
    SimulatedPlatform m_platform;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    std::string m_profilePath;
    std::unique_ptr<CKorvane> m_korvane;
};

/// How a key of a configuration is read: text, a whole number or a real.
enum class KeyKind { Text, Integer, Real };

/// One key of a saved configuration, with the controller's current value for it.
struct SettingValue {
    const char* key;
    KeyKind kind;
    std::string text; ///< Text keys
    double number;    ///< the others
};

/// The 24 keys of a configuration, in the order they are saved.
const std::vector<std::pair<const char*, KeyKind>>& ConfigurationKeys();

/// Every setting a configuration holds, read through the controller's getters.
std::vector<SettingValue> ReadSettings(const CKorvane& korvane);

/// More than a frequency step of the board at any reference up to 40 MHz (reference / 2^32).
inline constexpr double kBoardFrequencyTolerance = 0.01;

/// Equal as the profile stores them (`a` saved, `b` loaded): texts as TextAsReadBack gives
/// them, whole numbers exactly, reals to six decimals,
/// CenterFrq and OffsetFrq within kBoardFrequencyTolerance (the board quantizes their sum again
/// when they are loaded).
/// `why` names the first difference.
bool SameAsSaved(const std::vector<SettingValue>& a, const std::vector<SettingValue>& b,
                 std::string* why);
/// A text value as it reads back once saved: values are cut at the first line break (so that
/// they cannot add lines), and the reader drops surrounding blanks and one pair of quotes.
/// The port number a ComPort text gives stays the same.
std::string TextAsReadBack(const std::string& text);
/// The text SaveConfig writes for a setting, as it reads back.
std::string SavedText(const SettingValue& value);

/// Whether `after` is `before` with the configuration `name` saved from `settings`: the
/// section holds every key with its saved text, and every line outside it, and every line of it
/// other than the keys written, is kept byte for byte and in order. `why` says what is wrong.
bool IsSavedProfile(const std::string& before, const std::string& after, const std::string& name,
                    const std::vector<SettingValue>& settings, std::string* why);

/// Equal to the last bit. `why` names the first difference.
bool SameExactly(const std::vector<SettingValue>& a, const std::vector<SettingValue>& b,
                 std::string* why);
