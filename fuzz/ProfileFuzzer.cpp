// The profile loader: any bytes as the profile file, loaded under a name; then a save and a
// load of what was saved.
//
// - No crash, and the load leaves the file alone.
// - Missing and bad keys take their defaults: a controller that loads a plain file holding only
//   the good keys of the section (as this fuzzer reads them) ends with the same settings.
// - The save writes the section well formed and keeps every other line; a fresh controller
//   loads the same settings from it (up to the board's quantization of the center frequency),
//   and saves them the same way.
#include "ControllerHarness.h"
#include "FuzzCheck.h"
#include "FuzzSandbox.h"
#include "ProfileModel.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const FuzzSandbox& Sandbox() {
    static const FuzzSandbox sandbox;
    return sandbox;
}

/// A name LoadConfig takes: no brackets, no control characters.
bool IsLoadableName(const std::string& name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

/// A name SaveConfig takes: a loadable one that is not blank.
bool IsSavableName(const std::string& name) {
    return IsLoadableName(name) && !ProfileModel::Trim(name).empty();
}

/// Whether a value counts for its key, or the key takes its default.
bool IsGoodValue(KeyKind kind, const std::string& value) {
    switch (kind) {
    case KeyKind::Text:
        return true;
    case KeyKind::Integer:
        return !value.empty();
    case KeyKind::Real:
        break;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    return end != value.c_str() && std::isfinite(number);
}

/// The section `name` of `file` as a plain profile: its good keys only, each value quoted so
/// that it reads back exactly.
std::string PlainSection(const ProfileModel& file, const std::string& name) {
    std::string text = "[" + name + "]\n";
    for (const auto& [key, kind] : ConfigurationKeys()) {
        const auto value = file.Value(name, key);
        if (value && IsGoodValue(kind, *value)) {
            text += std::string(key) + "=\"" + *value + "\"\n";
        }
    }
    return text;
}

std::string ChooseName(int choice, const ProfileModel& file, const std::string& typed) {
    const auto sections = file.Sections();
    switch (choice) {
    case 1:
        return "Korvane-LastConfig";
    case 2:
        return sections.empty() ? typed : sections.front();
    case 3:
        return sections.empty() ? typed : sections.back();
    default:
        return typed;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzSandbox& sandbox = Sandbox();
    sandbox.Clear();
    ::mkdir(sandbox.Path("config").c_str(), 0700);
    ::mkdir(sandbox.Path("plain").c_str(), 0700);
    const std::string profile = sandbox.Path("config/korvane.ini");

    FuzzedDataProvider in(data, size);
    const std::string typed = in.ConsumeRandomLengthString(48);
    const int choice = in.ConsumeIntegralInRange(0, 3); // the last byte
    const std::string text = in.ConsumeRemainingBytesAsString();
    const ProfileModel file(text);
    const std::string name = ChooseName(choice, file, typed);
    FUZZ_CHECK(WriteWholeFile(profile, text), "cannot write " + profile);

    ControllerRig rig(profile);
    CKorvane& korvane = rig.Korvane();
    const auto fresh = ReadSettings(korvane);
    const int loaded = korvane.LoadConfig(name);
    FuzzTrace("LoadConfig(" + Printable(name) + ") of " + std::to_string(text.size()) +
              " bytes gave " + std::to_string(loaded));
    const auto settings = ReadSettings(korvane);
    std::string bytes;
    ReadWholeFile(profile, bytes);
    FUZZ_CHECK(bytes == text, "LoadConfig changed the profile");
    std::string why;
    if (!IsLoadableName(name)) {
        FUZZ_CHECK(loaded == 0, "name " + Printable(name) + " taken");
        FUZZ_CHECK(SameExactly(settings, fresh, &why), "a refused name changed " + why);
        return 0;
    }
    FUZZ_CHECK(loaded == 1, "name " + Printable(name) + " refused");
    for (const SettingValue& setting : settings) {
        FUZZ_CHECK(setting.kind != KeyKind::Real || std::isfinite(setting.number),
                   std::string(setting.key) + " loaded as a number that is not finite");
    }
    FUZZ_CHECK(korvane.GetRefFrq() > 0.0, "RefFrq " + std::to_string(korvane.GetRefFrq()));

    // Bad keys act as missing ones.
    const std::string plainPath = sandbox.Path("plain/korvane.ini");
    FUZZ_CHECK(WriteWholeFile(plainPath, PlainSection(file, name)), "cannot write " + plainPath);
    ControllerRig plain(plainPath);
    FUZZ_CHECK(plain.Korvane().LoadConfig(name) == 1, "plain profile refused");
    FUZZ_CHECK(SameExactly(settings, ReadSettings(plain.Korvane()), &why),
               "section " + Printable(name) + ": the file and its good keys alone load different " +
                   why);

    // Save what was loaded, then load and save it again.
    const int saved = korvane.SaveConfig(name);
    ReadWholeFile(profile, bytes);
    if (!IsSavableName(name)) {
        FUZZ_CHECK(saved == 0, "blank name " + Printable(name) + " saved");
        FUZZ_CHECK(bytes == text, "a refused save changed the profile");
        return 0;
    }
    FUZZ_CHECK(saved == 1, "SaveConfig(" + Printable(name) + ") failed");
    FUZZ_CHECK(IsSavedProfile(text, bytes, name, settings, &why),
               "SaveConfig(" + Printable(name) + "): " + why);
    std::string cleanWhy;
    if (IsCleanProfile(text, nullptr)) {
        FUZZ_CHECK(IsCleanProfile(bytes, &cleanWhy), "a clean profile saved unclean: " + cleanWhy);
    }
    ControllerRig again(profile);
    FUZZ_CHECK(again.Korvane().LoadConfig(name) == 1, "saved configuration refused");
    FUZZ_CHECK(SameAsSaved(settings, ReadSettings(again.Korvane()), &why),
               "saved and loaded again: " + why);
    FUZZ_CHECK(again.Korvane().SaveConfig(name) == 1, "second save failed");
    std::string second;
    ReadWholeFile(profile, second);
    FUZZ_CHECK(IsSavedProfile(bytes, second, name, ReadSettings(again.Korvane()), &why),
               "second save: " + why);
    return 0;
}
