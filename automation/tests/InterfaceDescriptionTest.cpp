// The interface description in resources/ against the dispatcher's member table: every member,
// its dispatch identifier, type, access and parameter, and the type library's annotations.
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
    EXPECT_TRUE(fragment.contains(QLatin1String("<interface name=\"Korvane.Session\">")));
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

} // namespace
