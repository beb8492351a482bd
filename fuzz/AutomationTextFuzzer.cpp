// Text arguments of the automation object: configuration names (LoadConfig, SaveConfig) and
// file names (PhaseSweepSave), from a client through the bus object's dispatcher (texts as the
// bus delivers them: UTF-8 without NUL) or straight into the automation object (any bytes but
// NUL). The controller's profile and every file live in a temporary folder:
//
//   config/korvane.ini            the profile, clean at the start
//   home/a/b/                     the working folder, where relative names start
//   home/a/b/existing.csv         a file
//   home/a/b/sub/                 a folder
//   home/a/b/dirlink -> sub       a link to a folder
//   home/a/b/filelink.csv -> existing.csv
//
// Names that start with "/" are taken below the temporary folder; names that would climb out
// of it are not passed on. After every call: no crash; the profile stays clean and changes only
// by a successful SaveConfig, which writes that configuration and keeps everything else; a
// PhaseSweepSave writes the one file the name designates (through links) and nothing else, or
// nothing at all when it fails; it fails only when it has to.
#include "AutomationNames.h"
#include "CAutomationBusObject.h"
#include "CKorvaneAppAutoProxy.h"
#include "ControllerHarness.h"
#include "FuzzCheck.h"
#include "FuzzSandbox.h"
#include "IAutomationDialog.h"
#include "ProfileModel.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QDBusMessage>

#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kProfile = "; Korvane profile\n"
                             "[Korvane-LastConfig]\n"
                             "ComPort=1\n"
                             "CenterFrq=153217.408312\n"
                             "OffsetFrq=-12.500000\n"
                             "InputGain=2\n"
                             "PhaseSweepSamples=256\n"
                             "\n"
                             "[Tuning fork 32k]\n"
                             "ComPort=2\n"
                             "OpMode=1\n"
                             "CenterFrq=32768.000000\n"
                             "Note=kept as it is\n";

const char* const kWorkingFolder = "home/a/b";

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

const FuzzSandbox& Sandbox() {
    static const FuzzSandbox sandbox;
    return sandbox;
}

/// The folder as it is at the start of every input.
void PrepareSandbox(const FuzzSandbox& sandbox) {
    sandbox.Clear();
    for (const char* folder : {"config", "home", "home/a", "home/a/b", "home/a/b/sub"}) {
        ::mkdir(sandbox.Path(folder).c_str(), 0700);
    }
    WriteWholeFile(sandbox.Path("config/korvane.ini"), kProfile);
    WriteWholeFile(sandbox.Path("home/a/b/existing.csv"), "keep\n");
    FUZZ_CHECK(::symlink("sub", sandbox.Path("home/a/b/dirlink").c_str()) == 0, "symlink");
    FUZZ_CHECK(::symlink("existing.csv", sandbox.Path("home/a/b/filelink.csv").c_str()) == 0,
               "symlink");
    FUZZ_CHECK(::chdir(sandbox.Path(kWorkingFolder).c_str()) == 0, "chdir");
}

/// Goes back to the folder the process was started in when it ends (the fuzzer's own paths
/// may be relative to it).
class BackToStartFolder {
public:
    BackToStartFolder() {
        static const std::string start = RealPath(".");
        m_folder = start;
    }
    ~BackToStartFolder() {
        if (::chdir(m_folder.c_str()) != 0) {
            std::abort();
        }
    }
    BackToStartFolder(const BackToStartFolder&) = delete;
    BackToStartFolder& operator=(const BackToStartFolder&) = delete;

private:
    std::string m_folder;
};

/// The main dialog as the automation object sees it: it only hands out the controller.
class Dialog final : public IAutomationDialog {
public:
    explicit Dialog(CKorvane& korvane) : m_korvane(korvane) {}
    CKorvane* Controller() const override { return &m_korvane; }
    void SetAttachedAutomation(IAutomationAttachment*) override {}
    bool IsWindowVisible() const override { return true; }
    void ShowWindowNormal() override {}
    void HideWindow() override {}
    bool UserHasTakenControl() const override { return false; }
    void RequestClose() override {}

private:
    CKorvane& m_korvane;
};

/// How an argument reaches the automation object.
class Client {
public:
    explicit Client(Dialog& dialog)
        : m_bus([&dialog] { return static_cast<IAutomationDialog*>(&dialog); }), m_direct(&dialog) {
    }

