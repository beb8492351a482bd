/*
 * Checks the text format in memory, without a settings file on disk. Tests either build text with
 * SetValue and parse it again, or parse handwritten text and look values up in it. Comparing
 * ToText with exact strings also pins down line order, blank lines and the places where quotes
 * appear.
 */
#include "CSettingsFile.h"

#include <gtest/gtest.h>

namespace {

const QString kKey = "Software\\Wendmark\\Korvane\\Position";

TEST(SettingsFile, WritesPlainLinesAndQuotesOnlyWhatNeedsIt) {
    // Each value is paired with the exact line expected for it. Backslashes in a plain value stand
    // for themselves, so the path is not escaped; they start an escape only inside quotes.
    const std::pair<QString, QString> cases[] = {
        {"/data/", "v=/data/"},
        {"C:\\data\\", "v=C:\\data\\"},
        {"a=b", "v=a=b"},
        {" x", "v=\" x\""},
        {"x ", "v=\"x \""},
        {"\"q\"", "v=\"\\\"q\\\"\""},
        {"a\nb", "v=\"a\\nb\""},
        {QString("a") + QChar(1), "v=\"a\\x01\""},
        {"", "v="},
    };
    for (const auto& [value, line] : cases) {
        CSettingsFile file;
        file.SetValue(kKey, "v", value);
        EXPECT_EQ(file.ToText(), "[" + kKey + "]\n" + line + "\n") << value.toStdString();
        // The exact text is not enough: the parser also has to undo the quoting and give back the
        // same value.
        const CSettingsFile back = CSettingsFile::Parse(file.ToText());
        EXPECT_EQ(back.Value(kKey, "v"), value) << value.toStdString();
    }
}

TEST(SettingsFile, NamesThatCannotStandPlainAreQuoted) {
    // "(valid)" is the one name here that can stand plain; the empty name is written as a pair of
    // quotes.
    const QString names[] = {"(valid)", "a=b", " lead", "[x", ";x", "#x", ""};
    for (const QString& name : names) {
        CSettingsFile file;
        file.SetValue(kKey, name, "1");
        const CSettingsFile back = CSettingsFile::Parse(file.ToText());
        EXPECT_EQ(back.Value(kKey, name), QString("1")) << name.toStdString();
    }
    CSettingsFile file;
    file.SetValue(kKey, "(valid)", "1");
    EXPECT_TRUE(file.ToText().contains("\n(valid)=1\n")) << "no quotes needed";
}

TEST(SettingsFile, KeyPathsAreNormalAndMatchWithoutCase) {
    EXPECT_EQ(CSettingsFile::NormalKeyPath("\\a\\\\b\\"), "a\\b");
    // The blanks inside the brackets are not part of the key path.
    const CSettingsFile file = CSettingsFile::Parse("[ Software\\Wendmark\\Korvane\\Position ]\n"
                                                    "[Software\\A\\B\\C]\n");
    EXPECT_TRUE(file.HasKey("software\\wendmark\\korvane\\position"));
    // No section has this name; the key exists because a section lies below it.
    EXPECT_TRUE(file.HasKey("Software\\A"));
    EXPECT_TRUE(file.HasKey("Software\\A\\B\\"));
    EXPECT_FALSE(file.HasKey("Software\\A\\B\\C\\D"));
    // Beginning with the name of a stored key does not make it that key or one above it.
    EXPECT_FALSE(file.HasKey("Software\\A\\B\\CD"));
    EXPECT_FALSE(file.HasKey("Software\\A\\B\\"
                             "C2"));
}

TEST(SettingsFile, ValuesBeforeAnySectionOrInBrokenLinesAreIgnored) {
    // The first v stands before any header and so belongs to no key. The name with the unclosed
    // quote and the line without "=" are kept as unknown lines. "[broken" has no closing bracket,
    // so x still belongs to the section above it.
    const CSettingsFile file = CSettingsFile::Parse("v=1\n"
                                                    "[" +
                                                    kKey +
                                                    "]\n"
                                                    "\"unclosed=2\n"
                                                    "noequals\n"
                                                    "w=\"open\n"
                                                    "[broken\n"
                                                    "x=3\n");
    EXPECT_EQ(file.Value(kKey, "v"), std::nullopt);
    EXPECT_EQ(file.Value(kKey, "w"), QString("\"open")) << "an unclosed quote is kept as text";
    EXPECT_EQ(file.Value(kKey, "x"), QString("3")) << "a broken header line starts nothing";
}

TEST(SettingsFile, SetValueChangesOnlyItsLine) {
    CSettingsFile file = CSettingsFile::Parse("# head\n"
                                              "[" +
                                              kKey +
                                              "]\n"
                                              "a=1\n"
                                              "; note\n"
                                              "b=2\n"
                                              "\n"
                                              "[Other]\n"
                                              "a=9\n");
    // Matches "b" without regard to case and keeps the spelling of the file.
    file.SetValue(kKey, "B", "20");
    // The new value goes behind b, ahead of the blank line that ends the section.
    file.SetValue(kKey, "c", "3");
    // The text ends in a value line, so a blank line is put before the new header.
    file.SetValue("New\\Key", "n", "4");
    EXPECT_EQ(file.ToText(), "# head\n"
                             "[" +
                                 kKey +
                                 "]\n"
                                 "a=1\n"
                                 "; note\n"
                                 "b=20\n"
                                 "c=3\n"
                                 "\n"
                                 "[Other]\n"
                                 "a=9\n"
                                 "\n"
                                 "[New\\Key]\n"
                                 "n=4\n");
}

TEST(SettingsFile, StorableNames) {
    EXPECT_TRUE(CSettingsFile::IsStorable(kKey, "(valid)"));
    EXPECT_TRUE(CSettingsFile::IsStorable("WindowPositions\\ID=0x00000087", "Left"));
    EXPECT_FALSE(CSettingsFile::IsStorable("a]b", "x"));
    EXPECT_FALSE(CSettingsFile::IsStorable("a\nb", "x"));
    // A tab in a name could be written as an escape, but IsStorable refuses control characters in
    // names all the same.
    EXPECT_FALSE(CSettingsFile::IsStorable("a", "x\ty"));
}

} // namespace
