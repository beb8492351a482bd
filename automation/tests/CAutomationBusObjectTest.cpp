// The bus side of the automation object, fed with method calls as the bus delivers them: the
// single-use hold, errors for bad input and for refusals, the properties interface,
// Korvane.Settings, Korvane.Monitor's signals as the object hands them out, Korvane.Analysis
// and the release.
#include "CAutomationBusObject.h"
#include "AutomationFixture.h"
#include "AutomationMembers.h"
#include "AutomationNames.h"
#include "CKorvaneAppAutoProxy.h"

#include <QDBusError>
#include <QDBusVariant>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <string>

namespace {

const QString kIKorvane = QStringLiteral("Korvane.IKorvane");
const QString kAnalysis = QStringLiteral("Korvane.Analysis");
const QString kFit = QStringLiteral("FitPhaseSweep");
const QString kSettings = QStringLiteral("Korvane.Settings");
const QString kSweepRange = QStringLiteral("SetPhaseSweepRange");
const QString kSearchRange = QStringLiteral("SetSearchRange");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Unique connection names are plain strings here with no connection behind them. Two different
// ones are enough to play two clients, as the sender is the one thing that tells the calls apart.
const QString kAlice = QStringLiteral(":1.10");
const QString kBob = QStringLiteral(":1.11");

// Gives the error name that travels on the bus for a standard error, so ExpectError compares what
// a client would receive and not an enum value.
QString ErrorName(QDBusError::ErrorType type) {
    return QDBusError::errorString(type);
}

// Plays the bus without one: builds a method call message, hands it straight to Dispatch and
// returns the answer in the same step. A test can therefore look at the object's state right after
// each call, with no event loop between them.
class BusObjectTest : public AutomationFixture {
protected:
    // The object is given a function that returns the dialog, not the dialog itself. The dialog
    // comes from the base class, so it exists before m_object is built and outlives it.
    BusObjectTest() : m_object([this] { return &m_dialog; }) {}

    /// A call of `member` in `interface` from the connection `sender`, answered by the object.
    QDBusMessage Call(const QString& sender, const QString& interface, const QString& member,
                      const QVariantList& args = {}) {
        // The first argument of createMethodCall is normally the destination. A message received
        // from the bus carries its sender in that same field, so putting the caller's name there
        // makes this look like an incoming call.
        QDBusMessage call =
            QDBusMessage::createMethodCall(sender, QStringLiteral("/Korvane"), interface, member);
        call.setArguments(args);
        return m_object.Dispatch(call);
    }
    QDBusMessage Get(const QString& sender, const QString& property) {
        return Call(sender, kProperties, QStringLiteral("Get"), {kIKorvane, property});
    }
    QDBusMessage Set(const QString& sender, const QString& property, const QVariant& value) {
        // The properties interface declares the value of Set as a variant, so it has to be wrapped
        // in a QDBusVariant. Passed bare, it would arrive as a plain double or bool;
        // MethodArgumentsAreChecked sends exactly that and expects InvalidArgs.
        return Call(sender, kProperties, QStringLiteral("Set"),
                    {kIKorvane, property, QVariant::fromValue(QDBusVariant(value))});
    }
    // Unwraps the variant that Get answers with. For a reply with no arguments value(0) gives an
    // invalid QVariant instead of reading out of range, so a failed expectation is reported and
    // the test goes on.
    static QVariant Value(const QDBusMessage& reply) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // For the standard D-Bus errors: unknown members, wrong arguments and denied access. Refusals
    // by the controller have names of their own and go through ExpectRefused.
    static void ExpectError(const QDBusMessage& reply, QDBusError::ErrorType type) {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), ErrorName(type)) << reply.errorMessage().toStdString();
    }
    /// A refusal: the error Korvane.Error.<reason>, with the reason in words.
    static void ExpectRefused(const QDBusMessage& reply, const char* reason) {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), std::string("Korvane.Error.") + reason)
            << reply.errorMessage().toStdString();
        EXPECT_GT(reply.errorMessage().size(), 20) << "the reason is said in words";
    }

    CAutomationBusObject m_object;
};

TEST_F(BusObjectTest, TheFirstCallerHoldsTheObjectAndOthersAreRefused) {
    // The spy has to exist before the first call, because the hold starts while that call is being
    // answered.
    QSignalSpy started(&m_object, &CAutomationBusObject::HoldStarted);
    EXPECT_EQ(m_object.State(), CAutomationBusObject::HoldState::Open);
    EXPECT_EQ(m_dialog.attached, nullptr) << "nothing is attached before a client calls";

    // This one read both returns a value and takes the hold; no separate call is needed to become
    // the holder.
    EXPECT_GT(Value(Get(kAlice, QStringLiteral("PLLCenterFrq"))).toDouble(), 0.0);
    EXPECT_EQ(m_object.State(), CAutomationBusObject::HoldState::Held);
    EXPECT_EQ(m_object.Holder(), kAlice);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), kAlice);
    EXPECT_EQ(m_dialog.attached, m_object.Proxy()) << "the main dialog now refuses to close";

    // The second sender tries a read, a write, a method and a read of all properties, since each
    // takes its own way through the object and each has to check the holder.
    ExpectError(Get(kBob, QStringLiteral("PLLCenterFrq")), QDBusError::AccessDenied);
    ExpectError(Set(kBob, QStringLiteral("PLLCenterFrq"), 100000.0), QDBusError::AccessDenied);
    ExpectError(Call(kBob, kIKorvane, QStringLiteral("SearchCenterFrqStart")),
                QDBusError::AccessDenied);
    ExpectError(Call(kBob, kProperties, QStringLiteral("GetAll"), {kIKorvane}),
                QDBusError::AccessDenied);
    EXPECT_FALSE(Controller().IsSearching()) << "a refused call does nothing";
    EXPECT_EQ(started.count(), 1);
    // Alice's call still gets a normal reply after Bob's four refused ones, so the refusals have
    // not disturbed her hold.
    EXPECT_EQ(Call(kAlice, kIKorvane, QStringLiteral("SearchCenterFrqAbort")).type(),
              QDBusMessage::ReplyMessage);
}