    /// Calls `method` with `text`; `passed` receives the text the automation object got.
    bool Call(const char* method, const std::string& text, bool throughBus, std::string& passed) {
        if (!throughBus) {
            passed = text;
            const std::string m = method;
            return m == "LoadConfig"   ? m_direct.LoadConfig(text)
                   : m == "SaveConfig" ? m_direct.SaveConfig(text)
                                       : m_direct.PhaseSweepSave(text);
        }
        QString argument = QString::fromUtf8(text.data(), qsizetype(text.size()));
        argument.remove(QChar(0)); // the bus carries no NUL
        passed = argument.toStdString();
        QDBusMessage call = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath,
                                                           kAutomationInterface, method);
        call << argument;
        const QDBusMessage reply = m_bus.Dispatch(call);
        // A refusal (a name that cannot be a section, a relative file name) is an error whose
        // name says why; anything else is a reply with the result.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName().startsWith(QLatin1String("Korvane.Error."))) {
            return false;
        }
        FUZZ_CHECK(reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1,
                   std::string(method) + " answered " + reply.errorMessage().toStdString());
        return reply.arguments().at(0).toBool();
    }

private:
    CAutomationBusObject m_bus;
    CKorvaneAppAutoProxy m_direct;
};

std::string WithoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}

bool IsLoadableName(const std::string& name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

/// Where a file name points, below the temporary folder: its path components, or nothing when
/// the name climbs out.
std::optional<std::vector<std::string>> Components(const std::string& name) {
    std::vector<std::string> parts;
    if (name.empty() || name[0] != '/') {
        parts = {"home", "a", "b"};
    }
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('/', begin);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(begin, end - begin);
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    return parts;
}

std::string LastComponent(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

/// The entry a successful save of `path` replaces, relative to the temporary folder ("" when
/// the folder it is in does not resolve to one below it).
std::string ExpectedTarget(const FuzzSandbox& sandbox, const std::string& path) {
    const std::string root = RealPath(sandbox.Root());
    const auto slash = path.find_last_of('/');
    const std::string folder =
        RealPath(slash == std::string::npos ? "." : path.substr(0, slash + 1)) + "/";
    if (folder.compare(0, root.size() + 1, root + "/") != 0) {
        return {};
    }
    std::string target = folder + LastComponent(path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::string linked = RealPath(target);
        if (linked.empty()) {
            return {};
        }
        target = linked;
    }
    return target.substr(root.size() + 1);
}

/// The changed and the new entries of the tree.
std::vector<std::string> Changes(const std::map<std::string, FuzzSandbox::Entry>& before,
                                 const std::map<std::string, FuzzSandbox::Entry>& after) {
    std::vector<std::string> changed;
    for (const auto& [path, entry] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second.type != entry.type ||
            old->second.mode != entry.mode || old->second.content != entry.content) {
            changed.push_back(path);
        }
    }
    for (const auto& [path, entry] : before) {
        if (!after.count(path)) {
            changed.push_back(path + " (removed)");
        }
    }
    return changed;
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + Printable(item);
    }
    return text.empty() ? "nothing" : text;
}

/// Every line "frequency,degrees"; as many lines as points.
bool IsSweepFile(const std::string& text, std::uint32_t points) {
    std::uint32_t lines = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            return false;
        }
        const std::string line = text.substr(begin, end - begin);
        char* rest = nullptr;
        std::strtod(line.c_str(), &rest);
        if (rest == line.c_str() || *rest != ',') {
            return false;
        }
        const char* second = rest + 1;
        std::strtod(second, &rest);
        if (rest == second || *rest != '\0') {
            return false;
        }
        ++lines;
        begin = end + 1;
    }
    return lines == points;
}

