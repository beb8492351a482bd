// The --simulate option text.
#include "SimOptions.h"

#include <gtest/gtest.h>

namespace {

// Each text is parsed into a fresh SimOptions and eight fields are compared, not just the one
// named in the text, so a key that also disturbs another setting fails here.
TEST(SimOptionsParse, AcceptsEveryKey) {
    struct Case {
        std::string text;
        SimOptions expected;
    };
    // Starts from the defaults and applies one change, so an expected value states just what the
    // text should alter and stays right when a default moves.
    auto with = [](auto change) {
        SimOptions o;
        change(o);
        return o;
    };
    // The rows also fix the grammar: keys ignore case, blanks around keys and values are dropped,
    // and a trailing comma is allowed. Of two equal keys the last wins (f0=1,f0=2 gives 2), and
    // ports=13 means ports 1 and 3, not port 13.
    const std::vector<Case> cases{
        {"", SimOptions{}},
        {"f0=32768", with([](SimOptions& o) { o.f0 = 32768; })},
        {"F0 = 2.5e5 , q=12.5", with([](SimOptions& o) {
             o.f0 = 250000;
             o.q = 12.5;
         })},
        {"amplitude=0", with([](SimOptions& o) { o.amplitude = 0; })},
        {"noise=0,amplitude=1.25", with([](SimOptions& o) {
             o.noise = 0;
             o.amplitude = 1.25;
         })},
        {"ports=13", with([](SimOptions& o) {
             o.ports = {1, 3};
         })},
        {"ports=2+3", with([](SimOptions& o) {
             o.ports = {2, 3};
         })},
        {"ports=none", with([](SimOptions& o) { o.ports = {}; })},
        {"trace=/tmp/bytes.txt", with([](SimOptions& o) { o.trace = "/tmp/bytes.txt"; })},
        {"quartz=20000000,seed=42", with([](SimOptions& o) {
             o.quartz = 2e7;
             o.seed = 42;
         })},
        {"f0=1,f0=2,", with([](SimOptions& o) { o.f0 = 2; })},
    };
    for (const Case& c : cases) {
        SimOptions out;
        // Filled beforehand, so the check for an empty text proves that a successful parse clears
        // an old message.
        std::string error = "stale";
        ASSERT_TRUE(SimOptions::Parse(c.text, out, error)) << c.text << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(out.f0, c.expected.f0) << c.text;
        EXPECT_EQ(out.q, c.expected.q) << c.text;
        EXPECT_EQ(out.amplitude, c.expected.amplitude) << c.text;
        EXPECT_EQ(out.noise, c.expected.noise) << c.text;
        EXPECT_EQ(out.quartz, c.expected.quartz) << c.text;
        EXPECT_EQ(out.seed, c.expected.seed) << c.text;
        EXPECT_EQ(out.ports, c.expected.ports) << c.text;
        EXPECT_EQ(out.trace, c.expected.trace) << c.text;
    }
}

TEST(SimOptionsParse, DefaultsAreTheDocumentedOnes) {
    const SimOptions o;
    EXPECT_EQ(o.f0, 150000.0);
    EXPECT_EQ(o.q, 300.0);
    EXPECT_EQ(o.amplitude, 0.5);
    EXPECT_EQ(o.noise, 0.2);
    EXPECT_EQ(o.ports, std::set<int>{1});
    EXPECT_EQ(o.trace, "");
}

TEST(SimOptionsParse, RejectsBadKeysAndValuesNamingThem) {
    struct Case {
        std::string text;
        std::vector<std::string> named; ///< pieces the error must contain
    };
    // The pieces carry their quotes, so the message must quote the offending text itself. In
    // ports=1,2 the comma ends the option, which leaves 2 as an item of its own without a key.
    const std::vector<Case> cases{
        {"fo=150000", {"'fo'"}},
        {"f0", {"'f0'", "key=value"}},
        {"f0=abc", {"'abc'", "'f0'"}},
        {"f0=0", {"'0'", "'f0'"}},
        {"f0=150kHz", {"'150kHz'", "'f0'"}},
        {"f0=", {"''", "'f0'"}},
        {"q=-3", {"'-3'", "'q'"}},
        {"q=inf", {"'inf'", "'q'"}},
        {"amplitude=-0.1", {"'-0.1'", "'amplitude'"}},
        {"noise=nan", {"'nan'", "'noise'"}},
        {"ports=4", {"'4'", "'ports'"}},
        {"ports=", {"''", "'ports'"}},
        {"ports=1,2", {"'2'"}},
        {"trace=", {"'trace'"}},
        {"seed=-1", {"'-1'", "'seed'"}},
        {"q=10,colour=red", {"'colour'"}},
    };
    for (const Case& c : cases) {
        SimOptions out;
        // 77 differs from the default of 300, so both a reset and a partial store would show. In
        // the last row q=10 is valid and comes before the bad key, yet must not be stored.
        out.q = 77;
        std::string error;
        EXPECT_FALSE(SimOptions::Parse(c.text, out, error)) << c.text;
        for (const std::string& piece : c.named)
            EXPECT_NE(error.find(piece), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(out.q, 77) << c.text << ": a failed parse leaves the options alone";
    }
}

} // namespace
