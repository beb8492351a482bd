// The automation object on a real bus, served by instances of the program that the bus starts:
// activation and the single-use hold, introspection, "Cannot exit" and the end of a client's
// instance, the window, and the edge cases and bad input of a client.
#include "BusFixture.h"
#include "InterfaceCatalog.h"
#include "InterfaceDescription.h"
#include "InterfaceDescriptionCheck.h"

#include <QDBusError>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <limits>

#ifndef KORVANE_TESTHOST
#error "KORVANE_TESTHOST names the test host program"
#endif

namespace {

// Interface name used for the direct member calls. Get() and Set() in the fixture spell the same
// name themselves, so a rename has to reach both places.
const QString kIKorvane = QStringLiteral("Korvane.IKorvane");
// Has to equal the name that Activate() starts, because the ownership checks below ask about this
// one.
const QString kService = QStringLiteral("Korvane.SimulatedApplication"); // the bus simulates

// Turns a Qt error type into the error name carried in a reply, so that AccessDenied becomes
// "org.freedesktop.DBus.Error.AccessDenied" and can be compared with errorName().
QString ErrorName(QDBusError::ErrorType type) {
    return QDBusError::errorString(type);
}

class AutomationBusTest : public BusFixture {
protected:
    // Returns the raw reply, so a test can either look at errorName() or pass it to Result(),
    // which records a failure for an error reply.
    QDBusMessage Method(QDBusConnection& bus, const QString& instance, const QString& name,
                        const QVariantList& args = {}) {
        return Call(bus, instance, kIKorvane, name, args);
    }
};

// Follows the hold step by step. Host() speaks over the fixture's own connection to a separate
// test object, so looking at the state does not attach anyone; Alice's first property read does.
// The check that the name is owned must come before that read, because the read makes the instance
// give the name up.
TEST_F(AutomationBusTest, EachClientGetsAnInstanceOfItsOwn) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString first = Activate(alice);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(NameHasOwner(kService)) << "an automation start takes the name";
    EXPECT_EQ(Host(first, QStringLiteral("IsAutomationAttached")).toBool(), false);

    EXPECT_GT(Value(Get(alice, first, QStringLiteral("PLLCenterFrq"))).toDouble(), 0.0);
    EXPECT_FALSE(NameHasOwner(kService)) << "the held instance has given the name up";
    EXPECT_EQ(Host(first, QStringLiteral("IsAutomationAttached")).toBool(), true);

    QDBusConnection bob = Client(QStringLiteral("bob"));
    const QDBusMessage refused = Get(bob, first, QStringLiteral("PLLCenterFrq"));
    EXPECT_EQ(refused.errorName(), ErrorName(QDBusError::AccessDenied));