// Nobody holds the object during this test, so the errors are about names and not about access.
// The state is checked at the end: a mistyped call must not use up an object that can be held
// once.
TEST_F(BusObjectTest, CallsThatReachNoMemberDoNotTakeTheObject) {
    ExpectError(Call(kBob, kIKorvane, QStringLiteral("NoSuchMethod")), QDBusError::UnknownMethod);
    // A property name called as a method is an unknown method, even though the interface has a
    // member of that name.
    ExpectError(Call(kBob, kIKorvane, QStringLiteral("PLLCenterFrq")), QDBusError::UnknownMethod);
    ExpectError(Get(kBob, QStringLiteral("NoSuchProperty")), QDBusError::UnknownProperty);
    // An unknown interface gives UnknownProperty when one property is asked for, but
    // UnknownInterface from GetAll, which names no property.
    ExpectError(Call(kBob, kProperties, QStringLiteral("Get"),
                     {QStringLiteral("Other.Interface"), QStringLiteral("PLLCenterFrq")}),
                QDBusError::UnknownProperty);
    ExpectError(Call(kBob, kProperties, QStringLiteral("GetAll"), {QStringLiteral("Other.If")}),
                QDBusError::UnknownInterface);
    // A default QDBusMessage has the type InvalidMessage. Dispatch returns it for calls that it
    // does not answer itself, so this is not an error sent to the client.
    EXPECT_EQ(Call(kBob, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                   QStringLiteral("Introspect"))
                  .type(),
              QDBusMessage::InvalidMessage)
        << "introspection is left to Qt";
    // Release from the open state must leave it open. If it moved the object on to Ended, no
    // client could ever take it afterwards.
    EXPECT_EQ(Call(kBob, kSessionInterface, QStringLiteral("Release")).type(),
              QDBusMessage::ReplyMessage)
        << "releasing without a hold does nothing";
    EXPECT_EQ(m_object.State(), CAutomationBusObject::HoldState::Open);
    EXPECT_TRUE(m_object.introspect(QStringLiteral("/Korvane")).contains(kIKorvane));
}

TEST_F(BusObjectTest, MethodsAnswerWithTheirResultTypes) {
    const QDBusMessage started = Call(kAlice, kIKorvane, QStringLiteral("SearchCenterFrqStart"));
    ASSERT_EQ(started.arguments().size(), 1);
    // The type is checked apart from the value, because toBool would also accept an integer and
    // hide a change of the type that clients receive.
    EXPECT_EQ(started.arguments().at(0).metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(started.arguments().at(0).toBool());
    EXPECT_TRUE(Controller().IsSearching());
    EXPECT_TRUE(
        Call(kAlice, QString(), QStringLiteral("SearchCenterFrqAbort")).arguments().isEmpty())
        << "a call without an interface name finds the member too";
    EXPECT_FALSE(Controller().IsSearching());
    // Position -1 lies before the first point, and no sweep has run. The answer is still a double,
    // 0.0, and not an error.
    const QDBusMessage result = Call(kAlice, kIKorvane, QStringLiteral("GetPhaseSweepResultAt"),
                                     {QVariant::fromValue<short>(-1)});
    ASSERT_EQ(result.arguments().size(), 1);
    EXPECT_EQ(result.arguments().at(0).metaType().id(), QMetaType::Double);
    EXPECT_EQ(result.arguments().at(0).toDouble(), 0.0);
    const QDBusMessage value = Get(kAlice, QStringLiteral("StatusCheckRate"));
    // The property has to come back as a 16-bit value; a wider integer with the same number would
    // change the signature that clients see.
    EXPECT_EQ(Value(value).metaType().id(), QMetaType::Short);
}

TEST_F(BusObjectTest, GetAllReadsEveryProperty) {
    const QDBusMessage reply = Call(kAlice, kProperties, QStringLiteral("GetAll"), {kIKorvane});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const QVariantMap values = reply.arguments().value(0).toMap();
    // The count is fixed on purpose: adding or removing a property of this interface means
    // changing this number as well.
    EXPECT_EQ(values.size(), 32);
    EXPECT_DOUBLE_EQ(values.value(QStringLiteral("PLLCenterFrq")).toDouble(),
                     Controller().GetCenterFrq());
    EXPECT_EQ(values.value(QStringLiteral("IsConnected")).toBool(), true);
    EXPECT_TRUE(Call(kBob, kProperties, QStringLiteral("GetAll"), {kSessionInterface})
                    .arguments()
                    .value(0)
                    .toMap()
                    .isEmpty());
}

TEST_F(BusObjectTest, ReadOnlyWritesAreAcceptedAndChangeNothing) {
    // Read before the writes so that it can be compared with the value after them.
    const double input = Controller().GetCurrentInputFrq();
    for (const char* property :
         {"CurrentInputFrq", "CurrentInputPhase", "IsConnected", "IsLocked", "InputGainCheck",
          "CurrentPLLFrq", "IsSearching", "IsCommunicationUp", "IsPhaseSweepMeasuring"}) {
        SCOPED_TRACE(property);
        // The same 0.0 goes to the bool properties too, such as IsConnected and IsLocked, and is
        // accepted there. The writable bool ShowAppWindow refuses a 0.0 with InvalidArgs, so the
        // type of a value does not matter for a read-only property.
        const QDBusMessage reply = Set(kAlice, QString::fromLatin1(property), 0.0);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(reply.arguments().isEmpty());
    }
    EXPECT_EQ(Controller().GetCurrentInputFrq(), input);
    // Still 1 although 0.0 was written to IsConnected in the loop.
    EXPECT_EQ(Controller().IsConnected(), 1);
}

TEST_F(BusObjectTest, ValuesOfTheWrongTypeAreRefusedWithInvalidArgs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* property;
        QVariant value;
    };
    // QVariant would convert many of these without complaint, "150000" to 150000.0 and true to
    // 1.0, so they can only be refused by looking at the type first. The 16-bit cases fail on the
    // value: 3.5 has a fraction, and 40000 is above 32767, whether it comes as an int or as an
    // unsigned 16-bit number that can hold it.
    const Case refused[] = {
        {"PLLCenterFrq", QStringLiteral("150000")},
        {"PLLCenterFrq", true},
        {"PLLCenterFrq", nan},
        {"PLLCenterFrq", inf},
        {"PLLOffsetFrq", -inf},
        {"SearchStartFrq", nan},
        {"SearchStepTime", nan},
        {"SearchStepTime", inf},
        {"CalibQuartzFrq", nan},
        {"CalibPhaseCoeff", inf},
        {"PhaseSweepEndFrq", -inf},
        {"PLLCenterFrq", QVariant::fromValue<qulonglong>(1ull << 60)},
        {"StatusCheckRate", 3.5},
        {"StatusCheckRate", 40000},
        {"StatusCheckRate", QVariant::fromValue<ushort>(40000)},
        {"PLLLockRangeSel", QStringLiteral("2")},
        {"InputAutoGain", 1},
        {"OutputLowPass", QStringLiteral("true")},
        {"ShowAppWindow", 0.0},
    };
    // These three are compared after the loop, to show that none of the refused values reached the
    // controller on the way to the error.
    const double center = Controller().GetCenterFrq();
    const double quartz = Controller().GetRefFrq();
    const int rate = Controller().GetCheckRate();
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.property) + " := " + c.value.toString().toStdString());
        ExpectError(Set(kAlice, QString::fromLatin1(c.property), c.value), QDBusError::InvalidArgs);
    }
    EXPECT_EQ(Controller().GetCenterFrq(), center);
    EXPECT_EQ(Controller().GetRefFrq(), quartz);
    EXPECT_EQ(Controller().GetCheckRate(), rate);
    // ShowAppWindow was sent 0.0. Read as false, it would have hidden the window and been counted
    // here.
    EXPECT_EQ(m_dialog.hideCalls, 0);

    // integers that a double or a 16-bit value can hold exactly are taken
    EXPECT_EQ(Set(kAlice, QStringLiteral("PLLCenterFrq"), 120000).type(),
              QDBusMessage::ReplyMessage);
    // The center frequency is compared within 0.01, while the check rate and the lock range below
    // are whole numbers and must match exactly.
    EXPECT_NEAR(Controller().GetCenterFrq(), 120000.0, 0.01);
    EXPECT_EQ(Set(kAlice, QStringLiteral("StatusCheckRate"), 250).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Controller().GetCheckRate(), 250);
    // An 8-bit value widens to 16 bits without loss, so it is taken like an int that fits.
    EXPECT_EQ(Set(kAlice, QStringLiteral("PLLLockRangeSel"), QVariant::fromValue<uchar>(2)).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Controller().GetLockRange(), 2);
}

