/*
 * Checks the reading of "frequency,phase" lines, first from text in memory and then from files.
 * Two tables drive Parse: texts it accepts, compared by frequencies, phases and line numbers, and
 * texts it refuses, compared by the number of the first bad line and the exact message. The file
 * tests go through Read, which reports the same line errors and also failures of the system and of
 * a size limit.
 */
#include "SweepCsv.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One accepted text; frequencies, phases and lines run in parallel, one entry for each point.
struct GoodCase {
    const char* name;
    std::string text;
    std::vector<double> frequencies;
    std::vector<double> phases;
    // Numbers, from 1, of the lines that gave a point. Skipped lines still count: with one empty
    // line first and two blank ones between the points, they are 2 and 5.
    std::vector<std::size_t> lines;
};

TEST(SweepCsv, ReadsTheLinesTheControllerWrites) {
    const GoodCase cases[] = {
        {"line feeds",
         "50000,89.1234567\n51764.7059,-0.5\n",
         {50000, 51764.7059},
         {89.1234567, -0.5},
         {1, 2}},
        {"carriage returns", "50000,1\r\n50001,2\r\n", {50000, 50001}, {1, 2}, {1, 2}},
        {"no end of line after the last", "50000,1\n50001,2", {50000, 50001}, {1, 2}, {1, 2}},
        {"exponent form", "1.5e+06,-1.2e-05\n", {1.5e6}, {-1.2e-5}, {1}},
        {"blanks around numbers", " 50000 ,\t-3.5 \n", {50000}, {-3.5}, {1}},
        {"empty lines skipped", "\n50000,1\n\r\n  \n50001,2\n\n", {50000, 50001}, {1, 2}, {2, 5}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "50000,1\n",
         {50000},
         {1},
         {1}},
        {"empty file", "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = SweepCsv::Parse(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.line, 0u);
        EXPECT_EQ(result.table.frequencies, c.frequencies);
        EXPECT_EQ(result.table.phasesDegrees, c.phases);
        EXPECT_EQ(result.table.lines, c.lines);
    }
}

struct BadCase {
    std::string text;
    std::size_t line;
    std::string error;
};

TEST(SweepCsv, NamesTheFirstBadLine) {
    // A decimal comma splits like any other, so 50000,1,5 has three fields and is refused whole.
    // The text nan is refused as not finite, while 1e999 overflows a double and counts as no
    // number. One carriage return before the line feed is dropped; a second stays in the field and
    // shows as a question mark. Quoted text is cut after 40 characters, here from 60.
    const BadCase cases[] = {
        {"50000,1\nfrequency,phase\n", 2, "line 2: the frequency \"frequency\" is not a number"},
        {"50000;1\n", 1, "line 1: expected \"frequency,phase\" but found \"50000;1\""},
        {"50000,1,2\n", 1, "line 1: expected \"frequency,phase\" but found \"50000,1,2\""},
        {"50000,\n", 1, "line 1: the phase \"\" is not a number"},
        {",1\n", 1, "line 1: the frequency \"\" is not a number"},
        {"50000,1x\n", 1, "line 1: the phase \"1x\" is not a number"},
        {"50000,1.5.2\n", 1, "line 1: the phase \"1.5.2\" is not a number"},
        {"50000,1,5\n", 1, "line 1: expected \"frequency,phase\" but found \"50000,1,5\""},
        {"1\n2\n50000,nan\n", 1, "line 1: expected \"frequency,phase\" but found \"1\""},
        {"50000,1\n50001,nan\n", 2, "line 2: the phase \"nan\" is not a finite number"},
        {"inf,1\n", 1, "line 1: the frequency \"inf\" is not a finite number"},
        {"50000,1e999\n", 1, "line 1: the phase \"1e999\" is not a number"},
        {"0,1\n", 1, "line 1: the frequency \"0\" is not above 0"},
        {"-50000,1\n", 1, "line 1: the frequency \"-50000\" is not above 0"},
        {"50000,1\r\r\n", 1, "line 1: the phase \"1?\" is not a number"},
        {"50000,1\n\n" + std::string(60, 'x') + "\n", 3,
         "line 3: expected \"frequency,phase\" but found \"" + std::string(40, 'x') + "...\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = SweepCsv::Parse(c.text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.table.frequencies.empty());
    }
}

TEST(SweepCsv, ReadsAFile) {
    TempDir home;
    const std::string path = home.File("sweep.csv");
    WriteFileText(path, "10000,89.5\r\n10314.9606,89.4\r\n");
    const auto result = SweepCsv::Read(path);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.table.frequencies, (std::vector<double>{10000, 10314.9606}));
    EXPECT_EQ(result.table.phasesDegrees, (std::vector<double>{89.5, 89.4}));

    WriteFileText(path, "10000,89.5\nbad\n");
    EXPECT_EQ(SweepCsv::Read(path).error, "line 2: expected \"frequency,phase\" but found \"bad\"");
}

TEST(SweepCsv, SaysWhyAFileCannotBeRead) {
    TempDir home;
    const auto missing = SweepCsv::Read(home.File("none.csv"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.line, 0u);
    EXPECT_EQ(missing.error,
              "cannot open " + home.File("none.csv") + ": No such file or directory");

    // Linux opens a directory for reading and refuses only the read itself, hence "cannot read"
    // here.
    const auto folder = SweepCsv::Read(home.Path());
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.error, "cannot read " + home.Path() + ": Is a directory");

    // A file that never ends (a device, a pipe) or is far too long is refused, not swallowed.
    WriteFileText(home.File("long.csv"), "10000,1\n10001,2\n");
    // Each line takes 8 bytes with its line feed, 16 in all: a limit of 16 admits the file, 15
    // does not.
    EXPECT_TRUE(SweepCsv::Read(home.File("long.csv"), 16).ok) << "up to the limit";
    const auto tooLong = SweepCsv::Read(home.File("long.csv"), 15);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.error, home.File("long.csv") + " is longer than 15 bytes: not a sweep file");
    // The device has no end to reach, so only the limit, 1048576 bytes here, stops the read.
    const auto endless = SweepCsv::Read("/dev/zero", 1 << 20);
    EXPECT_FALSE(endless.ok);
    EXPECT_NE(endless.error.find("is longer than"), std::string::npos);

    WriteFileText(home.File("locked.csv"), "10000,1\n");
    ::chmod(home.File("locked.csv").c_str(), 0200);
    // Mode 0200 gives no read permission, but root may read regardless, so the refusal holds only
    // for a process that mode bits bind.
    PermissionsEnforced asUser;
    EXPECT_EQ(SweepCsv::Read(home.File("locked.csv")).error,
              "cannot open " + home.File("locked.csv") + ": Permission denied");
}

} // namespace