void RunSweep(ControllerRig& rig, std::uint32_t points) {
    CKorvane& korvane = rig.Korvane();
    korvane.SetPhaseSweepSamples(points);
    korvane.SetPhaseSweepTimePerSample(2);
    FUZZ_CHECK(korvane.PhaseSweepStart() == 1, "the sweep did not start");
    for (int i = 0; i < 1000 && korvane.IsPhaseSweepMeasuring(); ++i) {
        rig.Clock().Advance(1);
    }
    FUZZ_CHECK(!korvane.IsPhaseSweepMeasuring(), "the sweep did not end");
    FUZZ_CHECK(korvane.GetPhaseSweepResultCount() == points, "not every point measured");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzSandbox& sandbox = Sandbox();
    const BackToStartFolder back;
    PrepareSandbox(sandbox);
    const std::string profile = sandbox.Path("config/korvane.ini");
    ControllerRig rig(profile);
    CKorvane& korvane = rig.Korvane();
    FUZZ_CHECK(korvane.OpenPort("1") == 1, "the simulated board did not answer");
    Dialog dialog(korvane);
    Client client(dialog);
    bool profileIsCsv = false;

    FuzzedDataProvider in(data, size);
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        const int action = in.ConsumeIntegralInRange(0, 3);
        if (action == 3) {
            const auto points = in.ConsumeIntegralInRange<std::uint32_t>(2, 9);
            FuzzTrace("sweep of " + std::to_string(points) + " points");
            RunSweep(rig, points);
            continue;
        }
        const bool throughBus = in.ConsumeBool();
        std::string text = WithoutNul(in.ConsumeRandomLengthString(300));
        const auto before = sandbox.Snapshot();
        std::string passed;
        if (action == 2) {
            // File names: absolute ones start in the temporary folder and none may leave it;
            // relative ones are refused.
            if (!text.empty() && text[0] == '/') {
                text = sandbox.Root() + text;
            }
            const auto inside = Components(text);
            const auto inBus =
                Components(QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString());
            if (!inside || !inBus) {
                continue;
            }
            const std::uint32_t points = korvane.GetPhaseSweepResultCount();
            const bool saved = client.Call("PhaseSweepSave", text, throughBus, passed);
            const auto changes = Changes(before, sandbox.Snapshot());
            const std::string what = "PhaseSweepSave(" + Printable(passed) + ") with " +
                                     std::to_string(points) + " points gave " +
                                     (saved ? "true" : "false") + " and changed " + Join(changes);
            const std::string last = LastComponent(passed);
            const std::string target = ExpectedTarget(sandbox, passed);
            struct stat st {};
            const bool targetUsable =
                !target.empty() &&
                (::stat(sandbox.Path(target).c_str(), &st) != 0 || S_ISREG(st.st_mode));
            // A relative name would be taken against the instance's working folder, not the
            // client's: refused.
            const bool mustFail = points == 0 || passed.empty() || passed[0] != '/' ||
                                  last.empty() || last == "." || last == "..";
            const bool mustSucceed = !mustFail && targetUsable && last.size() <= NAME_MAX;
            FuzzTrace(what);
            FUZZ_CHECK(!(mustFail && saved), what);
            FUZZ_CHECK(!(mustSucceed && !saved), what);
            if (!saved) {
                FUZZ_CHECK(changes.empty(), what);
                continue;
            }
            // (Nothing changes when the file held these results already.)
            FUZZ_CHECK(!target.empty() &&
                           (changes.empty() || (changes.size() == 1 && changes[0] == target)),
                       what + "; expected " + target);
            std::string written;
            ReadWholeFile(sandbox.Path(target), written);
            FUZZ_CHECK(IsSweepFile(written, points), what + ": " + Printable(written));
            profileIsCsv = profileIsCsv || target == "config/korvane.ini";
            continue;
        }

        // Configuration names.
        const char* method = action == 0 ? "LoadConfig" : "SaveConfig";
        std::string profileBefore;
        ReadWholeFile(profile, profileBefore);
        const bool done = client.Call(method, text, throughBus, passed);
        const std::string name = passed.empty() ? std::string(kLastConfigName) : passed;
        const bool acceptable = passed.size() <= std::size_t(kMaxConfigNameBytes) &&
                                IsLoadableName(name) &&
                                (action == 0 || !ProfileModel::Trim(name).empty());
        const auto changes = Changes(before, sandbox.Snapshot());
        const std::string what = std::string(method) + "(" + Printable(passed) + ") gave " +
                                 (done ? "true" : "false") + " and changed " + Join(changes);
        FuzzTrace(what);
        FUZZ_CHECK(done == acceptable, what);
        std::string profileAfter;
        ReadWholeFile(profile, profileAfter);
        if (action == 0 || !done) {
            FUZZ_CHECK(changes.empty(), what);
            continue;
        }
        // (Nothing changes when the section held these values already.)
        FUZZ_CHECK(changes.empty() || (changes.size() == 1 && changes[0] == "config/korvane.ini"),
                   what);
        std::string why;
        FUZZ_CHECK(IsSavedProfile(profileBefore, profileAfter, name, ReadSettings(korvane), &why),
                   what + ": " + why);
        FUZZ_CHECK(profileIsCsv || IsCleanProfile(profileAfter, &why), what + ": " + why);
    }
    return 0;
}