    // The service name is free again, so this activation starts a new process instead of returning
    // Alice's instance.
    const QString second = Activate(bob);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_NE(Pid(second), Pid(first)) << "a second process of the program";
    // Bob moves his centre frequency to 120000 while Alice's must still read 100000; a controller
    // shared between the two would show Bob's value in both.
    EXPECT_EQ(Set(bob, second, QStringLiteral("PLLCenterFrq"), 120000.0).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_NEAR(Value(Get(bob, second, QStringLiteral("PLLCenterFrq"))).toDouble(), 120000.0, 0.01);
    EXPECT_NEAR(Value(Get(alice, first, QStringLiteral("PLLCenterFrq"))).toDouble(), 100000.0, 0.01)
        << "each instance has its own controller";
}

// Starts the program directly, as a user would, and not through the bus. Such an instance must
// neither own the service name nor serve members, yet it has to leave an activation entry and an
// interface description in the home folder.
TEST_F(AutomationBusTest, AUserStartPublishesNothingAndRenewsTheActivationEntry) {
    QProcess user;
    user.setProgram(QStringLiteral(KORVANE_TESTHOST));
    user.setArguments({QStringLiteral("--simulate")});
    // Points the child at the temporary home, which is where the entry and the description are
    // looked for below.
    user.setProcessEnvironment(ProcessEnvironment());
    user.start();
    ASSERT_TRUE(user.waitForStarted());
    QString unique;
    ASSERT_TRUE(WaitUntil([&] {
        const QString out = QString::fromUtf8(user.readAllStandardOutput());
        const qsizetype at = out.indexOf(QLatin1String("ready on "));
        if (at >= 0) {
            // Skips the 9 characters of "ready on ", so the output "ready on :1.7" with its line
            // end yields ":1.7".
            unique = out.mid(at + 9).trimmed();
        }
        return !unique.isEmpty();
    }));
    EXPECT_FALSE(NameHasOwner(kService));
    QDBusConnection alice = Client(QStringLiteral("alice"));
    // Addressed by unique name, since the process owns no service name through which it could be
    // reached.
    const QDBusMessage call = Get(alice, unique, QStringLiteral("PLLCenterFrq"));
    EXPECT_EQ(call.type(), QDBusMessage::ErrorMessage) << "no automation object at /Korvane";
    EXPECT_EQ(Host(unique, QStringLiteral("IsAutomationAttached")).toBool(), false);

    // The entry read here is Korvane.Application, not the simulated service that the other tests
    // activate. It must not mention simulation even though this process was itself started with
    // --simulate.
    QFile entry(HomePath() +
                QStringLiteral("/.local/share/dbus-1/services/Korvane.Application.service"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Name=Korvane.Application\n")));
    EXPECT_FALSE(text.contains(QLatin1String("simulate"))) << "the board's entry";
    // The line end is part of the text looked for, so the command must stop right after
    // -Automation with no further argument.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + QStringLiteral(KORVANE_TESTHOST) +
                              QStringLiteral(" -Automation\n")))
        << text.toStdString();
    QFile description(HomePath() +
                      QStringLiteral("/.local/share/dbus-1/interfaces/Korvane.IKorvane.xml"));
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(description.readAll()), InterfaceDescriptionXml());

    // No client holds this instance, so the close request must go through and the process must
    // exit normally with code 0.
    Host(unique, QStringLiteral("RequestClose"));
    ASSERT_TRUE(user.waitForFinished(20000));
    EXPECT_EQ(user.exitCode(), 0);
}

// Compares what a running object reports about itself with the description built into the tests'
// program, then calls what is reported to show that it is really served.
TEST_F(AutomationBusTest, IntrospectionOfTheLiveObjectIsTheDescription) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    const QDBusMessage reply =
        Call(alice, instance, QStringLiteral("org.freedesktop.DBus.Introspectable"),
             QStringLiteral("Introspect"));
    const QString xml = Result(reply).toString();
    const InterfaceCatalog live(xml);
    ASSERT_TRUE(live.Error().isEmpty()) << live.Error().toStdString();
    ExpectDescriptionMatchesTable(live);
    ExpectTypeLibraryAnnotations(xml);
    EXPECT_TRUE(xml.contains(InterfaceDescriptionFragment()))
        << "every interface of the description, as it is written";
    EXPECT_TRUE(xml.contains(QLatin1String("org.freedesktop.DBus.Properties")));
    EXPECT_EQ(UnitProblems(live), QString());

    // Alice introspected first, but Bob makes the first member call and so becomes the holder.
    // From here on the calls must go through Bob's connection, as Alice is refused.
    QDBusConnection bob = Client(QStringLiteral("bob"));
    EXPECT_EQ(Get(bob, instance, QStringLiteral("IsLocked")).type(), QDBusMessage::ReplyMessage)
        << "introspection does not take the object: the first member call does";
    EXPECT_EQ(Get(alice, instance, QStringLiteral("IsLocked")).errorName(),
              ErrorName(QDBusError::AccessDenied));

    // Every method the description gives the other interfaces is served: called with one
    // argument too many, each answers InvalidArgs, not UnknownMethod. Every property of theirs
    // can be read.
    const InterfaceCatalog file;
    ASSERT_EQ(live.OtherMembers().size(), file.OtherMembers().size());
    // Guards the loop below against passing without having checked anything.
    ASSERT_GE(live.OtherMembers().size(), 4u);
    for (const CatalogMember& member : live.OtherMembers()) {
        SCOPED_TRACE(member.name.toStdString());
        // A signal is sent by the object and cannot be called, so there is nothing to try.
        if (member.isSignal) {
            continue;
        }
        if (member.isProperty) {
            const QDBusMessage value =
                Call(bob, instance, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"), {member.interface, member.name});
            EXPECT_EQ(value.type(), QDBusMessage::ReplyMessage)
                << value.errorMessage().toStdString();
            continue;
        }
        QVariantList args;
        // The <= adds one argument more than the method declares: a method with two parameters is
        // called with three values.
        for (std::size_t i = 0; i <= member.Parameters().size(); ++i) {
            args << 1.0;
        }
        EXPECT_EQ(Call(bob, instance, member.interface, member.name, args).errorName(),
                  ErrorName(QDBusError::InvalidArgs));
    }
    // The counterpart of the loop: a name that does not exist must answer UnknownMethod, which is
    // what gives the InvalidArgs answers above their meaning.
    EXPECT_EQ(Call(bob, instance, QStringLiteral("Korvane.Settings"), QStringLiteral("SetNothing"))
                  .errorName(),
              ErrorName(QDBusError::UnknownMethod));
}