// Covers too few arguments, too many and wrong types, for methods and for the properties
// interface. Alice makes every call, so access is never the cause of an error.
TEST_F(BusObjectTest, MethodArgumentsAreChecked) {
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("LoadConfig")), QDBusError::InvalidArgs);
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("LoadConfig"), {42}),
                QDBusError::InvalidArgs);
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("SaveConfig"),
                     {QStringLiteral("a"), QStringLiteral("b")}),
                QDBusError::InvalidArgs);
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("PhaseSweepStart"), {1}),
                QDBusError::InvalidArgs);
    // A double is refused for the integer position even when it is whole, as 1.0 is.
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("GetPhaseSweepResultAt"), {1.0}),
                QDBusError::InvalidArgs);
    // 70000 does not fit into 16 bits. Cut down to them it would become 70000 - 65536 = 4464, a
    // different position, so it has to be refused and not converted.
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("GetPhaseSweepResultAt"), {70000}),
                QDBusError::InvalidArgs);
    ExpectError(Call(kAlice, kProperties, QStringLiteral("Get"), {kIKorvane}),
                QDBusError::InvalidArgs);
    // The value is a bare double here and not a variant, which is what the Set helper takes care
    // of.
    ExpectError(Call(kAlice, kProperties, QStringLiteral("Set"),
                     {kIKorvane, QStringLiteral("PLLCenterFrq"), 1.0}),
                QDBusError::InvalidArgs);
    EXPECT_EQ(Call(kAlice, kIKorvane, QStringLiteral("GetPhaseSweepResultAt"), {5}).type(),
              QDBusMessage::ReplyMessage)
        << "an int32 that fits is taken for the 16-bit position";
}

TEST_F(BusObjectTest, OversizedAndBrokenNamesAreRefusedAndLeaveTheProfileAlone) {
    // Saves a configuration first, so that the profile has content that a bad name could damage.
    // This call also takes the hold for Alice.
    ASSERT_TRUE(Call(kAlice, kIKorvane, QStringLiteral("SaveConfig"), {QStringLiteral("Kept")})
                    .arguments()
                    .value(0)
                    .toBool());
    const std::string profile = ProfileText();
    const QString big(1024 * 1024, QLatin1Char('K'));
    // In an ini file a line break ends an entry and brackets enclose a section header, so such
    // names could alter the structure of the profile. The third name is 1 MiB of the letter K,
    // refused for its size.
    for (const QString& name : {big, QStringLiteral("line\nbreak"), QStringLiteral("[x]")}) {
        // The trace is cut to 12 characters; otherwise a failure with the long name would print a
        // megabyte.
        SCOPED_TRACE(name.left(12).toStdString());
        ExpectRefused(Call(kAlice, kIKorvane, QStringLiteral("LoadConfig"), {name}),
                      "InvalidValue");
    }
    for (const QString& name : {big, QStringLiteral("line\nbreak"), QStringLiteral("[x]")}) {
        SCOPED_TRACE(name.left(12).toStdString());
        ExpectRefused(Call(kAlice, kIKorvane, QStringLiteral("SaveConfig"), {name}),
                      "InvalidValue");
    }
    // For a file path the same long text fails under another reason: it does not begin with a
    // slash, so it is a relative path.
    ExpectRefused(Call(kAlice, kIKorvane, QStringLiteral("PhaseSweepSave"), {big}), "RelativePath");
    EXPECT_EQ(ProfileText(), profile);
}

