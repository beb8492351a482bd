#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(ProfileFile, FindsSectionsAndKeysWithoutRegardToCaseOrBlanks) {
    const ProfileFile file("[Alpha]\r\n"
                           "Key=1\r\n"
                           "  Spaced  =  two words  \r\n"
                           "[ cantilever NCH ]\r\n"
                           "lockrange=9\r\n"
                           "Quoted=\"1\"\r\n"
                           "Empty=\r\n"
                           "NoEquals\r\n");
    EXPECT_EQ(file.GetValue("alpha", "KEY"), "1");
    EXPECT_EQ(file.GetValue("Alpha", "spaced"), "two words");
    EXPECT_EQ(file.GetValue("Cantilever nch", "LockRange"), "9");
    EXPECT_EQ(file.GetValue("  cantilever NCH", "lockrange"), "9");
    EXPECT_EQ(file.GetValue("cantilever NCH", "Quoted"), "1");
    EXPECT_EQ(file.GetValue("cantilever NCH", "Empty"), "");
    EXPECT_EQ(file.GetValue("cantilever NCH", "NoEquals"), std::nullopt);
    EXPECT_EQ(file.GetValue("cantilever NCH", "Key"), std::nullopt); // other section
    EXPECT_EQ(file.GetValue("Missing", "Key"), std::nullopt);
}

TEST(ProfileFile, FirstSectionAndFirstKeyWin) {
    const ProfileFile file("[A]\nk=1\nk=2\n[a]\nk=3\nother=4\n");
    EXPECT_EQ(file.GetValue("A", "k"), "1");
    EXPECT_EQ(file.GetValue("A", "other"), std::nullopt);
}

TEST(ProfileFile, LinesBeforeTheFirstSectionBelongToNone) {
    const ProfileFile file("k=0\n; comment\n[S]\nk=1\n");
    EXPECT_EQ(file.GetValue("S", "k"), "1");
    EXPECT_EQ(file.GetValue("", "k"), std::nullopt);
}

TEST(ProfileFile, ReplacesValuesInPlaceAndKeepsEveryOtherByte) {
    const std::string before = "; kept comment\r\n"
                               "[Other]\r\n"
                               "CenterFrq=1.000000\r\n"
                               "[cantilever NCH]\r\n"
                               "comport=1\r\n"
                               "OPMODE=0\r\n"
                               "Comment=set by hand\r\n"
                               "[Last]\r\n"
                               "x=y";
    ProfileFile file(before);
    file.SetValues("Cantilever NCH", {{"ComPort", "2"}, {"OpMode", "1"}});
    EXPECT_EQ(file.Text(), "; kept comment\r\n"
                           "[Other]\r\n"
                           "CenterFrq=1.000000\r\n"
                           "[cantilever NCH]\r\n"
                           "comport=2\r\n"
                           "OPMODE=1\r\n"
                           "Comment=set by hand\r\n"
                           "[Last]\r\n"
                           "x=y");
}

TEST(ProfileFile, InsertsMissingKeysAfterTheKeyBeforeThem) {
    ProfileFile file("[S]\nB=old\nD=old\nComment=x\n\n[T]\n");
    file.SetValues("S", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}});
    EXPECT_EQ(file.Text(), "[S]\nA=1\nB=2\nC=3\nD=4\nE=5\nComment=x\n\n[T]\n");
}

TEST(ProfileFile, AppendsAMissingSectionWithTheFilesLineEnds) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "[New]\nA=1\nB=2\n"},
        {"[S]\r\nk=v\r\n", "[S]\r\nk=v\r\n[New]\r\nA=1\r\nB=2\r\n"},
        {"[S]\nk=v", "[S]\nk=v\n[New]\nA=1\nB=2\n"}, // no line end at the end
        {"[S]\r\nk=v", "[S]\r\nk=v\r\n[New]\r\nA=1\r\nB=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ProfileFile file(c.before);
        file.SetValues("  New ", {{"A", "1"}, {"B", "2"}});
        EXPECT_EQ(file.Text(), c.after);
        EXPECT_EQ(file.GetValue("new", "b"), "2");
    }
}

TEST(ProfileFile, KeyAddedToALastSectionWithoutLineEndStartsItsOwnLine) {
    ProfileFile file("[S]\r\nA=1");
    file.SetValues("S", {{"A", "2"}, {"B", "3"}});
    EXPECT_EQ(file.Text(), "[S]\r\nA=2\r\nB=3\r\n");
}

TEST(ProfileFile, ValuesAreCutAtTheFirstLineBreak) {
    ProfileFile file;
    file.SetValues("S", {{"ComPort", "1\r\n[Evil]\r\nk=v"}, {"Next", "x"}});
    EXPECT_EQ(file.Text(), "[S]\nComPort=1\nNext=x\n");
}

TEST(ProfileFile, RefusesNamesThatWouldChangeTheStructure) {
    struct Case {
        std::string name;
        bool writable;
    };
    const Case cases[] = {
        {"Korvane-LastConfig", true},
        {"Tuning fork 32k", true},
        {" padded ", true},
        {"Umlaut \xC3\xA4", true},
        {"", false},
        {"   ", false},
        {"a[b", false},
        {"a]b", false},
        {"two\nlines", false},
        {"cr\r", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"del\x7F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileFile::IsWritableSectionName(c.name), c.writable);
    }
}

TEST(ProfileFile, AnyBytesLoadAndTheNextEditIsReadBack) {
    std::mt19937 random(12345);
    std::string garbage(1 << 16, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
    }
    const std::string texts[] = {
        garbage,
        std::string(10 * 1024 * 1024, 'x'),           // one line of 10 MB
        "[S]\n" + std::string(10 * 1024 * 1024, '='), // a 10 MB line of equals signs
        "[unclosed\nk=v\n[S\n]\n[]\n=\n==\n[S]]\n",
        "\r\r\r\n\n\r",
    };
    for (const auto& text : texts) {
        ProfileFile file(text);
        (void)file.GetValue("S", "k");
        file.SetValues("Fresh", {{"A", "1"}, {"B", "2"}});
        const ProfileFile reread(file.Text());
        EXPECT_EQ(reread.GetValue("Fresh", "A"), "1");
        EXPECT_EQ(reread.GetValue("fresh", "B"), "2");
        EXPECT_EQ(file.Text().compare(0, text.size(), text), 0) << "the old bytes must stay";
    }
}

} // namespace