// Covers both halves of the hold: while a client is attached a close request is refused and
// counted, and once the client's connection drops the instance closes by itself.
TEST_F(AutomationBusTest, TheWindowCannotCloseWhileHeldAndTheInstanceEndsWithItsClient) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    // Activation alone does not attach the client; this first member call does, and without it
    // there would be no hold to refuse the close.
    ASSERT_EQ(Get(alice, instance, QStringLiteral("IsConnected")).type(),
              QDBusMessage::ReplyMessage);
    // Taken before the close request, so that a save made by the refused close would show up as a
    // difference.
    const QByteArray profile = ProfileBytes();

    Host(instance, QStringLiteral("RequestClose"));
    ASSERT_TRUE(
        WaitUntil([&] { return Host(instance, QStringLiteral("CannotExitCount")).toInt() == 1; }));
    EXPECT_TRUE(Host(instance, QStringLiteral("IsWindowVisible")).toBool()) << "still open";
    EXPECT_EQ(ProfileBytes(), profile) << "nothing is saved when the close is refused";
    EXPECT_TRUE(Value(Get(alice, instance, QStringLiteral("IsConnected"))).toBool());

    // Nobody clicked in the window, which is what separates this ending from the next test, where
    // the instance stays.
    Disconnect(alice);
    EXPECT_TRUE(WaitGone(instance)) << "a client's instance that the user never used ends";
    EXPECT_TRUE(ProfileBytes().contains("[Korvane-LastConfig]")) << "it closed the usual way";
}

// The same start as the test before, plus one click in the window. That click counts as use by the
// user, so the loss of the client must detach the automation without ending the process.
TEST_F(AutomationBusTest, AnInstanceTheUserWorkedWithStaysForTheUser) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    ASSERT_EQ(Get(alice, instance, QStringLiteral("IsConnected")).type(),
              QDBusMessage::ReplyMessage);
    Host(instance, QStringLiteral("ClickWindow"));
    Disconnect(alice);
    // The instance learns of the dropped connection on its own time, so the state is polled.
    // Host() also records a failure if the instance has ended and no longer answers.
    ASSERT_TRUE(WaitUntil(
        [&] { return !Host(instance, QStringLiteral("IsAutomationAttached")).toBool(); }));
    EXPECT_TRUE(NameHasOwner(instance));
    EXPECT_TRUE(Host(instance, QStringLiteral("IsWindowVisible")).toBool());

    // Alice is gone, but the instance does not become free for another client; Bob has to be
    // refused just as if she were still attached.
    QDBusConnection bob = Client(QStringLiteral("bob"));
    EXPECT_EQ(Get(bob, instance, QStringLiteral("IsConnected")).errorName(),
              ErrorName(QDBusError::AccessDenied))
        << "an instance serves one client only";

    Host(instance, QStringLiteral("RequestClose"));
    EXPECT_TRUE(WaitGone(instance)) << "the window closes now";
    // A count of exactly one shows that the section was saved and was not written twice.
    EXPECT_EQ(ProfileBytes().count("[Korvane-LastConfig]"), 1);
}