// --- refusals -----------------------------------------------------------------------------------

/// What the controller is doing when the call comes.
enum class Running { Nothing, Sweep, Search };

// One row of the refusal table. The first word of `what` picks the route through the object: a
// property write, a method of Korvane.IKorvane or a method of Korvane.Settings.
struct RefusalCase {
    Running running;
    const char* what; ///< "set NAME", "call NAME" or "range NAME" (Korvane.Settings)
    QVariantList args;
    const char* reason; ///< the error's last part
};

// Each row goes through the same steps: start the sweep or search it needs, save the settings,
// make the call, check the error and LastRefusal, save again and compare, then stop whatever runs.
// Most rows use values that would be accepted on an idle controller, so the running activity is
// what gets them refused.
TEST_F(BusObjectTest, RefusalsReachTheClientAsErrorsAndChangeNothing) {
    const QString rel = QStringLiteral("sweep.csv");
    const RefusalCase cases[] = {
        {Running::Sweep, "set PLLCenterFrq", {120000.0}, "SweepRunning"},
        {Running::Sweep, "set PLLOffsetFrq", {10.0}, "SweepRunning"},
        {Running::Sweep, "set OperatingMode", {QVariant::fromValue<short>(0)}, "SweepRunning"},
        {Running::Sweep, "set InputGainSel", {QVariant::fromValue<short>(2)}, "SweepRunning"},
        {Running::Sweep, "set CalibQuartzFrq", {25e6}, "SweepRunning"},
        {Running::Sweep, "set CalibPhaseCoeff", {4.0}, "SweepRunning"},
        {Running::Sweep, "set PhaseSweepStartFrq", {11000.0}, "SweepRunning"},
        {Running::Sweep, "set PhaseSweepEndFrq", {40000.0}, "SweepRunning"},
        {Running::Sweep, "set PhaseSweepSamples", {QVariant::fromValue<short>(10)}, "SweepRunning"},
        {Running::Sweep,
         "set PhaseSweepTimePerSample",
         {QVariant::fromValue<short>(9)},
         "SweepRunning"},
        {Running::Sweep, "call LoadConfig", {QString()}, "SweepRunning"},
        {Running::Sweep, "call PhaseSweepStart", {}, "SweepRunning"},
        {Running::Sweep, "call SearchCenterFrqStart", {}, "SweepRunning"},
        {Running::Sweep, "range SetPhaseSweepRange", {20000.0, 30000.0}, "SweepRunning"},
        {Running::Search, "set PLLCenterFrq", {120000.0}, "SearchRunning"},
        {Running::Search, "set PLLOffsetFrq", {10.0}, "SearchRunning"},
        {Running::Search, "set OperatingMode", {QVariant::fromValue<short>(1)}, "SearchRunning"},
        {Running::Search, "call LoadConfig", {QString()}, "SearchRunning"},
        {Running::Search, "call SearchCenterFrqStart", {}, "SearchRunning"},
        {Running::Search, "call PhaseSweepStart", {}, "SearchRunning"},
        {Running::Nothing, "set CalibPhaseCoeff", {0.0}, "InvalidValue"},
        {Running::Nothing, "set CalibQuartzFrq", {-1.0}, "InvalidValue"},
        {Running::Nothing, "set StatusCheckRate", {QVariant::fromValue<short>(0)}, "InvalidValue"},
        {Running::Nothing, "set StatusCheckRate", {QVariant::fromValue<short>(-5)}, "InvalidValue"},
        {Running::Nothing, "call LoadConfig", {QStringLiteral("[x]")}, "InvalidValue"},
        {Running::Nothing, "call PhaseSweepSave", {rel}, "RelativePath"},
        {Running::Nothing, "call PhaseSweepSave", {QString()}, "RelativePath"},
        {Running::Nothing, "range SetSearchRange", {200000.0, 100000.0}, "InvalidValue"},
        {Running::Nothing, "range SetSearchRange", {5000.0, 100000.0}, "InvalidValue"},
        {Running::Nothing, "range SetPhaseSweepRange", {150000.0, 150000.0}, "InvalidValue"},
        {Running::Nothing, "range SetPhaseSweepRange", {100000.0, 4e6}, "InvalidValue"},
    };
    // These settings make the sweep long, so that it is still running when the call of a Sweep row
    // arrives. They must be made before the loop, as changing the samples or the time per sample
    // is itself refused during a sweep.
    ASSERT_EQ(Controller().SetPhaseSweepSamples(1024), 1);
    ASSERT_EQ(Controller().SetPhaseSweepTimePerSample(1000), 1);
    for (const RefusalCase& c : cases) {
        const QString what = QString::fromLatin1(c.what);
        SCOPED_TRACE(what.toStdString());
        if (c.running == Running::Sweep) {
            ASSERT_EQ(Controller().PhaseSweepStart(), 1);
        } else if (c.running == Running::Search) {
            ASSERT_EQ(Controller().SearchCenterFrqStart(), 1);
        }
        // Saving first writes the controller's current settings into the file, so the text stands
        // for its live state and not for an older save. It is taken after the sweep or search has
        // started, to leave the refused call as the one thing between the two texts.
        const std::string before = [&] {
            Controller().SaveConfig("Before");
            return ProfileText();
        }();
        // Takes what follows the first space: "set PLLCenterFrq" gives PLLCenterFrq and "range
        // SetSearchRange" gives SetSearchRange.
        const QString name = what.section(QLatin1Char(' '), 1);
        QDBusMessage reply;
        if (what.startsWith(QLatin1String("set"))) {
            reply = Set(kAlice, name, c.args.value(0));
        } else if (what.startsWith(QLatin1String("call"))) {
            reply = Call(kAlice, kIKorvane, name, c.args);
        } else {
            reply = Call(kAlice, kSettings, name, c.args);
        }
        // LastRefusal belongs to Korvane.Settings, so the Get helper, which asks Korvane.IKorvane,
        // cannot be used. It holds the error name, a colon and the words, and is kept for the
        // start methods too, whose reply is a plain false.
        const QVariant lastRefusal = Value(Call(kAlice, kProperties, QStringLiteral("Get"),
                                                {kSettings, QStringLiteral("LastRefusal")}));
        // Matching up to the colon and space compares the whole reason; without them a reason that
        // merely begins with the same letters would pass.
        EXPECT_TRUE(lastRefusal.toString().startsWith(QStringLiteral("Korvane.Error.") +
                                                      QLatin1String(c.reason) +
                                                      QStringLiteral(": ")))
            << lastRefusal.toString().toStdString();
        if (name == QLatin1String("SearchCenterFrqStart") ||
            name == QLatin1String("PhaseSweepStart")) {
            // The result callers of these methods test: false, the reason kept aside.
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
            EXPECT_EQ(reply.arguments(), QVariantList{false});
        } else {
            ExpectRefused(reply, c.reason);
        }
        // The controller keeps a refusal until it is taken. None here shows that the object has
        // already collected it, so it cannot be blamed on a later call.
        EXPECT_EQ(Controller().TakeRefusal(), KorvaneRefusal::None) << "taken by the object";
        // Saves under the same name as before the call, so the text differs only if a setting did.
        Controller().SaveConfig("Before");
        EXPECT_EQ(ProfileText(), before) << "no setting changed";
        // Both are called whichever was running, because the next row asserts that its sweep or
        // search can start, and each of them is refused while the other runs.
        Controller().PhaseSweepAbort();
        Controller().SearchCenterFrqAbort();
    }
}

