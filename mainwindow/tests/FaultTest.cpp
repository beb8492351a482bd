// Faults a user meets, seen from the main dialog: a damaged window record, a damaged profile,
// a profile that cannot be written at exit, and the system asking the program to end.
#include "MainDialogFixture.h"

#include "CKorvane.h"
#include "CSettingsStore.h"
#include "FullDisk.h"
#include "ProfileFile.h"
#include "TerminationSignals.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <climits>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

using Faults = MainDialogTest;

// Section of the settings store that holds the window record: more, flags, showCmd, x1 and y1.
const QString kPosition = QStringLiteral("Position");

// Opens the store under the names the dialog's own record is found under, so a test can plant a
// record before Start() and read back what a close has written.
CSettingsStore Store() {
    return CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane"));
}

/// True when some screen shows at least an icon's size of the window's frame.
bool ShownOnAScreen(const QWidget& window) {
    const int icon = window.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &window);
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Both sides must reach the icon size on the same screen. Where frame and screen do not
        // overlap, the intersection is empty and fails the comparison below.
        const QRect shown = window.frameGeometry().intersected(screen->geometry());
        if (shown.width() >= icon && shown.height() >= icon)
            return true;
    }
    return false;
}

// Binary mode keeps "\r\n" as it is in the file. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
// bytes are written out and the file closed before a following Start() reads it. The folder must
// already exist.
void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// --- the window record ---------------------------------------------------------------------------

struct RecordCase {
    const char* name;
    // The values are text, so that a row can hold what an int cannot, such as "40px" or
    // "99999999999999".
    const char* more;
    const char* flags;
    const char* showCmd;
    const char* x1;
    const char* y1;
};

TEST_F(Faults, DamagedWindowRecordsStillShowTheWindowOnAScreen) {
    // The rows depend on the screen layout: the point 1800,900 is meant to lie in a corner that
    // neither screen covers, which takes two screens to arrange.
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two-screen desktop of this test";
    // The rows go from text that is no number, through valid numbers that lie off the screens, to
    // the limits of the type. At 2147483647, adding even one pixel of height overflows a 32-bit
    // int, so placement arithmetic has to cope with that too.
    const RecordCase cases[] = {
        {"text in every integer", "much", "zz", "junk", "left", "top"},
        {"digits followed by text", "1x", "0;", "1 normal", "40px", "30px"},
        {"in the corner no screen shows", "1", "0", "1", "1800", "900"},
        {"beyond the right and bottom edges", "1", "0", "1", "100000", "100000"},
        {"beyond the left and top edges", "1", "0", "1", "-100000", "-100000"},
        {"at the ends of the integer range", "0", "0", "1", "-2147483648", "2147483647"},
        {"numbers too large for an integer", "1", "0", "1", "99999999999999", "-99999999999999"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left behind, so each start sees only its own record.
        ClearHome();
        const CSettingsStore store = Store();
        store.WriteString(kPosition, QStringLiteral("more"), QString::fromLatin1(c.more));
        store.WriteString(kPosition, QStringLiteral("flags"), QString::fromLatin1(c.flags));
        store.WriteString(kPosition, QStringLiteral("showCmd"), QString::fromLatin1(c.showCmd));
        store.WriteString(kPosition, QStringLiteral("x1"), QString::fromLatin1(c.x1));
        store.WriteString(kPosition, QStringLiteral("y1"), QString::fromLatin1(c.y1));
        CKorvaneAppDlg& dialog = Start();
        // Qt also calls a window visible when it is minimised or lies outside the screens, so this
        // check needs the two after it.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.isMinimized());
        EXPECT_TRUE(ShownOnAScreen(dialog))
            << "frame at " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
        Destroy();
    }
}

TEST_F(Faults, AStoreFileOfGarbageStartsCentredOnAScreen) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    std::string garbage(65536, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random() & 0xFF);
    const QString path = Store().UserStorePath();
    // Opening a file for writing does not create its folder, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Spit(path.toStdString(), garbage);
    CKorvaneAppDlg& dialog = Start();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(ShownOnAScreen(dialog));
    dialog.close();
    // Read through a new store object after the close, so the file that held garbage must by now
    // give back a usable x1.
    EXPECT_EQ(Store().ReadInt(kPosition, QStringLiteral("x1"), -99), dialog.frameGeometry().x())
        << "the placement is written again";
}

// --- the profile ---------------------------------------------------------------------------------

