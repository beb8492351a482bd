// The interface description in resources/ against the dispatcher's member table: every member,
// its dispatch identifier, type, access and parameter, the type library's annotations, the
// members of Korvane.Monitor as the dispatcher serves them, and the unit and description of
// every property and argument of every interface.
#include "InterfaceDescription.h"
#include "AutomationMembers.h"
#include "InterfaceCatalog.h"
#include "InterfaceDescriptionCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceDescriptionTest, DescribesEveryMemberOfTheTable) {
    const InterfaceCatalog catalog;
    ASSERT_TRUE(catalog.Error().isEmpty()) << catalog.Error().toStdString();
    ExpectDescriptionMatchesTable(catalog);
}

TEST(InterfaceDescriptionTest, NamesTheTypeLibrary) {
    ExpectTypeLibraryAnnotations(InterfaceDescriptionXml());
}

TEST(InterfaceDescriptionTest, TheIntrospectionFragmentIsTheDescriptionsInterfaces) {
    const QString fragment = InterfaceDescriptionFragment();
    EXPECT_TRUE(
        fragment.trimmed().startsWith(QLatin1String("<interface name=\"Korvane.IKorvane\">")));
    EXPECT_TRUE(fragment.trimmed().endsWith(QLatin1String("</interface>")));
    for (const char* other :
         {"Korvane.Settings", "Korvane.Analysis", "Korvane.Monitor", "Korvane.Session"}) {
        EXPECT_TRUE(
            fragment.contains(QStringLiteral("<interface name=\"%1\">").arg(QLatin1String(other))))
            << other;
    }
    EXPECT_FALSE(fragment.contains(QLatin1String("<node")));
}

TEST(InterfaceDescriptionTest, ADescriptionThatDiffersIsNoticed) {
    // The check above must be able to fail: a description with one member's id changed.
    QString changed = InterfaceDescriptionXml();
    changed.replace(QLatin1String("value=\"31\""), QLatin1String("value=\"41\""));
    const InterfaceCatalog catalog(changed);
    ASSERT_TRUE(catalog.Error().isEmpty());
    EXPECT_NE(DescriptionDifferences(catalog), QString());
    EXPECT_EQ(DescriptionDifferences(InterfaceCatalog()), QString());
}

TEST(InterfaceDescriptionTest, DescribesKorvaneMonitorAsItIsServed) {
    const InterfaceCatalog catalog;
    EXPECT_EQ(MonitorDifferences(catalog), QString());
    // The check can fail: a signal argument of another type, a method result missing, a
    // property described as writable, a member the dispatcher does not serve.
    const QString xml = InterfaceDescriptionXml();
    struct Change {
        const char* from;
        const char* to;
    };
    for (const Change c :
         {Change{"name=\"gainCheck\" type=\"n\"", "name=\"gainCheck\" type=\"i\""},
          Change{"name=\"utc\" type=\"x\"", "name=\"utc\" type=\"t\""},
          Change{"name=\"readings\" type=\"t\" direction=\"out\"",
                 "name=\"readings\" type=\"t\" direction=\"in\""},
          Change{"name=\"RecordingPath\" type=\"s\" access=\"read\"",
                 "name=\"RecordingPath\" type=\"s\" access=\"readwrite\""},
          Change{"<signal name=\"Reading\">", "<signal name=\"Readings\">"},
          Change{"<method name=\"StopRecording\">", "<method name=\"StopRecordings\">"}}) {
        SCOPED_TRACE(c.from);
        QString changed = xml;
        ASSERT_TRUE(changed.contains(QLatin1String(c.from)));
        changed.replace(QLatin1String(c.from), QLatin1String(c.to));
        const InterfaceCatalog other(changed);
        ASSERT_TRUE(other.Error().isEmpty()) << other.Error().toStdString();
        EXPECT_NE(MonitorDifferences(other), QString());
    }
    const CatalogMember* reading = catalog.Find(QStringLiteral("Reading"));
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(reading->isSignal);
    ASSERT_EQ(reading->arguments.size(), 18u);
    EXPECT_EQ(reading->arguments.at(0).unit, QStringLiteral("s")) << "time";
    EXPECT_EQ(reading->arguments.at(1).unit, QStringLiteral("ms")) << "utc";
    EXPECT_EQ(reading->arguments.at(5).unit, QStringLiteral("deg")) << "phase";
}

TEST(InterfaceDescriptionTest, EveryPropertyAndArgumentStatesItsUnit) {
    const InterfaceCatalog catalog;
    const QString problems = UnitProblems(catalog);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    // The units a script most easily gets wrong.
    struct Case {
        const char* member;
        const char* unit;
    };
    for (const Case c : {Case{"SearchStepTime", "s"}, Case{"PhaseSweepTimePerSample", "ms"},
                         Case{"StatusCheckRate", "ms"}, Case{"CurrentInputPhase", "rad"},
                         Case{"PLLCenterFrq", "Hz"}, Case{"CalibPhaseCoeff", "V"},
                         Case{"PLLLockRangeSel", "selection"}}) {
        const CatalogMember* member = catalog.Find(QLatin1String(c.member));
        ASSERT_NE(member, nullptr) << c.member;
        EXPECT_EQ(member->unit, QLatin1String(c.unit)) << c.member;
    }
    const CatalogMember* result = catalog.Find(QStringLiteral("GetPhaseSweepResultAt"));
    ASSERT_NE(result, nullptr);
    ASSERT_FALSE(result->Results().empty());
    EXPECT_EQ(result->Results().back().unit, QStringLiteral("rad"));
    const CatalogMember* fit = catalog.Find(QStringLiteral("FitPhaseSweep"));
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->Results().size(), 8u);
    EXPECT_EQ(fit->Results().at(2).unit, QStringLiteral("deg")) << "the fit's offset";
}

TEST(InterfaceDescriptionTest, AMissingOrWrongUnitIsNoticed) {
    const QString xml = InterfaceDescriptionXml();
    QString withoutUnit = xml;
    withoutUnit.replace(QLatin1String("<annotation name=\"Korvane.Unit\" value=\"s\"/>"),
                        QString());
    EXPECT_NE(UnitProblems(InterfaceCatalog(withoutUnit)), QString());
    QString milliseconds = xml;
    milliseconds.replace(QLatin1String("value=\"s\"/>"), QLatin1String("value=\"ms\"/>"));
    EXPECT_NE(UnitProblems(InterfaceCatalog(milliseconds)), QString())
        << "SearchStepTime's description says seconds";
    QString undocumented = xml;
    undocumented.replace(QLatin1String(", in Hz."), QLatin1String("."));
    EXPECT_NE(UnitProblems(InterfaceCatalog(undocumented)), QString());
    QString uncounted = xml;
    uncounted.replace(QLatin1String(", in readings."), QLatin1String("."));
    EXPECT_NE(UnitProblems(InterfaceCatalog(uncounted)), QString())
        << "a count of readings says so";
    QString textWithUnit = xml;
    textWithUnit.replace(
        QLatin1String("name=\"RecordingPath\" type=\"s\" access=\"read\">\n"
                      "      <annotation name=\"Korvane.Unit\" value=\"no unit\"/>"),
        QLatin1String("name=\"RecordingPath\" type=\"s\" access=\"read\">\n"
                      "      <annotation name=\"Korvane.Unit\" value=\"ms\"/>"));
    ASSERT_NE(textWithUnit, xml);
    EXPECT_NE(UnitProblems(InterfaceCatalog(textWithUnit)), QString());
}

} // namespace
