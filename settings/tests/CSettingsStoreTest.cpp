/*
 * Checks CSettingsStore, which keeps settings as INI text in a user file backed by a system-wide
 * one, both through its read and write calls and through the raw bytes on disk. The fixture points
 * both files into a fresh temporary directory, so a test starts with neither present and can place
 * either by hand, as another program would. Reads try the user's file before the system one, while
 * writes go to the user's alone.
 */
#include "CSettingsStore.h"
#include "TempStores.h"

#include <QFileInfo>

#include <climits>

namespace {

using SettingsStore = TempStores;

TEST_F(SettingsStore, NoKeyGivesTheDefaults) {
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), -1);
    // A second default for the same name shows that the first read stored nothing and that the
    // fallback comes from the call itself.
    EXPECT_EQ(store.ReadInt("Position", "x1", 17), 17);
    EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", "none"), "none");
    EXPECT_FALSE(QFileInfo::exists(UserFile())) << "reading creates nothing";
}

TEST_F(SettingsStore, KeyPathsAndFiles) {
    EXPECT_EQ(store.KeyPath("Position"), "Software\\Wendmark\\Korvane\\Position");
    EXPECT_EQ(store.KeyPath("WindowPositions\\ID=0x00000087"),
              "Software\\Wendmark\\Korvane\\WindowPositions\\ID=0x00000087");
    EXPECT_EQ(store.UserStorePath(), UserFile());
    EXPECT_EQ(store.SystemStorePath(), SystemFile());

    // The same object must follow this change, so paths are worked out on each call. The fixture
    // constructs the store before SetUp sets the variable, so a path fixed in the constructor
    // would miss the temporary directory.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(store.UserStorePath(), QDir::homePath() + "/.config/Wendmark/Korvane.ini");
    // A null string brings back the built-in system directory; TearDown relies on the same call.
    CSettingsStore::SetSystemConfigDirectory(QString());
    EXPECT_EQ(store.SystemStorePath(), "/etc/xdg/Wendmark/Korvane.ini");
}

// Leading blanks and one sign are accepted, then digits up to the first other character: "42abc"
// gives 42 and "0x10" stops at the x with 0. Text without digits gives 0, not the default, because
// the value exists. Numbers out of range are clamped to INT_MAX or INT_MIN.
TEST_F(SettingsStore, IntegersAreDecimalTextReadAsAtoiReadsThem) {
    const std::pair<const char*, int> cases[] = {
        {"42abc", 42},
        {"abc", 0},
        {" -7", -7},
        {"+5", 5},
        {"\t 12  ", 12},
        {"", 0},
        {"0x10", 0},
        {"- 3", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    // The default 1234 matches no expected result, so a value wrongly taken as missing shows up.
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(store.WriteString("Position", "x1", text));
        EXPECT_EQ(store.ReadInt("Position", "x1", 1234), expected) << '"' << text << '"';
    }
}

TEST_F(SettingsStore, MinusOneRoundTripsAsText) {
    ASSERT_TRUE(store.WriteInt("Position", "showCmd", -1));
    EXPECT_EQ(store.ReadInt("Position", "showCmd", 5), -1);
    EXPECT_EQ(store.ReadString("Position", "showCmd", ""), "-1");
    // The section header holds the whole key path, so changing KeyPath or this layout would orphan
    // values already saved.
    EXPECT_EQ(ReadFile(UserFile()), "[Software\\Wendmark\\Korvane\\Position]\nshowCmd=-1\n");
}

// ReadInt settles on the first store that has the key, even if the value is absent there: writing
// y1 hides the system's x1=300 and yields the default -1. ReadString falls back value by value.
TEST_F(SettingsStore, UserSectionWithoutTheValue) {
    WriteFile(SystemFile(), "[Software\\Wendmark\\Korvane\\Position]\nx1=300\nName=system\n");
    ASSERT_TRUE(store.WriteInt("Position", "y1", 20));
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), -1) << "the user's key answers for ReadInt";
    EXPECT_EQ(store.ReadString("Position", "Name", "default"), "system")
        << "ReadString goes on to the system store";
    EXPECT_EQ(store.ReadInt("Position", "y1", -1), 20);
}

TEST_F(SettingsStore, SystemStoreAnswersWhenTheUserHasNoKey) {
    WriteFile(SystemFile(), "[Software\\Wendmark\\Korvane\\Position]\nx1=300\n");
    // Gives the user a file without a Position section, so the fallback depends on the missing key
    // and not on a missing file.
    ASSERT_TRUE(store.WriteInt("Other", "v", 1));
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), 300);
    EXPECT_EQ(store.ReadString("Position", "x1", ""), "300");
    ASSERT_TRUE(store.WriteInt("Position", "x1", 5));
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), 5);
    EXPECT_EQ(ReadFile(SystemFile()), "[Software\\Wendmark\\Korvane\\Position]\nx1=300\n")
        << "the system store is never written";
}

TEST_F(SettingsStore, ADeeperKeyMakesItsParentExist) {
    WriteFile(SystemFile(), "[Software\\Wendmark\\Korvane\\WindowPositions]\nv=9\n");
    ASSERT_TRUE(store.WriteInt("WindowPositions\\ID=0x00000087", "Left", 1));
    // The user's file has only the deeper section, yet that counts as having WindowPositions, so
    // the system's 9 is hidden.
    EXPECT_EQ(store.ReadInt("WindowPositions", "v", -1), -1);
    EXPECT_EQ(store.ReadInt("Window", "v", -1), -1) << "a name prefix is no parent key";
}

