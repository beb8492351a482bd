/*
 * Checks how a list of arguments becomes a CommandLine: the action chosen, the flags and values
 * kept, and the error text when the list is refused. Two tables drive most of it, one of accepted
 * lists and one of refused ones, and every row goes through its own CommandLine::Parse call. The
 * other tests read the parsed simulation and SCPI values and search the help text. The lists start
 * with the first real argument, not with a program name.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// One accepted argument list and the result expected from it. The monitor flag has no column,
// because the loop derives its expected value from args.
struct Case {
    std::vector<std::string> args;
    Action action;
    bool automation;
    bool simulate;
};

TEST(CommandLine, StartModesAndOptions) {
    // Each spelling of a start mode has a row of its own. With "--version", "--help" the result is
    // Help, so the first one given does not simply win. In the "-platform", "offscreen" row the
    // value must be consumed along with its option: taken alone, "offscreen" would be a stray
    // word, which is refused as "settings.ini" is in the table of bad lines.
    const std::vector<Case> cases = {
        {{}, Action::Run, false, false},
        {{"-Automation"}, Action::Run, true, false},
        {{"-Embedding"}, Action::Run, true, false},
        {{"--automation"}, Action::Run, true, false},
        {{"/Automation"}, Action::Run, true, false},
        {{"-embedding"}, Action::Run, true, false},
        {{"--simulate"}, Action::Run, false, true},
        {{"--simulate="}, Action::Run, false, true},
        {{"--simulate", "-Automation"}, Action::Run, true, true},
        {{"--help"}, Action::Help, false, false},
        {{"--version"}, Action::Version, false, false},
        {{"--version", "--help"}, Action::Help, false, false},
        // the toolkit's own options are left to the toolkit
        {{"-platform", "offscreen", "--simulate"}, Action::Run, false, true},
        {{"--platform", "offscreen"}, Action::Run, false, false},
        {{"-style=fusion", "-reverse"}, Action::Run, false, false},
        {{"--monitor", "--simulate"}, Action::Run, false, true},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(joined);
        const CommandLine cl = CommandLine::Parse(c.args);
        EXPECT_EQ(cl.action, c.action) << cl.error;
        EXPECT_EQ(cl.automationStart, c.automation);
        EXPECT_EQ(cl.simulate, c.simulate);
        // True just for rows that contain "--monitor", so the other rows also check that the flag
        // stays off.
        EXPECT_EQ(cl.monitor, std::find(c.args.begin(), c.args.end(), "--monitor") != c.args.end());
        EXPECT_TRUE(cl.error.empty());
    }
}

struct ErrorCase {
    std::vector<std::string> args;
    // Only a part of the message is given, so its wording around that part may change without
    // breaking the test.
    const char* messagePart;
};

TEST(CommandLine, BadCommandLinesNameTheProblem) {
    // Rows with two arguments check how they act together. "--help" does not hide a later
    // "--bogus", "--scpi" and "--scpi=5026" count as the same option given twice, and "f0=1000"
    // after "--simulate" is refused because settings must be attached with an equals sign.
    const std::vector<ErrorCase> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"settings.ini"}, "unknown option 'settings.ini'"},
        {{"--simulate", "f0=1000"}, "unknown option 'f0=1000'"},
        {{"--automation=1"}, "unknown option '--automation=1'"},
        {{"--simulate=bogus=1"}, "bogus"},
        {{"--simulate=f0=abc"}, "abc"},
        {{"--simulate=ports=7"}, "ports"},
        {{"--simulate", "--simulate"}, "more than once"},
        {{"-platform"}, "needs a value"},
        {{"-reverse=1"}, "unknown option '-reverse=1'"},
        {{"--help", "--bogus"}, "unknown option '--bogus'"},
        {{"--scpi", "--scpi=5026"}, "more than once"},
        {{"--scpi", "--scpi-allow"}, "needs a value"},
        {{"--scpi-allow=10.0.0.0/8"}, "need --scpi"},
        {{"--scpi-read-only"}, "need --scpi"},
    };
    for (const auto& c : cases) {
        // front() requires at least one argument in every row. Rows that begin alike, such as the
        // two starting with "--scpi", share the same trace text.
        SCOPED_TRACE(c.args.front());
        const CommandLine cl = CommandLine::Parse(c.args);
        EXPECT_EQ(cl.action, Action::Error);
        EXPECT_NE(cl.error.find(c.messagePart), std::string::npos) << cl.error;
    }
}

TEST(CommandLine, SimulateOptionsReachTheSimulatedPlatform) {
    // Commas separate the settings, so the ports are joined with a plus sign: "1+2" becomes the
    // set {1, 2}.
    const CommandLine cl = CommandLine::Parse({"--simulate=f0=120000,q=200,ports=1+2,noise=0"});
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_TRUE(cl.simulate);
    EXPECT_DOUBLE_EQ(cl.sim.f0, 120000.0);
    EXPECT_DOUBLE_EQ(cl.sim.q, 200.0);
    EXPECT_DOUBLE_EQ(cl.sim.noise, 0.0);
    EXPECT_EQ(cl.sim.ports, (std::set<int>{1, 2}));

    // Without settings the defaults must survive. Comparing with a fresh SimOptions keeps the test
    // valid when a default changes.
    const CommandLine plain = CommandLine::Parse({"--simulate"});
    EXPECT_EQ(plain.sim.ports, SimOptions().ports);
    EXPECT_DOUBLE_EQ(plain.sim.f0, SimOptions().f0);
}

TEST(CommandLine, ScpiOptionsAreKeptForTheServer) {
    // --scpi alone takes no value: what follows it is the next option.
    const CommandLine plain = CommandLine::Parse({"--scpi", "--simulate"});
    ASSERT_EQ(plain.action, Action::Run) << plain.error;
    EXPECT_TRUE(plain.scpi);
    EXPECT_TRUE(plain.simulate);
    EXPECT_EQ(plain.scpiListen, "");
    // A value may be attached with an equals sign or follow as the next argument; --scpi-allow is
    // tried both ways, here and below. The address list comes back as one string, commas included.
    const CommandLine full = CommandLine::Parse(
        {"--scpi=[::]:5026", "--scpi-allow", "10.0.0.0/8,::1", "--scpi-read-only"});
    ASSERT_EQ(full.action, Action::Run) << full.error;
    EXPECT_EQ(full.scpiListen, "[::]:5026");
    EXPECT_EQ(full.scpiAllow, "10.0.0.0/8,::1");
    EXPECT_TRUE(full.scpiReadOnly);
    EXPECT_EQ(CommandLine::Parse({"--scpi", "--scpi-allow=192.168.1.0/24"}).scpiAllow,
              "192.168.1.0/24");
    EXPECT_FALSE(CommandLine::Parse({}).scpi);
}

TEST(CommandLine, HelpNamesEveryOption) {
    const std::string usage = CommandLine::Usage();
    for (const char* option : {"--simulate", "-Automation", "-Embedding", "--automation", "--help",
                               "--version", "f0=", "ports=", "trace=", "--scpi[=ADDRESS][:PORT]",
                               "--scpi-allow", "--scpi-read-only"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the result is 0 or npos.
    EXPECT_EQ(CommandLine::VersionText().rfind("korvane ", 0), 0u);
}

} // namespace