TEST_F(BusObjectTest, AFalseWithoutAReasonStaysFalse) {
    // No sweep results yet, and a folder that does not exist: the controller cannot write it.
    const QDBusMessage save = Call(kAlice, kIKorvane, QStringLiteral("PhaseSweepSave"),
                                   {QStringLiteral("/nonexistent-folder/sweep.csv")});
    // The path is absolute, so it gets past the check that gives RelativePath. The write then
    // fails without a refusal, and the client gets an ordinary reply with false instead of an
    // error.
    ASSERT_EQ(save.type(), QDBusMessage::ReplyMessage) << save.errorName().toStdString();
    EXPECT_FALSE(save.arguments().value(0).toBool());
    // A refusal that a dialog's call left behind is not the next call's.
    EXPECT_EQ(Controller().SetCheckRate(0), 0);
    EXPECT_EQ(Set(kAlice, QStringLiteral("PLLCenterFrq"), 120000.0).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_NEAR(Controller().GetCenterFrq(), 120000.0, 0.01);
}

// --- Korvane.Settings -------------------------------------------------------------------------

TEST_F(BusObjectTest, RangesAreSetInOneCallWhateverTheRangeWasBefore) {
    // From 50000..500000 up to a range entirely above it, and back down: each in one call.
    struct Range {
        double start;
        double end;
    };
    // Set one end at a time, these moves depend on the order: 600000 as a start is above the old
    // end of 500000, and on the way down 151000 as an end is below the old start of 600000. One
    // call that carries both ends avoids the state between. The last two ranges are a very wide
    // one and one of a single hertz.
    for (const Range r : {Range{600000.0, 700000.0}, Range{149000.0, 151000.0},
                          Range{9260.0, 3000740.0}, Range{20000.0, 20001.0}}) {
        SCOPED_TRACE(r.start);
        EXPECT_EQ(Call(kAlice, kSettings, kSweepRange, {r.start, r.end}).type(),
                  QDBusMessage::ReplyMessage);
        // Compared exactly, unlike the center frequency: a range reads back as it was given.
        EXPECT_EQ(Controller().GetPhaseSweepStartFrq(), r.start);
        EXPECT_EQ(Controller().GetPhaseSweepEndFrq(), r.end);
        EXPECT_EQ(Call(kAlice, kSettings, kSearchRange, {r.start, r.end}).type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(Controller().GetSearchStartFrq(), r.start);
        EXPECT_EQ(Controller().GetSearchEndFrq(), r.end);
    }
    // Equal ends are allowed for a search but not for a sweep; the refusal table expects
    // InvalidValue for a sweep range of 150000 to 150000.
    EXPECT_EQ(Call(kAlice, kSettings, kSearchRange, {150000.0, 150000.0}).type(),
              QDBusMessage::ReplyMessage)
        << "a search range may be one frequency";
    EXPECT_EQ(Call(kAlice, QString(), kSweepRange, {149000, 151000}).type(),
              QDBusMessage::ReplyMessage)
        << "found without an interface name; integers that a double holds are taken";
    EXPECT_EQ(Controller().GetPhaseSweepEndFrq(), 151000.0);
}

TEST_F(BusObjectTest, RangeCallsTakeTheHoldAndCheckTheirArguments) {
    // Sets a known range that the rest of the test compares with, and takes the hold in doing so.
    EXPECT_EQ(Call(kAlice, kSettings, kSweepRange, {149000.0, 151000.0}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(m_object.Holder(), kAlice) << "a range call takes the object like any call";
    ExpectError(Call(kBob, kSettings, kSweepRange, {10000.0, 20000.0}), QDBusError::AccessDenied);
    ExpectError(Call(kBob, kSettings, kSearchRange, {10000.0, 20000.0}), QDBusError::AccessDenied);
    EXPECT_EQ(Controller().GetPhaseSweepStartFrq(), 149000.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // None, one and three arguments, then text, a NaN and a bool in place of a number. They fail
    // before the range itself is judged, so the answer is InvalidArgs and not the InvalidValue of
    // a reversed range.
    const QVariantList bad[] = {{},
                                {149000.0},
                                {149000.0, 151000.0, 1.0},
                                {QStringLiteral("149000"), 151000.0},
                                {149000.0, nan},
                                {true, 151000.0}};
    for (const QVariantList& args : bad) {
        ExpectError(Call(kAlice, kSettings, kSweepRange, args), QDBusError::InvalidArgs);
        ExpectError(Call(kAlice, kSettings, kSearchRange, args), QDBusError::InvalidArgs);
    }
    // The arguments have the right shape for a range, so the name is the reason for this error.
    ExpectError(Call(kAlice, kSettings, QStringLiteral("SetNothing"), {1.0, 2.0}),
                QDBusError::UnknownMethod);
    // Korvane.IKorvane keeps its own members.
    ExpectError(Call(kAlice, kIKorvane, kSweepRange, {1.0, 2.0}), QDBusError::UnknownMethod);
    const QDBusMessage all = Call(kAlice, kProperties, QStringLiteral("GetAll"), {kSettings});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(all.arguments().value(0).toMap().keys(), QStringList{QStringLiteral("LastRefusal")})
        << "its one property";
    // The range from the first call is still in place after Bob's refused calls and all the
    // malformed ones.
    EXPECT_EQ(Controller().GetPhaseSweepStartFrq(), 149000.0);
    EXPECT_EQ(Controller().GetPhaseSweepEndFrq(), 151000.0);
}

TEST_F(BusObjectTest, ReleaseEndsTheHoldForGood) {
    QSignalSpy ended(&m_object, &CAutomationBusObject::HoldEnded);
    // Any answered call takes the hold; the value read does not matter here.
    Get(kAlice, QStringLiteral("IsLocked"));
    // A stranger's Release is refused while someone holds the object, whereas the same call on an
    // open object is answered and does nothing.
    ExpectError(Call(kBob, kSessionInterface, QStringLiteral("Release")), QDBusError::AccessDenied);
    EXPECT_EQ(m_object.State(), CAutomationBusObject::HoldState::Held);

    EXPECT_EQ(Call(kAlice, kSessionInterface, QStringLiteral("Release")).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(m_object.State(), CAutomationBusObject::HoldState::Ended);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(m_object.Proxy(), nullptr);
    EXPECT_EQ(m_dialog.attached, nullptr) << "the main dialog can close again";

    // The former holder is turned away like any other client. Ended is final, and a new client
    // needs a new object.
    ExpectError(Get(kAlice, QStringLiteral("IsLocked")), QDBusError::AccessDenied);
    ExpectError(Get(kBob, QStringLiteral("IsLocked")), QDBusError::AccessDenied);
    m_object.EndHold();
    EXPECT_EQ(ended.count(), 1) << "the hold ends once";
}

TEST_F(BusObjectTest, TheHoldEndsWhenThePublisherSaysTheHolderHasGone) {
    QSignalSpy ended(&m_object, &CAutomationBusObject::HoldEnded);
    Get(kAlice, QStringLiteral("IsLocked"));
    // The second way out of a hold, for a client that left without calling Release. It has to let
    // go of the dialog in the same way and announce the end once.
    m_object.EndHold();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(m_dialog.attached, nullptr);
}

TEST_F(BusObjectTest, AfterTheDialogWentTheHolderGetsTheFallbacks) {
    // The call comes first because the proxy exists only during a hold, and the test needs it to
    // detach the dialog.
    Get(kAlice, QStringLiteral("IsLocked"));
    ASSERT_NE(m_object.Proxy(), nullptr);
    m_object.Proxy()->DetachDialog(); // what the main dialog does when it is destroyed
    // The calls are still answered with normal replies. The values are fixed ones, and not all of
    // them are zero: OutputLowPass reads true, and SaveConfig reports success with no dialog
    // behind it.
    EXPECT_EQ(Value(Get(kAlice, QStringLiteral("PLLCenterFrq"))).toDouble(), 0.0);
    EXPECT_EQ(Value(Get(kAlice, QStringLiteral("OutputLowPass"))).toBool(), true);
    EXPECT_EQ(Value(Get(kAlice, QStringLiteral("IsConnected"))).toBool(), false);
    EXPECT_EQ(Value(Get(kAlice, QStringLiteral("ShowAppWindow"))).toBool(), false);
    EXPECT_TRUE(Call(kAlice, kIKorvane, QStringLiteral("SaveConfig"), {QString()})
                    .arguments()
                    .value(0)
                    .toBool());
}

// --- Korvane.Monitor: the object's side -------------------------------------------------------
// (On a real bus with clients: MonitorBusTest.cpp.)

class MonitorObjectTest : public BusObjectTest {
protected:
    // The base class is complete by now, so m_object can be spied on from its first signal. The
    // spy is destroyed before the object it watches.
    MonitorObjectTest() : m_signals(&m_object, &CAutomationBusObject::BusSignal) {}
    /// The signals of Reading handed out so far.
    int Readings() const {
        // BusSignal carries a whole D-Bus message and serves every signal of the object,
        // PropertiesChanged included, so the messages are told apart by their member name.
        int count = 0;
        for (const QList<QVariant>& signal : m_signals) {
            count += signal.at(0).value<QDBusMessage>().member() == QLatin1String("Reading");
        }
        return count;
    }
    // Moves the simulated clock on by a number of check periods: at a rate of 250, three polls
    // advance it by 750. Each period gives one reading while a client holds the object and there
    // is a controller.
    void Poll(int polls) {
        m_clock.Advance(static_cast<std::uint64_t>(polls) *
                        static_cast<std::uint64_t>(Controller().GetCheckRate()));
    }
    QSignalSpy m_signals;
};

TEST_F(MonitorObjectTest, ReadingsFollowTheControllerTheDialogHas) {
    // A client that calls before the dialog has its controller: readings start once it has one.
    CKorvane* controller = m_dialog.controller;
    // The dialog stays but has no controller, and the client takes its hold in that state. The
    // pointer is kept aside to be put back later.
    m_dialog.controller = nullptr;
    Get(kAlice, QStringLiteral("IsLocked"));
    Poll(3);
    EXPECT_EQ(Readings(), 0);
    m_dialog.controller = controller;
    // A further call arrives after the controller is back, before the clock moves on. The three
    // earlier polls are not made up for: exactly three readings follow from the three new ones.
    Get(kAlice, QStringLiteral("IsLocked"));
    Poll(3);
    EXPECT_EQ(Readings(), 3);
    // The controller goes while the client holds the object: nothing more, and no crash.
    DestroyController();
    Get(kAlice, QStringLiteral("IsLocked"));
    EXPECT_EQ(Readings(), 3);
    // Recording needs the controller, so the client gets a named error with words, where property
    // reads would fall back to fixed values.
    const QDBusMessage start = Call(kAlice, kMonitorInterface, QStringLiteral("StartRecording"),
                                    {m_home.filePath(QStringLiteral("none.csv"))});
    EXPECT_EQ(start.errorName(), QStringLiteral("Korvane.Error.RecordingFailed"));
    EXPECT_TRUE(start.errorMessage().contains(QLatin1String("no instrument")))
        << start.errorMessage().toStdString();
}

TEST_F(MonitorObjectTest, MembersWithoutAnInterfaceNameAreFoundAndTakeTheHold) {
    const QString path = m_home.filePath(QStringLiteral("run.csv"));
    EXPECT_EQ(Call(kAlice, QString(), QStringLiteral("StartRecording"), {path}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(m_object.Holder(), kAlice);
    EXPECT_EQ(Controller().IsRecording(), 1);
    // The properties interface allows an empty interface name; the object then has to look for the
    // property in all of its interfaces.
    const QDBusMessage recording =
        Call(kAlice, kProperties, QStringLiteral("Get"), {QString(), QStringLiteral("Recording")});
    EXPECT_EQ(Value(recording).toBool(), true) << "a property of Korvane.Monitor, found by name";
    ExpectError(Call(kBob, kMonitorInterface, QStringLiteral("StopRecording")),
                QDBusError::AccessDenied);
    ExpectError(Call(kBob, kProperties, QStringLiteral("GetAll"), {QString(kMonitorInterface)}),
                QDBusError::AccessDenied);
    // Korvane.IKorvane keeps its own members.
    ExpectError(Call(kAlice, kIKorvane, QStringLiteral("StartRecording"), {path}),
                QDBusError::UnknownMethod);
    EXPECT_EQ(Value(Get(kAlice, QStringLiteral("PLLCenterFrq"))).toDouble(),
              Controller().GetCenterFrq());
    // The start is announced once. The property reads and the refused calls since then have added
    // no signal, and the clock has not moved, so there are no readings.
    ASSERT_EQ(m_signals.count(), 1) << "the start's announcement";
    const QDBusMessage changed = m_signals.at(0).at(0).value<QDBusMessage>();
    EXPECT_EQ(changed.interface(), QStringLiteral("org.freedesktop.DBus.Properties"));
    EXPECT_EQ(changed.member(), QStringLiteral("PropertiesChanged"));
    const QVariantList args = changed.arguments();
    // The standard PropertiesChanged signal carries three arguments: the interface, a map of
    // changed values and a list of properties whose values are not sent.
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args.at(0).toString(), QString(kMonitorInterface));
    EXPECT_EQ(args.at(1).toMap().value(QStringLiteral("RecordingPath")).toString(), path);
    // The map holds four properties, not just the path. This number has to follow when the
    // announcement gains or loses one.
    EXPECT_EQ(args.at(1).toMap().size(), 4);
    EXPECT_TRUE(args.at(2).toStringList().isEmpty()) << "nothing invalidated";
}

TEST_F(MonitorObjectTest, TheEndOfTheHoldStopsOnlyTheClientsOwnRecording) {
    const QString mine = m_home.filePath(QStringLiteral("mine.csv"));
    ASSERT_EQ(Call(kAlice, kMonitorInterface, QStringLiteral("StartRecording"), {mine}).type(),
              QDBusMessage::ReplyMessage);
    Poll(2);
    m_object.EndHold();
    EXPECT_EQ(Controller().IsRecording(), 0);
    // The signals come in order, so index 3 is the announcement of the end. It has to go out while
    // the hold is ending, after the last reading.
    ASSERT_EQ(m_signals.count(), 4) << "start, two readings, end";
    EXPECT_EQ(m_signals.at(3).at(0).value<QDBusMessage>().member(),
              QStringLiteral("PropertiesChanged"));
    Poll(2);
    EXPECT_EQ(Readings(), 2) << "no readings after the hold";

    // A client whose recording ended and a recording the user started afterwards: it stays.
    // (The client's file exists by now: it asks to replace it.)
    CAutomationBusObject other([this] { return &m_dialog; });
    // The first object has ended and cannot be held again, so a second one serves Bob. The message
    // is built by hand because the Call helper sends to m_object.
    QDBusMessage start =
        QDBusMessage::createMethodCall(kBob, QStringLiteral("/Korvane"), QString(kMonitorInterface),
                                       QStringLiteral("StartRecordingReplacing"));
    start.setArguments({mine});
    ASSERT_EQ(other.Dispatch(start).type(), QDBusMessage::ReplyMessage);
    // Stopped on the controller directly, as a user would, so the object is not the one that ends
    // its client's recording.
    ASSERT_EQ(Controller().StopRecording(), 1);
    const std::string users = m_home.filePath(QStringLiteral("users.csv")).toStdString();
    ASSERT_EQ(Controller().StartRecording(users), 1);
    // Finding that some recording is running is not enough to stop it: the object must know
    // whether it is the one its own client started. Otherwise the end of Bob's hold would cut off
    // the user's file.
    other.EndHold();
    EXPECT_EQ(Controller().IsRecording(), 1);
    EXPECT_EQ(Controller().GetRecordingPath(), users);
}

// --- Korvane.Analysis ---------------------------------------------------------------------------

class AnalysisTest : public BusObjectTest {
protected:
    /// Runs a sweep of `samples` points from `start` to `end` to its end (above the default
    /// range: the end first, since the start must stay below it).
    void Sweep(double start, double end, std::uint32_t samples) {
        // A failed ASSERT here returns from this helper only, and the test that called it goes on
        // with its next line.
        ASSERT_EQ(Controller().SetPhaseSweepEndFrq(end), 1);
        ASSERT_EQ(Controller().SetPhaseSweepStartFrq(start), 1);
        ASSERT_EQ(Controller().SetPhaseSweepSamples(samples), 1);
        ASSERT_EQ(Controller().SetPhaseSweepTimePerSample(2), 1);
        ASSERT_EQ(Controller().PhaseSweepStart(), 1);
        // The end of the sweep is awaited because a fit during a sweep is answered with
        // SweepRunning.
        ASSERT_TRUE(RunUntil([&] { return Controller().IsPhaseSweepMeasuring() == 0; }));
    }
    // A failed fit has error names under Korvane.Analysis.Error, apart from the Korvane.Error
    // names that ExpectRefused checks.
    static void ExpectNoFit(const QDBusMessage& reply, const char* reason) {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), std::string("Korvane.Analysis.Error.") + reason)
            << reply.errorMessage().toStdString();
        EXPECT_FALSE(reply.errorMessage().isEmpty()) << "the reason is said in words too";
    }
};

TEST_F(AnalysisTest, FitsTheSweepOfTheSensorWithItsUncertainties) {
    // Centered on the resonance, with points about 32 Hz apart. At 150 kHz and Q 300 the resonance
    // is 150000 / 300 = 500 Hz wide, so some 16 points fall within it.
    Sweep(149000.0, 151000.0, 64);
    const QDBusMessage reply = Call(kAlice, kAnalysis, kFit);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantList v = reply.arguments();
    ASSERT_EQ(v.size(), 8);
    // Seven doubles and then an int; clients read them by position, so both the order and the
    // types are fixed.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v.at(i).metaType().id(), i < 7 ? QMetaType::Double : QMetaType::Int) << i;
    }
    // The simulated sensor: 150 kHz, Q 300, no noise; the board's 29-bit frequency words.
    EXPECT_NEAR(v.at(0).toDouble(), m_options.f0, 0.05);
    // Within one percent, which is 3 for a Q of 300.
    EXPECT_NEAR(v.at(1).toDouble(), m_options.q, m_options.q * 0.01);
    EXPECT_NEAR(v.at(2).toDouble(), 0.0, 1.0) << "offset in degrees";
    for (int i = 3; i <= 6; ++i) {
        EXPECT_GE(v.at(i).toDouble(), 0.0) << i;
        // Needed beside the check above, which infinity would pass.
        EXPECT_TRUE(std::isfinite(v.at(i).toDouble())) << i;
    }
    EXPECT_LT(v.at(6).toDouble(), 1.0) << "rms in degrees";
    // Not every measured point has to be used by the fit, so a span is checked; the upper limit is
    // the 64 samples of this sweep.
    EXPECT_GE(v.at(7).toInt(), 5);
    EXPECT_LE(v.at(7).toInt(), 64);
    EXPECT_EQ(m_object.Holder(), kAlice) << "a fit takes the object like any call";
    ExpectError(Call(kBob, kAnalysis, kFit), QDBusError::AccessDenied);
    EXPECT_EQ(Call(kAlice, QString(), kFit).type(), QDBusMessage::ReplyMessage)
        << "found without an interface name too";
}

TEST_F(AnalysisTest, PointsAreFittedAtTheFrequenciesTheyWereMeasuredAt) {
    Sweep(149000.0, 151000.0, 48);
    // A new range after the sweep leaves its points as they were measured.
    ASSERT_EQ(Controller().SetPhaseSweepRange(20000.0, 40000.0), 1);
    const QDBusMessage reply = Call(kAlice, kAnalysis, kFit);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_NEAR(reply.arguments().value(0).toDouble(), m_options.f0, 0.05);
}

TEST_F(AnalysisTest, NoFitSaysWhy) {
    ExpectNoFit(Call(kAlice, kAnalysis, kFit), "TooFewPoints"); // no sweep yet

    // The sweep stops 200 Hz short of the resonance. It has plenty of points, so the reason is the
    // missing crossing and not their number.
    Sweep(149000.0, 149800.0, 32); // all below the resonance
    ExpectNoFit(Call(kAlice, kAnalysis, kFit), "NoCrossing");

    ASSERT_EQ(Controller().SetPhaseSweepEndFrq(152000.0), 1);
    ASSERT_EQ(Controller().SetPhaseSweepStartFrq(148000.0), 1);
    ASSERT_EQ(Controller().PhaseSweepStart(), 1);
    // Takes the new sweep only partway through its samples; the check after the call confirms that
    // it is still measuring.
    m_clock.Advance(20);
    ExpectNoFit(Call(kAlice, kAnalysis, kFit), "SweepRunning");
    EXPECT_TRUE(Controller().IsPhaseSweepMeasuring()) << "the fit leaves the sweep alone";
    Controller().PhaseSweepAbort();

    // With the dialog detached there are no points to read, so the fit reports too few of them,
    // although sweeps have been made.
    m_object.Proxy()->DetachDialog();
    ExpectNoFit(Call(kAlice, kAnalysis, kFit), "TooFewPoints");
}

TEST_F(AnalysisTest, BadCallsAreRefused) {
    ExpectError(Call(kAlice, kAnalysis, kFit, {1.0}), QDBusError::InvalidArgs);
    // PLLCenterFrq exists in another interface; naming Korvane.Analysis limits the search to its
    // own members.
    ExpectError(Call(kAlice, kAnalysis, QStringLiteral("PLLCenterFrq")), QDBusError::UnknownMethod);
    // Korvane.IKorvane keeps its own members.
    ExpectError(Call(kAlice, kIKorvane, kFit), QDBusError::UnknownMethod);
    // A known interface without properties gives an empty map, while a name the object does not
    // know gives UnknownInterface.
    const QDBusMessage all = Call(kAlice, kProperties, QStringLiteral("GetAll"), {kAnalysis});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(all.arguments().value(0).toMap().isEmpty()) << "it has no properties";
    EXPECT_TRUE(m_object.introspect(QStringLiteral("/Korvane")).contains(kAnalysis));
}

} // namespace
