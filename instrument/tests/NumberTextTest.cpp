#include "NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

namespace {

struct FormatCase {
    double value;
    const char* fixed6;
    const char* general9;
};

const FormatCase kFormats[] = {
    {100000.0, "100000.000000", "100000"},
    {51764.70588235294, "51764.705882", "51764.7059"},
    {0.1 * 57.29577957855229, "5.729578", "5.72957796"},
    {-12.5, "-12.500000", "-12.5"},
    {0.0, "0.000000", "0"},
    {24000012.5, "24000012.500000", "24000012.5"},
    {1e-7, "0.000000", "1e-07"},
    {1234567890123.0, "1234567890123.000000", "1.23456789e+12"},
    {3000740.0, "3000740.000000", "3000740"},
    {-89.99999999, "-90.000000", "-90"},
};

TEST(NumberText, FormatsLikeTheCLibraryInTheCLocale) {
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.fixed6);
        EXPECT_EQ(NumberText::FormatFixed6(c.value), c.fixed6);
        EXPECT_EQ(NumberText::FormatGeneral9(c.value), c.general9);
    }
    EXPECT_EQ(NumberText::FormatFixed6(1e300).size(), 301u + 7u);
    EXPECT_EQ(NumberText::FormatInt(-2147483648LL), "-2147483648");
    EXPECT_EQ(NumberText::FormatInt(4294967295LL), "4294967295");
}

/// A locale whose decimal point is a comma and which groups thousands, as in German.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, IgnoresTheUserLocale) {
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(NumberText::FormatGeneral9(51764.70588235294), "51764.7059");
    EXPECT_EQ(NumberText::FormatFixed6(153217.408312), "153217.408312");
    EXPECT_EQ(NumberText::FormatInt(1234567), "1234567");
    EXPECT_EQ(NumberText::ParseReal("153217.408312"), 153217.408312);
    EXPECT_EQ(NumberText::ParseReal("1,5"), 1.0);
    if (german) {
        std::setlocale(LC_ALL, "C");
    }
    std::locale::global(previous);
}

struct RealCase {
    const char* text;
    std::optional<double> value;
};

const RealCase kReals[] = {
    {"100000.000000", 100000.0},
    {"  -12.5", -12.5},
    {"+4.5", 4.5},
    {"1e3", 1000.0},
    {"12abc", 12.0},
    {"0x10", 16.0},
    {".5", 0.5},
    {"", std::nullopt},
    {"abc", std::nullopt},
    {"-", std::nullopt},
    {".", std::nullopt},
    {"   ", std::nullopt},
};

TEST(NumberText, ReadsRealsAsScanfDoes) {
    for (const auto& c : kReals) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberText::ParseReal(c.text), c.value);
    }
    EXPECT_TRUE(std::isinf(*NumberText::ParseReal("inf")));
    EXPECT_TRUE(std::isnan(*NumberText::ParseReal("nan")));
    EXPECT_EQ(NumberText::ParseReal(std::string_view("7.25xyz", 3)), 7.2); // not past the view
}

struct IntCase {
    const char* text;
    std::int32_t value;
};

const IntCase kInts[] = {
    {"300", 300},
    {"  42", 42},
    {"-7", -7},
    {"+9", 9},
    {"12abc", 12},
    {"abc", 0},
    {"", 0},
    {"1.9", 1},
    {"\t\n 3", 3},
    {"- 3", 0},
    {"2147483647", 2147483647},
    {"4294967296", 0},
    {"4294967295", -1},
};

TEST(NumberText, ReadsIntegersAsAtoiDoes) {
    for (const auto& c : kInts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberText::ParseInt(c.text), c.value);
    }
}

} // namespace