/// The keys of a configuration, in the order they are written.
const char* const kConfigKeys[] = {
    "ComPort",
    "OpMode",
    "RefFrq",
    "PhaseCalibration",
    "CheckRate",
    "CenterFrq",
    "OffsetFrq",
    "LockRange",
    "InputGain",
    "InputAutoGain",
    "OutputGain",
    "OutputPol",
    "OutputLP",
    "AutoTipGuard",
    "TipGuardPol",
    "TipGuardManual",
    "SearchStartFrq",
    "SearchEndFrq",
    "SearchStepFrq",
    "SearchStepTime",
    "PhaseSweepStartFrq",
    "PhaseSweepEndFrq",
    "PhaseSweepSamples",
    "PhaseSweepTimePerSample",
};

// Repeatable random bytes: the same seed gives the same block. They can include zeros and line
// breaks, so the result has to be handled by its size and not as a C string.
std::string Garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct ProfileCase {
    const char* name;
    // A std::string, because the garbage may contain zero bytes, at which a C string would end.
    std::string profile;
    int outputGain;   // what the start reads from "Korvane-LastConfig"
    double centerFrq; // ditto
};

TEST_F(Faults, ADamagedProfileStartsWithDefaultsAndTheNextSaveKeepsWhatWasReadable) {
    // Uses two key names of the program's own section with other values. If a start read them from
    // here, OpMode would be 1 and CheckRate 55 instead of the expected 0 and 300.
    const std::string mine = "[Mine]\r\nOpMode=1\r\nCheckRate=55\r\n";
    // Damage costs only the value it hits. The number of 10485760 digits exceeds the range of a
    // double, so CenterFrq falls back to 100000, yet OutputGain=2 beside it is read. With the
    // section given twice the first one counts alone: the gain stays 2, and the 130000 of the
    // second block is not picked up for the absent CenterFrq.
    const ProfileCase cases[] = {
        {"binary garbage around a readable section",
         Garbage(100000, 3) + "\n" + mine + Garbage(30000, 4), 1, 100000.0},
        {"a 10 MB number",
         "[Korvane-LastConfig]\r\nOutputGain=2\r\nCenterFrq=" + std::string(10 << 20, '7') +
             "\r\n" + mine,
         2, 100000.0},
        {"a 10 MB line without a key",
         "[Korvane-LastConfig]\r\n" + std::string(10 << 20, 'x') +
             "\r\nOutputGain=2\r\nCenterFrq=120000.000000\r\n" + mine,
         2, 120000.0},
        {"the section twice",
         "[Korvane-LastConfig]\r\nOutputGain=2\r\n" + mine +
             "[korvane-lastconfig]\r\nOutputGain=3\r\nCenterFrq=130000.000000\r\n",
         2, 100000.0},
        {"the section without keys", "[Korvane-LastConfig]\r\n" + mine, 1, 100000.0},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearHome();
        Spit(ProfilePath(), c.profile);
        Start();
        EXPECT_EQ(Controller().GetOutputGain(), c.outputGain);
        EXPECT_NEAR(Controller().GetCenterFrq(), c.centerFrq, 0.01);
        // The field on the dialog must agree with the controller, not just with the file.
        EXPECT_NEAR(Dialog().CenterFrqField().GetValue(), c.centerFrq, 0.01);
        EXPECT_EQ(Controller().GetOpMode(), 0);
        EXPECT_EQ(Controller().GetCheckRate(), 300) << "default";
        EXPECT_EQ(Controller().GetPhaseSweepSamples(), 256u) << "default";
        // A change that can be traced: the value 1 is looked for in the saved file and again after
        // the next start.
        Controller().SetLockRange(1);
        Dialog().close();
        EXPECT_TRUE(prompts.Messages().empty()) << "saved without a word";

        // The saved section: every key once, each on a line of its own that reads back.
        const std::string saved = Slurp(ProfilePath());
        const ProfileFile file(saved);
        for (const char* key : kConfigKeys) {
            // The leading line break and the equals sign make sure that the key begins a line.
            // This search alone could be met by OpMode or CheckRate in [Mine], so the lookup by
            // section follows it.
            const std::string line = "\n" + std::string(key) + "=";
            EXPECT_NE(saved.find(line), std::string::npos) << key;
            EXPECT_TRUE(file.GetValue("Korvane-LastConfig", key).has_value()) << key;
        }
        EXPECT_EQ(file.GetValue("Korvane-LastConfig", "LockRange"), "1");
        EXPECT_EQ(file.GetValue("Mine", "OpMode"), "1") << "the readable section is kept";
        EXPECT_EQ(file.GetValue("Mine", "CheckRate"), "55");
        // The 1024 bytes leave room for the saved keys. In the 10 MB rows a second copy of the old
        // content would go far beyond that.
        EXPECT_LT(saved.size(), c.profile.size() + 1024) << "nothing doubled";

        // The next start comes back with what was saved.
        Start();
        EXPECT_EQ(Controller().GetLockRange(), 1);
        // This value was not touched before the save, so it must come through the round trip
        // unchanged.
        EXPECT_EQ(Controller().GetOutputGain(), c.outputGain);
        EXPECT_TRUE(prompts.Messages().empty());
        Destroy();
    }
}

