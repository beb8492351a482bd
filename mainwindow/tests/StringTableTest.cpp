/*
 * Checks the texts ResourceString returns for ids 100 and 101, and that ids 102 and 0 give an
 * empty string.
 */
#include "StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, TheProgramsStrings) {
    EXPECT_EQ(ResourceString(100), QStringLiteral("OLE initialization failed.  Make sure that the "
                                                  "OLE libraries are the correct version."));
    EXPECT_EQ(ResourceString(101), QStringLiteral("&About Korvane..."));
    EXPECT_TRUE(ResourceString(102).isEmpty());
    EXPECT_TRUE(ResourceString(0).isEmpty());
}

} // namespace
