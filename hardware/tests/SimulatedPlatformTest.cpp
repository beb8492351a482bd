// The simulated PC: port look-up, exclusive grants, the byte trace.
#include "SimulatedPlatform.h"
#include "CPllBoard.h"
#include "ImmediateDelay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

SimOptions WithPorts(std::set<int> ports) {
    SimOptions options;
    options.ports = std::move(ports);
    return options;
}

TEST(SimulatedPlatformPorts, OnlyPortsWithABoardHaveAnAddress) {
    struct Case {
        std::set<int> ports;
        // Indexed by the LPT number itself, so entries 0 and 4 are the numbers just outside the
        // range. 0 means that there is no such port.
        std::array<std::uint32_t, 5> bases; ///< look-up of LPT0..LPT4
    };
    for (const Case& c : {Case{{1}, {0, 888, 0, 0, 0}}, Case{{1, 2, 3}, {0, 888, 632, 956, 0}},
                          Case{{2}, {0, 0, 632, 0, 0}}, Case{{}, {0, 0, 0, 0, 0}}}) {
        SimulatedPlatform platform(WithPorts(c.ports));
        for (int lpt = 0; lpt <= 4; ++lpt) {
            EXPECT_EQ(platform.LookupBaseAddress(lpt), c.bases[lpt]) << lpt;
            EXPECT_EQ(platform.Board(lpt) != nullptr, c.bases[lpt] != 0) << lpt;
        }
    }
}

TEST(SimulatedPlatformPorts, BoardsOnTwoPortsAreIndependent) {
    SimulatedPlatform platform(WithPorts({1, 2}));
    ImmediateDelay delay;
    // Both links share one platform and one delay; the base address that each gets from Open is
    // what keeps their bytes apart.
    CPllBoard one(platform, platform, delay), two(platform, platform, delay);
    ASSERT_EQ(one.Open(1, 24000000.0, 4.5), 1);
    ASSERT_EQ(two.Open(2, 24000000.0, 4.5), 1);
    one.SetLockRange(2);
    two.SetLockRange(1);
    EXPECT_EQ(platform.Board(1)->LockRangeSelection(), 2);
    EXPECT_EQ(platform.Board(2)->LockRangeSelection(), 1);
}

TEST(SimulatedPlatformAccess, GrantsAreExclusiveAndRefusedWhileBusy) {
    SimulatedPlatform platform(WithPorts({1, 2}));
    EXPECT_TRUE(platform.Grant(888, 889));
    EXPECT_EQ(platform.LastError(), "");
    // A second grant is refused even to the same caller until the first is released, so a missing
    // Release shows up as a port in use.
    EXPECT_FALSE(platform.Grant(888, 889));
    EXPECT_EQ(platform.LastError(), "LPT1 is in use by another program");
    platform.Release(888, 889);
    EXPECT_FALSE(platform.IsGranted(1));
    EXPECT_TRUE(platform.Grant(888, 889));

    // Busy stands for another program holding the port. It gives the same message as a grant
    // already taken, so a caller need not tell the two apart.
    platform.SetBusy(2, true);
    EXPECT_FALSE(platform.Grant(632, 633));
    EXPECT_EQ(platform.LastError(), "LPT2 is in use by another program");
    platform.SetBusy(2, false);
    EXPECT_TRUE(platform.Grant(632, 633));

    // LPT3 is not in the port set, so its address is unknown to the platform and the message names
    // the address instead of an LPT number.
    EXPECT_FALSE(platform.Grant(956, 957)) << "no board on LPT3";
    EXPECT_NE(platform.LastError().find("956"), std::string::npos);
    EXPECT_FALSE(platform.Grant(0, 1));
}

