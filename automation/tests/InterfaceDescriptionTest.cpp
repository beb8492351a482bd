// The interface description in resources/ against the dispatcher's member table: every member,
// its dispatch identifier, type, access and parameter, the type library's annotations, and the
// unit and description of every property and argument of every interface.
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
    for (const char* other : {"Korvane.Settings", "Korvane.Analysis", "Korvane.Session"}) {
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
}

} // namespace