struct UnwritableCase {
    const char* name;
    // Selects which of the two folders made for each row holds the profile, and how writing to it
    // is prevented.
    bool fullDisk; // else a read-only folder
};

TEST_F(Faults, AProfileThatCannotBeWrittenAtExitStaysAsItWasAndTheUserIsTold) {
    const std::string old =
        "[Korvane-LastConfig]\r\nOutputGain=2\r\nCenterFrq=120000.000000\r\n[Mine]\r\nOpMode=1\r\n";
    for (const UnwritableCase& c :
         {UnwritableCase{"read-only folder", false}, UnwritableCase{"full disk", true}}) {
        SCOPED_TRACE(c.name);
        ClearHome();
        TempDir folder;
        FullDisk disk;
        std::string profile;
        if (c.fullDisk) {
            profile = disk.File("korvane.ini");
            disk.Put("korvane.ini", old);
            RecordProperty("full_disk", disk.Method());
        } else {
            profile = folder.File("korvane.ini");
            Spit(profile, old);
        }
        // Has to be set before Start(), which reads the profile from this path; the gain of 2
        // checked next shows that the old file was found.
        Platform().profilePath = profile;
        Start();
        ASSERT_EQ(Controller().GetOutputGain(), 2);
        // Makes the settings differ from the file, so that a write that did get through would show
        // up in the comparison with the old text.
        Controller().SetOutputGain(3);
        // Counted before the close, so that only messages caused by the close are judged.
        const std::size_t told = prompts.Messages().size();
        {
            // Permission bits do not hold back a process with root rights, so this object covers
            // the block in which the write has to fail.
            PermissionsEnforced asUser;
            if (c.fullDisk)
                disk.Fill();
            else
                ::chmod(folder.Path().c_str(), 0500);
            // Runs while the disk is full or the folder has mode 0500, which allows listing and
            // entering but no creating or renaming of files. The mode is restored right after, so
            // that the folder can be emptied again.
            Dialog().close();
            ::chmod(folder.Path().c_str(), 0700);
        }
        // Exactly one message is expected. The test stops here otherwise, because back() on an
        // empty list is undefined.
        ASSERT_EQ(prompts.Messages().size(), told + 1);
        const QString message = prompts.Messages().back().text;
        EXPECT_NE(message.indexOf(QStringLiteral("Korvane-LastConfig")), -1);
        EXPECT_NE(message.indexOf(QString::fromStdString(profile)), -1) << "says where";
        EXPECT_EQ(prompts.Messages().back().icon, IUserPrompts::Icon::Warning);
        EXPECT_FALSE(Dialog().isVisible()) << "the program still ends";
        // A null controller is the sign used in these tests that a close went through; a refused
        // close leaves it in place.
        EXPECT_EQ(Dialog().GetController(), nullptr);
        EXPECT_EQ(Slurp(profile), old) << "the old profile is intact";
        const std::string folderText = c.fullDisk ? disk.Listing() : ListFolder(folder.Path());
        // The listing must be just this one name, so a temporary file left by the failed save
        // would be noticed.
        EXPECT_EQ(folderText, "korvane.ini") << "no partial file";
        Destroy();
    }
}

// --- the system asks the program to end ---------------------------------------------------------

TEST_F(Faults, ARequestToCloseSavesAsTheUsersCloseDoes) {
    Start();
    Controller().SetOutputGain(3);
    // Expected to do the same as a user's close: hide the dialog, release the controller, and
    // write both the profile and the window placement.
    Dialog().RequestClose();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Dialog().GetController(), nullptr);
    EXPECT_NE(ProfileText().find("OutputGain=3"), std::string::npos);
    EXPECT_NE(StoreText().indexOf(QStringLiteral("x1=")), -1) << "and the placement";
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(Faults, ARequestToCloseIsRefusedWhileAnAutomationClientHoldsTheProgram) {
    Start();
    FakeAutomation automation;
    // The dialog is given the address of a local object, so the object has to live until it is
    // detached further down.
    Dialog().SetAttachedAutomation(&automation);
    Dialog().RequestClose();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, QStringLiteral("Cannot exit"));
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_NE(Dialog().GetController(), nullptr);
    // A refused request must not save anything either.
    EXPECT_EQ(ProfileText(), "");

    // hidden by the client: still refused, and hidden again
    Dialog().QWidget::setVisible(false);
    Dialog().RequestClose();
    // The refusal is reported even though the window is hidden, and reporting it must not bring
    // the window back.
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_NE(Dialog().GetController(), nullptr);

    // released: the hidden dialog closes the usual way
    Dialog().SetAttachedAutomation(nullptr);
    Dialog().RequestClose();
    EXPECT_EQ(Dialog().GetController(), nullptr);
    EXPECT_NE(ProfileText().find("[Korvane-LastConfig]"), std::string::npos);
    EXPECT_EQ(prompts.Messages().size(), 2u);
}