TEST(SimulatedPlatformAccess, ABusyPortFailsOpenWithTheMessage) {
    SimulatedPlatform platform;
    platform.SetBusy(1, true);
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    EXPECT_EQ(board.Open(1, 24000000.0, 4.5), 0);
    EXPECT_EQ(board.GetPortError(), "LPT1 is in use by another program");
    // Open must give up at the refused grant, before its first byte; anything sent later would be
    // counted here.
    EXPECT_EQ(platform.UngrantedAccesses(), 0) << "the board link did not touch the port";
}

TEST(SimulatedPlatformAccess, BytesWithoutAGrantDoNotReachTheBoard) {
    SimulatedPlatform platform;
    platform.WriteByte(888, 0x02);
    // Without a grant the read gives 0xFF, whatever the board would answer. The refused write and
    // this read make the count of 2.
    EXPECT_EQ(platform.ReadByte(889), 0xFF);
    EXPECT_EQ(platform.Board(1)->DataWrites(), 0);
    EXPECT_EQ(platform.UngrantedAccesses(), 2);
    ASSERT_TRUE(platform.Grant(888, 889));
    platform.WriteByte(888, 0x00);
    EXPECT_EQ(platform.Board(1)->DataWrites(), 1);
    // The grant covers 888 and 889, so 890 is outside it although the port is open; this is the
    // third refused access.
    platform.WriteByte(890, 0x00);
    EXPECT_EQ(platform.UngrantedAccesses(), 3) << "the control register is not ours";
}

TEST(SimulatedPlatformTrace, RecordsEveryByteWithItsAddressInOrder) {
    SimOptions options;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    // Switched on after Open, so that the bytes of opening stay out of the count below.
    platform.SetMemoryTrace(true);
    board.ReadLockBit();
    const std::vector<TraceEntry> trace = platform.Trace();
    // Shifting 4 bits writes 3 bytes per bit and a closing 0x00, so 13 for the source and 13 for
    // the address. With 3 strobe bytes and one status read that makes 30.
    ASSERT_EQ(trace.size(), 13u + 13u + 3u + 1u);
    // Stops one short of the end, because the last entry is the status read.
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        EXPECT_TRUE(trace[i].write) << i;
        EXPECT_EQ(trace[i].address, 888) << i;
    }
    EXPECT_FALSE(trace.back().write);
    EXPECT_EQ(trace.back().address, 889);
    EXPECT_EQ(trace[2].value, 0x02) << "first source bit (0) with the clock";
    platform.ClearTrace();
    platform.SetMemoryTrace(false);
    board.ReadLockBit();
    EXPECT_TRUE(platform.Trace().empty());
}

TEST(SimulatedPlatformTrace, WritesATraceFile) {
    // The process number in the name keeps test runs at the same time from writing to one file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("korvane-trace-" + std::to_string(::getpid()) + ".txt");
    {
        // The platform lives in this block alone, so it is gone, and its trace file finished,
        // before the file is read back.
        SimOptions options;
        options.trace = path.string();
        SimulatedPlatform platform(options);
        EXPECT_EQ(platform.TraceFileError(), "");
        ImmediateDelay delay;
        CPllBoard board(platform, platform, delay);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        board.Close();
        platform.WriteByte(632, 0x07); // no port there, still traced
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(path);
    // An assertion rather than an expectation: front and back below must not be called on an empty
    // vector.
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "W 888 0x00");
    EXPECT_EQ(lines.back(), "W 632 0x07");
    int reads = 0;
    // rfind with position 0 matches at the start of the line or not at all, so this counts the
    // reads of the status port whatever their value.
    for (const std::string& line : lines)
        reads += line.rfind("R 889 0x", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reads, 2) << "the two loop-back reads of the communication test";
}

TEST(SimulatedPlatformTrace, UnwritableTraceFileIsReported) {
    SimOptions options;
    options.trace = "/nonexistent-folder/trace.txt";
    SimulatedPlatform platform(options);
    // The constructor still succeeds with a path it cannot write; the failure is known just
    // through this text, which must name the path.
    EXPECT_NE(platform.TraceFileError().find("/nonexistent-folder/trace.txt"), std::string::npos);
}

} // namespace