// The click makes this an instance the user has worked with, which would normally stay. Since its
// window is hidden when the client releases it, it must end all the same, as nobody could reach it
// any more.
TEST_F(AutomationBusTest, AHiddenWindowKeepsTheInstrumentRunningAndEndsWithTheRelease) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    Host(instance, QStringLiteral("ClickWindow"));
    ASSERT_EQ(Set(alice, instance, QStringLiteral("ShowAppWindow"), false).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_FALSE(Host(instance, QStringLiteral("IsWindowVisible")).toBool());
    EXPECT_FALSE(Value(Get(alice, instance, QStringLiteral("ShowAppWindow"))).toBool());
    EXPECT_TRUE(Value(Get(alice, instance, QStringLiteral("IsCommunicationUp"))).toBool());
    Set(alice, instance, QStringLiteral("PLLLockRangeSel"), QVariant::fromValue<short>(3));
    ASSERT_EQ(Set(alice, instance, QStringLiteral("PLLCenterFrq"), 149900.0).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_NEAR(Value(Get(alice, instance, QStringLiteral("PLLCenterFrq"))).toDouble(), 149900.0,
                0.01);
    // The centre was set to 149900 and the input is expected at 150000. They lie 100 apart and the
    // tolerance is 5, so a reply that merely echoed the centre would not pass.
    ASSERT_TRUE(WaitUntil([&] {
        return std::fabs(Value(Get(alice, instance, QStringLiteral("CurrentInputFrq"))).toDouble() -
                         150000.0) < 5.0;
    })) << "the status poll goes on with the window hidden";

    // Showing the window again must not reset the instrument, so the centre is read once more
    // before the window is hidden for the release.
    Set(alice, instance, QStringLiteral("ShowAppWindow"), true);
    EXPECT_TRUE(Host(instance, QStringLiteral("IsWindowVisible")).toBool());
    EXPECT_NEAR(Value(Get(alice, instance, QStringLiteral("PLLCenterFrq"))).toDouble(), 149900.0,
                0.01);
    Set(alice, instance, QStringLiteral("ShowAppWindow"), false);

    // Alice lets go by an explicit call while her connection stays open, unlike the tests that
    // drop the connection.
    EXPECT_EQ(
        Call(alice, instance, QStringLiteral("Korvane.Session"), QStringLiteral("Release")).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitGone(instance)) << "a hidden instance ends when its client lets go";
    // Read only after WaitGone(), because the configuration is saved while the instance closes.
    EXPECT_NEAR(ProfileValue("Korvane-LastConfig", "CenterFrq").toDouble(), 149900.0, 0.01)
        << "it closed the usual way, saving the last configuration";
}

TEST_F(AutomationBusTest, EdgeCasesOfTheMembers) {
    // Written before the activation, so the section is in place from the moment the instance
    // starts. LoadConfig picks it up further down.
    WriteProfile("[Rate40000]\r\nCheckRate=40000\r\n");
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);

    struct Case {
        const char* property;
        QVariant written;
        // An invalid QVariant here means that no fixed value is expected; the value read must then
        // only differ from the one written.
        QVariant read;
    };
    // Out-of-range writes are accepted and adjusted: 0.0005 reads back as 0.002, and 7 as 3. The
    // results for 256 and 300 fit a selector of which only the low byte counts: 256 leaves 0, and
    // 300 leaves 44, which is limited to 3 like the 7.
    const Case cases[] = {
        {"SearchStepTime", 0.5, 0.5},
        {"SearchStepTime", 0.0005, 0.002},
        {"PLLLockRangeSel", QVariant::fromValue<short>(7), QVariant::fromValue<short>(3)},
        {"PLLLockRangeSel", QVariant::fromValue<short>(256), QVariant::fromValue<short>(0)},
        {"PLLLockRangeSel", QVariant::fromValue<short>(300), QVariant::fromValue<short>(3)},
        {"OutputLowPass", true, true},
        {"IsConnected", false, true}, // read-only: accepted, nothing changes
        {"CurrentInputFrq", 1.0, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        const QString property = QString::fromLatin1(c.property);
        // Each write must be answered with a normal reply, even for the read-only properties; only
        // the value read afterwards tells what became of it.
        EXPECT_EQ(Set(alice, instance, property, c.written).type(), QDBusMessage::ReplyMessage);
        const QVariant after = Value(Get(alice, instance, property));
        if (c.read.isValid()) {
            EXPECT_EQ(after, c.read);
        } else {
            EXPECT_NE(after, c.written);
        }
    }

    EXPECT_TRUE(
        Result(Method(alice, instance, QStringLiteral("LoadConfig"), {QStringLiteral("Rate40000")}))
            .toBool());
    // The property is a signed 16-bit number on the bus, so the 40000 from the profile appears as
    // 40000 - 65536 = -25536.
    EXPECT_EQ(Value(Get(alice, instance, QStringLiteral("StatusCheckRate"))).value<short>(),
              -25536);

    // A round trip with an empty configuration name, which both methods accept. Writing 5 between
    // the save and the load makes sure that the 321 read at the end comes from the profile.
    Set(alice, instance, QStringLiteral("SearchStepFrq"), 321.0);
    EXPECT_TRUE(
        Result(Method(alice, instance, QStringLiteral("SaveConfig"), {QString()})).toBool());
    EXPECT_TRUE(ProfileBytes().contains("SearchStepFrq=321.000000"));
    Set(alice, instance, QStringLiteral("SearchStepFrq"), 5.0);
    EXPECT_TRUE(
        Result(Method(alice, instance, QStringLiteral("LoadConfig"), {QString()})).toBool());
    EXPECT_EQ(Value(Get(alice, instance, QStringLiteral("SearchStepFrq"))).toDouble(), 321.0);

    // An index below the range gives 0.0 in a normal reply, not an error.
    EXPECT_EQ(Result(Method(alice, instance, QStringLiteral("GetPhaseSweepResultAt"),
                            {QVariant::fromValue<short>(-1)}))
                  .toDouble(),
              0.0);
    // 200 samples at 50 each make the sweep long enough to be still running during the refusal and
    // the reads that follow.
    Set(alice, instance, QStringLiteral("PhaseSweepSamples"), QVariant::fromValue<short>(200));
    Set(alice, instance, QStringLiteral("PhaseSweepTimePerSample"), QVariant::fromValue<short>(50));
    ASSERT_TRUE(Result(Method(alice, instance, QStringLiteral("PhaseSweepStart"))).toBool());
    const QDBusMessage refused =
        Set(alice, instance, QStringLiteral("PhaseSweepSamples"), QVariant::fromValue<short>(10));
    EXPECT_EQ(refused.errorName(), QStringLiteral("Korvane.Error.SweepRunning"))
        << "refused, and the client is told";
    EXPECT_TRUE(refused.errorMessage().contains(QLatin1String("sweep")))
        << refused.errorMessage().toStdString();
    // The refused write must leave the old sample count in place.
    EXPECT_EQ(Value(Get(alice, instance, QStringLiteral("PhaseSweepSamples"))).value<short>(), 200);
    ASSERT_TRUE(WaitUntil([&] {
        return Result(Method(alice, instance, QStringLiteral("GetPhaseSweepResultAt"),
                             {QVariant::fromValue<short>(2)}))
                   .toDouble() != 0.0;
    })) << "points already taken can be read during the sweep";
    // Index 199 is the last of the 200 samples. While the sweep is still at its beginning this
    // point has not been taken, and it reads as 0.0.
    EXPECT_EQ(Result(Method(alice, instance, QStringLiteral("GetPhaseSweepResultAt"),
                            {QVariant::fromValue<short>(199)}))
                  .toDouble(),
              0.0);
    Method(alice, instance, QStringLiteral("PhaseSweepAbort"));
    // Read once without polling: by the time the abort has been answered, the sweep must already
    // count as stopped.
    EXPECT_FALSE(Value(Get(alice, instance, QStringLiteral("IsPhaseSweepMeasuring"))).toBool());
}

// Sends wrong types, numbers that are not finite, and names that could break the profile's text
// format. The profile and the centre frequency are recorded first and compared at the end.
TEST_F(AutomationBusTest, BadInputGetsAnErrorOrFalseAndHarmsNothing) {
    QDBusConnection alice = Client(QStringLiteral("alice"));
    const QString instance = Activate(alice);
    // Gives the profile a real section, so that there is something the bad names below could
    // damage.
    ASSERT_TRUE(
        Result(Method(alice, instance, QStringLiteral("SaveConfig"), {QStringLiteral("Kept")}))
            .toBool());
    const QByteArray profile = ProfileBytes();
    const double center = Value(Get(alice, instance, QStringLiteral("PLLCenterFrq"))).toDouble();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The string and the bool show that the type must match: "150000" is not converted into a
    // number, nor is true taken as 1.
    for (const QVariant& value : {QVariant(nan), QVariant(inf), QVariant(-inf),
                                  QVariant(QStringLiteral("150000")), QVariant(true)}) {
        SCOPED_TRACE(value.toString().toStdString());
        EXPECT_EQ(Set(alice, instance, QStringLiteral("PLLCenterFrq"), value).errorName(),
                  ErrorName(QDBusError::InvalidArgs));
    }
    EXPECT_EQ(Set(alice, instance, QStringLiteral("SearchStepTime"), nan).errorName(),
              ErrorName(QDBusError::InvalidArgs));
    EXPECT_EQ(Set(alice, instance, QStringLiteral("CalibQuartzFrq"), inf).errorName(),
              ErrorName(QDBusError::InvalidArgs));
    EXPECT_EQ(Method(alice, instance, QStringLiteral("LoadConfig"), {12}).errorName(),
              ErrorName(QDBusError::InvalidArgs));
    EXPECT_EQ(
        Method(alice, instance, QStringLiteral("GetPhaseSweepResultAt"), {QStringLiteral("1")})
            .errorName(),
        ErrorName(QDBusError::InvalidArgs));
    EXPECT_EQ(Method(alice, instance, QStringLiteral("SearchCenterFrqStart"), {1}).errorName(),
              ErrorName(QDBusError::InvalidArgs));

    // 1024 * 1024 is 1048576 characters, far beyond an ordinary section or file name.
    const QString huge(1024 * 1024, QLatin1Char('n'));
    const QString invalid = QStringLiteral("Korvane.Error.InvalidValue");
    // Line breaks and brackets have a meaning in the profile. Written as it stands,
    // "Kept]\r\nCenterFrq=1" would end the section header early and add a key of its own.
    for (const QString& name : {huge, QStringLiteral("two\nlines"), QStringLiteral("[Kept]"),
                                QStringLiteral("Kept]\r\nCenterFrq=1")}) {
        // Only the first 16 characters go into the trace, which keeps the huge name out of the
        // test output.
        SCOPED_TRACE(name.left(16).toStdString());
        EXPECT_EQ(Method(alice, instance, QStringLiteral("SaveConfig"), {name}).errorName(),
                  invalid);
        EXPECT_EQ(Method(alice, instance, QStringLiteral("LoadConfig"), {name}).errorName(),
                  invalid);
    }
    // None of these names begins with a slash, so each is refused with RelativePath, including the
    // huge and the empty one.
    for (const QString& name : {huge, QString(), QStringLiteral("sweep.csv")}) {
        EXPECT_EQ(Method(alice, instance, QStringLiteral("PhaseSweepSave"), {name}).errorName(),
                  QStringLiteral("Korvane.Error.RelativePath"));
    }
    // The leading slash gets the same huge name past the path check. The failure then comes from
    // saving the file and is reported as false in a normal reply.
    EXPECT_FALSE(Result(Method(alice, instance, QStringLiteral("PhaseSweepSave"),
                               {QStringLiteral("/") + huge}))
                     .toBool())
        << "an absolute name the file system does not take: false";

    EXPECT_EQ(ProfileBytes(), profile) << "the profile is intact";
    // Compared exactly, since no accepted write lies between the two reads.
    EXPECT_EQ(Value(Get(alice, instance, QStringLiteral("PLLCenterFrq"))).toDouble(), center);
    EXPECT_TRUE(Value(Get(alice, instance, QStringLiteral("IsCommunicationUp"))).toBool())
        << "the instance is alive and well";
}

} // namespace