// 255 characters are still returned, while 256 are written successfully but read as the default.
// For ReadInt the length check comes before conversion, so a 301-digit number gives -1 and is not
// clamped to INT_MAX.
TEST_F(SettingsStore, OverlongValuesReadAsMissing) {
    const QString limit(255, 'a');
    ASSERT_TRUE(store.WriteString("Directories", "CurPhaseSavePath", limit));
    EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", "d"), limit);
    ASSERT_TRUE(store.WriteString("Directories", "CurPhaseSavePath", limit + "b"));
    EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", "d"), "d");
    ASSERT_TRUE(store.WriteString("Position", "x1", "1" + QString(300, '0')));
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), -1);
}

TEST_F(SettingsStore, TextsRoundTrip) {
    // Each text could be damaged by plain name=value lines, through trimming, quotes, line breaks
    // or backslashes. The empty one must come back empty, not as the default. The UTF-8 literal is
    // split because a hex escape would swallow the following e.
    const QString texts[] = {
        "/home/user/data/",
        "C:\\data\\sweeps\\",
        "  leading and trailing  ",
        "\"quoted\"",
        "a=b=c",
        "line\nbreak\r\ttab",
        QString::fromUtf8("Messgr\xC3\xB6\xC3\x9F"
                          "e \xC2\xB0"),
        "",
        "; not a comment",
        "[not a section]",
        "back\\\\slash\\",
        "\"",
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(store.WriteString("Directories", "CurPhaseSavePath", text));
        EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", "default"), text)
            << text.toStdString();
    }
    ASSERT_TRUE(store.WriteString("Directories", "cut", QString("before") + QChar(0) + "after"));
    EXPECT_EQ(store.ReadString("Directories", "cut", ""), "before") << "up to the zero";
}

TEST_F(SettingsStore, NamesAndKeysIgnoreCase) {
    ASSERT_TRUE(store.WriteInt("Position", "Left", 5));
    EXPECT_EQ(store.ReadInt("position", "LEFT", -1), 5);
    ASSERT_TRUE(store.WriteInt("POSITION", "left", 6));
    EXPECT_EQ(store.ReadInt("Position", "Left", -1), 6);
    // The second write replaces the value in place and keeps the first spelling of section and
    // name.
    EXPECT_EQ(ReadFile(UserFile()), "[Software\\Wendmark\\Korvane\\Position]\nLeft=6\n");
}

TEST_F(SettingsStore, EveryCallSeesTheFileAsItIsNow) {
    ASSERT_TRUE(store.WriteInt("Position", "x1", 1));
    // Another process rewrites the file at once, with the same length.
    WriteFile(UserFile(), "[Software\\Wendmark\\Korvane\\Position]\nx1=2\n");
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), 2);
    // A second object on the same file must merge its write into the current content, not into an
    // older copy.
    CSettingsStore other("Wendmark", "Korvane");
    ASSERT_TRUE(other.WriteInt("Position", "y1", 3));
    EXPECT_EQ(store.ReadInt("Position", "y1", -1), 3);
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), 2) << "the other write kept this value";
}

TEST_F(SettingsStore, HandWrittenFilesAreReadAndKeptOnWrite) {
    WriteFile(UserFile(), "; written by hand\r\n"
                          "[Software\\Wendmark\\Korvane\\Position]\r\n"
                          "  x1 = 250 \r\n"
                          "garbage line\r\n"
                          "\r\n"
                          "[Software\\Wendmark\\Korvane\\Directories]\r\n"
                          "CurPhaseSavePath=/data/\r\n");
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), 250);
    EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", ""), "/data/");
    ASSERT_TRUE(store.WriteInt("Position", "y1", 40));
    const QByteArray text = ReadFile(UserFile());
    EXPECT_TRUE(text.contains("; written by hand")) << text.constData();
    EXPECT_TRUE(text.contains("garbage line"));
    EXPECT_TRUE(text.contains("  x1 = 250 "));
    // A value placed after the next header would belong to Directories.
    EXPECT_LT(text.indexOf("y1=40"), text.indexOf("[Software\\Wendmark\\Korvane\\Directories]"))
        << "added to its own section";
    EXPECT_EQ(store.ReadString("Directories", "CurPhaseSavePath", ""), "/data/");
}

TEST_F(SettingsStore, FailedWritesReportFalseAndKeepTheOldStore) {
    ASSERT_TRUE(store.WriteInt("Position", "x1", 1));
    // A store that cannot be read is never replaced.
    QFile::remove(UserFile());
    // A directory at the file's path makes opening it fail.
    QDir().mkpath(UserFile());
    EXPECT_FALSE(store.WriteInt("Position", "x1", 2));
    EXPECT_EQ(store.ReadInt("Position", "x1", -1), -1);
    QDir().rmdir(UserFile());

    // No directory can be made for the store.
    WriteFile(UserDir() + "/blocker", "x");
    // A plain file in the path's middle stops the directories from being created.
    setenv("XDG_CONFIG_HOME", QFile::encodeName(UserDir() + "/blocker").constData(), 1);
    EXPECT_FALSE(store.WriteInt("Position", "x1", 3));

    // Names the store cannot hold.
    setenv("XDG_CONFIG_HOME", QFile::encodeName(UserDir()).constData(), 1);
    // A line break would split the entry and a closing bracket would end the header early, so both
    // names are refused before a file is created.
    EXPECT_FALSE(store.WriteInt("Position", "bad\nname", 1));
    EXPECT_FALSE(store.WriteInt("Pos]ition", "x1", 1));
    EXPECT_FALSE(QFileInfo::exists(UserFile()));
}

} // namespace