TEST_F(Faults, ARequestToCloseFirstClosesTheDialogRunningAboveTheMainDialog) {
    Start();
    Controller().SetOutputGain(2);
    bool configShown = false;
    // The configuration dialog runs modally, with the controller in its hands, when the
    // request comes.
    QTimer::singleShot(0, &Dialog(), [&] {
        // The order matters. click() does not return while the modal dialog runs its own event
        // loop, so the inner timer has to be queued before it. The timer then fires inside that
        // loop, with the configuration dialog open, and sends the request from there.
        QTimer::singleShot(0, &Dialog(), [&] {
            configShown = QApplication::activeModalWidget() != &Dialog();
            Dialog().RequestClose();
        });
        Control<QPushButton>(1010)->click();
    });
    // The timers start to run only once events are processed here. The wait ends when the main
    // dialog has given up its controller, which requires the dialog above it to have closed first.
    EXPECT_TRUE(WaitFor([&] { return Dialog().GetController() == nullptr; }, 20000));
    EXPECT_TRUE(configShown);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog left open";
    EXPECT_NE(ProfileText().find("OutputGain=2"), std::string::npos);
}

TEST_F(Faults, TerminationSignalsReachTheUserInterfaceThreadAsOneRequest) {
    // The struct keyword is needed because a function has the same name. Passing a null new action
    // only queries the current one, which is compared at the end.
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        std::vector<int> requests;
        // Lives in an inner block, so that its destructor has run before the disposition is
        // queried again.
        TerminationSignals termination([&](int number) { requests.push_back(number); });
        ASSERT_TRUE(termination.IsActive());
        const TerminationSignals second([](int) {});
        EXPECT_FALSE(second.IsActive()) << "one object at a time";

        ::raise(SIGTERM); // would end the test program if it were not taken over
        // raise() returns after the handler has finished, so an empty list here proves that the
        // callback was put off until later.
        EXPECT_TRUE(requests.empty()) << "nothing runs inside the signal handler";
        EXPECT_TRUE(WaitFor([&] { return !requests.empty(); }));
        EXPECT_EQ(requests, std::vector<int>{SIGTERM});

        ::raise(SIGINT);
        ::raise(SIGINT);
        // Two entries in total are enough: the SIGTERM from before and one for the pair of
        // SIGINTs.
        EXPECT_TRUE(WaitFor([&] { return requests.size() >= 2; }));
        // Gives a further request the chance to arrive. Without this step a late duplicate would
        // escape the exact comparison below.
        QCoreApplication::processEvents();
        EXPECT_EQ(requests, (std::vector<int>{SIGTERM, SIGINT})) << "two at once: one request";
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the old disposition is back";
}

TEST_F(Faults, ATerminationSignalClosesTheMainDialogOrIsRefusedAsACloseIs) {
    Start();
    // Connects the two halves tested separately above: a signal becomes a callback, and the
    // callback a request to close.
    const TerminationSignals termination([this](int) { Dialog().RequestClose(); });
    FakeAutomation automation;
    Dialog().SetAttachedAutomation(&automation);
    ::raise(SIGTERM);
    // The request arrives only when events are processed, so the test has to wait for its effect
    // before looking at the message.
    EXPECT_TRUE(WaitFor([&] { return !prompts.Messages().empty(); }));
    EXPECT_EQ(prompts.Messages()[0].text, QStringLiteral("Cannot exit"));
    EXPECT_TRUE(Dialog().isVisible());

    // With the client detached, the same path now leads to an ordinary close, which saves the gain
    // set here.
    Dialog().SetAttachedAutomation(nullptr);
    Controller().SetOutputGain(3);
    ::raise(SIGINT);
    EXPECT_TRUE(WaitFor([&] { return Dialog().GetController() == nullptr; }));
    EXPECT_NE(ProfileText().find("OutputGain=3"), std::string::npos);
    // Still only the earlier refusal: the close that was accepted adds no message.
    EXPECT_EQ(prompts.Messages().size(), 1u);
}

} // namespace
