/*
 * Checks the parser by turning its result back into short text and comparing that with a table.
 * The command tree is checked by looking up the first unit of a parsed line, so it sees nodes as
 * the parser leaves them. A lookup can also be given a path, which stands for the unit before it
 * on a line.
 */
#include "ScpiParser.h"
#include "ScpiStatus.h"
#include "ScpiTree.h"

#include <gtest/gtest.h>

namespace {

/// A unit as text: "H:FREQ:CENT? |N150KHZ|C MAX|S'a b'" or "E-113".
std::string Describe(const ScpiUnit& unit) {
    // A unit with an error is shown by its code alone; its nodes and parameters are not compared.
    if (unit.error != 0) {
        return "E" + std::to_string(unit.error);
    }
    std::string text = unit.absolute ? ":" : "";
    for (std::size_t i = 0; i < unit.nodes.size(); ++i) {
        text += (i ? ":" : "") + unit.nodes[i].name;
        // A negative suffix means none was written: SOUR1 gives SOUR#1, while FREQ stays bare.
        if (unit.nodes[i].suffix >= 0) {
            text += "#" + std::to_string(unit.nodes[i].suffix);
        }
    }
    text += unit.query ? "?" : "";
    for (const ScpiParam& p : unit.params) {
        switch (p.kind) {
        case ScpiParam::Kind::Number: {
            char number[32];
            // %g drops trailing zeros, so 1e5 prints as 100000 and 1.5e-3 as 0.0015; p.text then
            // adds the unit, as in N150KHZ.
            std::snprintf(number, sizeof number, "%g", p.number);
            text += "|N" + std::string(number) + p.text;
            break;
        }
        case ScpiParam::Kind::Character:
            text += "|C" + p.text;
            break;
        case ScpiParam::Kind::String:
            text += "|S" + p.text;
            break;
        }
    }
    return text;
}

std::string DescribeLine(std::string_view line) {
    std::string text;
    for (const ScpiUnit& unit : ScpiParser::Parse(line)) {
        text += (text.empty() ? "" : " ; ") + Describe(unit);
    }
    return text;
}

struct ParseCase {
    const char* line;
    const char* units;
};

TEST(ScpiParserTest, ReadsTheGrammarOfProgramMessages) {
    const ParseCase cases[] = {
        {"", ""},
        {"   \r", ""},
        {"*IDN?", "*IDN?"},
        {"*ese 32", "*ESE|N32"},
        {"freq:cent 150 khz", "FREQ:CENT|N150KHZ"},
        {"FREQ:CENT 150KHZ;OFFS 10", "FREQ:CENT|N150KHZ ; OFFS|N10"},
        {":SOUR1:FREQ:CENT?  MAX", ":SOUR#1:FREQ:CENT?|CMAX"},
        {"SWE:FREQ:RANG 1e5,2.5E+5 HZ", "SWE:FREQ:RANG|N100000|N250000HZ"},
        {"X 1.5e-3;Y 2E+1", "X|N0.0015 ; Y|N20"},
        {"X -.5,+7", "X|N-0.5|N7"},
        {"MMEM:STOR:STAT \"a \"\"b\"\" c\"", "MMEM:STOR:STAT|Sa \"b\" c"},
        {"MMEM:STOR:STAT 'it''s'", "MMEM:STOR:STAT|Sit's"},
        {"A;:B?;", "A ; :B?"},
        {"\tSYST:ERR?\r", "SYST:ERR?"},
        // what cannot be read ends the line there; the units before it stay
        {"A;B\x01;C", "A ; E-101"},
        {"FREQ:CENT 1,,2", "E-102"},
        {"FREQ:CENT 1,", "E-102"},
        {"FREQ:CENT 'open", "E-151"},
        {"FREQ:CENT 1.2.3", "E-102"},
        {"FREQ:CENT 1e", "E-121"},
        {"FREQ:CENT -", "E-121"},
        {"FREQ:CENT #H1F", "E-104"},
        {"FREQ::CENT", "E-102"},
        {"ABCDEFGHIJKLM", "E-112"},
        {"FREQ:CENT;;X", "FREQ:CENT ; E-102"},
        {"\xff\xfe", "E-101"},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(DescribeLine(c.line), c.units) << "line: " << c.line;
    }
    // NUL bytes inside the line are invalid characters, never the end of it.
    EXPECT_EQ(DescribeLine(std::string_view("A;B\0C", 5)), "A ; E-101");
    // The length 5 is needed because a view made from the bare literal would stop at the NUL.
    // Inside quotes the NUL is kept as string content.
    EXPECT_EQ(DescribeLine(std::string_view("X '\0'", 5)), std::string("X|S") + '\0');
}

TEST(ScpiTreeTest, MatchesShortAndLongFormsOptionalNodesAndThePath) {
    // The position in this list is the index that a match reports, so reordering it changes the
    // numbers expected below.
    const ScpiTree tree({"*IDN", "[SOURce:]FREQuency:CENTer", "[SOURce:]FREQuency:OFFSet",
                         "TIPGuard[:STATe]", "TIPGuard:POLarity", "INPut:GAIN", "INPut:GAIN:AUTO"});
    const auto find = [&](std::string_view line, std::vector<std::string> path = {}) {
        const auto units = ScpiParser::Parse(line);
        int error = 0;
        const auto match = tree.Find(units.at(0), {path}, error);
        // One number serves both outcomes: a list index from 0 up, or the negative error code.
        return match ? static_cast<int>(match->index) : error;
    };
    EXPECT_EQ(find("*idn?"), 0);
    EXPECT_EQ(find("IDN?"), ScpiError::UndefinedHeader);
    EXPECT_EQ(find("FREQ:CENT 1"), 1);
    EXPECT_EQ(find("frequency:center?"), 1);
    EXPECT_EQ(find("SOURCE:FREQ:CENTER?"), 1);
    // Suffix 1 counts as no suffix, but 2 is refused with its own code rather than as an unknown
    // header.
    EXPECT_EQ(find("SOUR1:FREQ:CENT?"), 1);
    EXPECT_EQ(find("SOUR2:FREQ:CENT?"), ScpiError::HeaderSuffixOutOfRange);
    EXPECT_EQ(find("FREQU:CENT?"), ScpiError::UndefinedHeader); // neither short nor long
    EXPECT_EQ(find("TIPG ON"), 3);
    EXPECT_EQ(find("TIPG:STAT ON"), 3);
    EXPECT_EQ(find("TIPG:POL POS"), 4);
    EXPECT_EQ(find("INP:GAIN 2"), 5);
    EXPECT_EQ(find("INP:GAIN:AUTO ON"), 6);
    // Relative to the path of the unit before, and from the root when that does not match.
    EXPECT_EQ(find("OFFS 1", {"SOURCE", "FREQUENCY"}), 2);
    EXPECT_EQ(find("POL NEG", {"TIPGUARD"}), 4);
    // Neither TIPGUARD:OFFS nor OFFS at the root is in the tree. On the next line the leading
    // colon rules out the path that made OFFS match above.
    EXPECT_EQ(find("OFFS 1", {"TIPGUARD"}), ScpiError::UndefinedHeader);
    EXPECT_EQ(find(":OFFS 1", {"SOURCE", "FREQUENCY"}), ScpiError::UndefinedHeader);

    const auto units = ScpiParser::Parse("FREQ:CENT 1");
    int error = 0;
    const auto match = tree.Find(units.at(0), {}, error);
    ASSERT_TRUE(match);
    // The first path spells out the optional SOURCE node in long form, the second keeps what was
    // typed; both leave off the last node.
    EXPECT_EQ(match->paths.at(0), (std::vector<std::string>{"SOURCE", "FREQUENCY"}));
    EXPECT_EQ(match->paths.at(1), (std::vector<std::string>{"FREQ"}));
}

} // namespace
