// The board's command set: register words, clamps, sequences, opening and closing.
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"
#include "WireLog.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = WireLog::Kind;

/// A board opened on LPT1 of a simulated platform, with delays that take no time.
class SimulatedBoardLink : public ::testing::Test {
protected:
    // Without noise, repeated readings of an unchanged board agree.
    static SimOptions Quiet() {
        SimOptions options;
        options.noise = 0;
        return options;
    }
    // A fatal assertion here skips the test body, so no test runs on a link that failed to open.
    void SetUp() override { ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1); }
    SimulatedBoard& Sim() { return *platform.Board(1); }

    // The order of these members matters: the board is built last and destroyed first, while the
    // platform and the delay it uses still exist.
    SimulatedPlatform platform{Quiet()};
    ImmediateDelay delay;
    CPllBoard board{platform, platform, delay};
};

// Runs each setter from freshly opened defaults and compares the control word the board decoded
// from the wire, not the driver's cached settings.
TEST_F(SimulatedBoardLink, SettersBuildTheControlWord) {
    struct Case {
        const char* name;
        std::function<int(CPllBoard&)> set;
        int word;
        int returned;
    };
    // The default word 0x108 has bits 3 and 8 set. The lock range adds its number shifted left by
    // 1 (3 gives 0x10E) and the output gain its number shifted left by 4 (2 gives 0x128). Constant
    // frequency clears bit 3, negative polarity sets bit 6, low-pass sets bit 7, automatic tip
    // guard sets bit 9 and negative tip guard polarity clears bit 8. Out-of-range selections,
    // negative ones included, become 3, and any non-zero flag counts as 1.
    const std::vector<Case> cases{
        {"defaults",
         [](CPllBoard& b) {
             b.WriteAllSettings();
             return 0;
         },
         0x108, 0},
        {"lock range 1", [](CPllBoard& b) { return b.SetLockRange(1); }, 0x10A, 1},
        {"lock range 2", [](CPllBoard& b) { return b.SetLockRange(2); }, 0x10C, 2},
        {"lock range 3", [](CPllBoard& b) { return b.SetLockRange(3); }, 0x10E, 3},
        {"lock range 5", [](CPllBoard& b) { return b.SetLockRange(5); }, 0x10E, 3},
        {"lock range -1", [](CPllBoard& b) { return b.SetLockRange(-1); }, 0x10E, 3},
        {"output gain 1", [](CPllBoard& b) { return b.SetOutputGain(1); }, 0x118, 1},
        {"output gain 2", [](CPllBoard& b) { return b.SetOutputGain(2); }, 0x128, 2},
        {"output gain 3", [](CPllBoard& b) { return b.SetOutputGain(3); }, 0x138, 3},
        {"output gain 7", [](CPllBoard& b) { return b.SetOutputGain(7); }, 0x138, 3},
        {"constant frequency",
         [](CPllBoard& b) {
             b.SetPllMode(0);
             return 0;
         },
         0x100, 0},
        {"negative polarity",
         [](CPllBoard& b) {
             b.SetOutputPolarity(0);
             return 0;
         },
         0x148, 0},
        {"low-pass",
         [](CPllBoard& b) {
             b.SetOutputLowPass(1);
             return 0;
         },
         0x188, 0},
        {"tip guard auto",
         [](CPllBoard& b) {
             b.SetTipGuardAuto(1);
             return 0;
         },
         0x308, 0},
        {"tip guard negative",
         [](CPllBoard& b) {
             b.SetTipGuardPolarity(0);
             return 0;
         },
         0x008, 0},
        {"flags non-zero",
         [](CPllBoard& b) {
             b.SetTipGuardAuto(-4);
             return 0;
         },
         0x308, 0},
    };
    for (const Case& c : cases) {
        // Opening again restores the defaults, so a case does not inherit the bits of the one
        // before.
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        EXPECT_EQ(c.set(board), c.returned) << c.name;
        EXPECT_EQ(Sim().ControlWord(), c.word) << c.name;
    }
    // The count is never cleared in this test, so it covers the frames of every opening as well as
    // those of the setters.
    EXPECT_EQ(Sim().MalformedFrames(), 0);
}

// The code for selection n is 2^n - 1, so selection 3 sends 0x7. Selections outside 0 to 4 are
// stored as 4, for -2 just as for 9.
TEST_F(SimulatedBoardLink, InputGainSendsOneMoreLowBitPerStep) {
    struct Case {
        int selection;
        int code;
        int stored;
    };
    for (const Case& c : {Case{0, 0x0, 0}, Case{1, 0x1, 1}, Case{2, 0x3, 2}, Case{3, 0x7, 3},
                          Case{4, 0xF, 4}, Case{9, 0xF, 4}, Case{-2, 0xF, 4}}) {
        EXPECT_EQ(board.SetInputGain(c.selection), c.stored) << c.selection;
        EXPECT_EQ(board.GetInputGain(), c.stored) << c.selection;
        EXPECT_EQ(Sim().InputGainCode(), c.code) << c.selection;
        // The newest frame must be the one for the gain register at address 5.
        EXPECT_EQ(Sim().Frames().back().address, 5);
    }
}

// Checks the returned frequency, the cached one and the word on the wire against each other for
// requests inside and outside the allowed range.
TEST_F(SimulatedBoardLink, FrequencyIsClampedQuantizedAndSentAs29Bits) {
    struct Case {
        const char* name;
        int lockRange;
        double requested;
        double programmed;  ///< expected result, Hz
        std::uint32_t word; ///< expected tuning word before the 29-bit cut (0: not checked)
        double tolerance;
    };
    // One tuning step is the reference divided by 2^32, about 0.0056 Hz.
    const double step = 24000000.0 / 4294967296.0;
    // 100 kHz is 17895697.07 steps and is rounded to 17895697, hence the result just below 100
    // kHz. The floor is 9260 Hz plus half the lock range: 183.1 Hz at range 0 and eight times that
    // at range 3, which is why 9300 Hz is raised too. Exactly 3 MHz would need word 2^29, one more
    // than 29 bits hold, so 536870911 is programmed.
    const std::vector<Case> cases{
        {"100 kHz", 0, 100000.0, 99999.99962747097, 17895697, 0},
        {"below the floor", 0, 5000.0, 9260.0 + 183.10546875, 0, step / 2},
        {"below the floor, widest lock range", 3, 5000.0, 9260.0 + 1464.84375, 0, step / 2},
        {"just above 9260 Hz", 0, 9300.0, 9260.0 + 183.10546875, 0, step / 2},
        // The 29-bit register holds words up to 3 MHz at this reference: the ceiling of
        // 3000740 Hz programs the highest word it holds, and reports that.
        {"above the ceiling", 0, 4000000.0, 536870911 * step, 0, 0},
        {"at the ceiling", 0, 3000740.0, 536870911 * step, 0, 0},
        {"at the register's top", 0, 3000000.0, 536870911 * step, 536870911, 0},
    };
    for (const Case& c : cases) {
        // Set before the frequency because the floor depends on the lock range.
        board.SetLockRange(c.lockRange);
        const double programmed = board.SetFrequency(c.requested);
        // A tolerance of 0 marks results known exactly. The floor cases may be off by half a step,
        // since the floor itself need not lie on the tuning grid.
        if (c.tolerance == 0) {
            EXPECT_DOUBLE_EQ(programmed, c.programmed) << c.name;
        } else {
            EXPECT_NEAR(programmed, c.programmed, c.tolerance) << c.name;
        }
        EXPECT_EQ(board.GetFrequency(), programmed) << c.name;
        // Converting the result to a word and back must return the same value, which shows that
        // the reported frequency is one the board can produce.
        const std::int32_t word = board.FrequencyToWord(programmed);
        EXPECT_EQ(board.WordToFrequency(word), programmed) << c.name << ": on the tuning grid";
        if (c.word != 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(word), c.word) << c.name;
        }
        // The mask keeps the low 29 bits, the part the register takes.
        EXPECT_EQ(Sim().TuningWord(), static_cast<std::uint32_t>(word) & 0x1FFFFFFF) << c.name;
        const DecodedFrame frame = Sim().Frames().back();
        EXPECT_EQ(frame.address, 2) << c.name;
        EXPECT_TRUE(frame.wellFormed) << c.name;
    }
}

// A line stuck at either level must fail the test, so a single level read back correctly is not
// enough. An unplugged board looks like a line stuck at 1, because the line then floats high.
TEST_F(SimulatedBoardLink, CommunicationTestNeedsAWorkingLoopBack) {
    struct Case {
        const char* name;
        LineFault fault;
        bool plugged;
        int result;
    };
    for (const Case& c : {Case{"healthy", LineFault::None, true, 1},
                          Case{"stuck at 0", LineFault::StuckLow, true, 0},
                          Case{"stuck at 1", LineFault::StuckHigh, true, 0},
                          Case{"unplugged", LineFault::None, false, 0}}) {
        Sim().SetReadBackFault(c.fault);
        Sim().SetPlugged(c.plugged);
        EXPECT_EQ(board.CommunicationTest(), c.result) << c.name;
        // Each case ends with a healthy, plugged board so that the next one sees its own fault
        // only. Plugging back in also clears the registers.
        Sim().SetReadBackFault(LineFault::None);
        Sim().SetPlugged(true);
    }
    EXPECT_EQ(board.CommunicationTest(), 1);
    EXPECT_EQ(Sim().LoopbackBit(), 1) << "a passed test leaves the loop-back register at 1";
}

// Stuck at 0, the lock bit and all 16 word bits read 0, and both active-low amplitude lines report
// a fault, of which too high wins. Stuck at 1, the board seems locked, the word is sixteen ones,
// which is -1 in two's complement, and the amplitude seems fine.
TEST_F(SimulatedBoardLink, StuckReadBackLineGivesTheDocumentedReadings) {
    struct Case {
        LineFault fault;
        int lock;
        std::int16_t word;
        int amplitude;
    };
    for (const Case& c :
         {Case{LineFault::StuckLow, 0, 0, +1}, Case{LineFault::StuckHigh, 1, -1, 0}}) {
        Sim().SetReadBackFault(c.fault);
        EXPECT_EQ(board.ReadLockBit(), c.lock);
        EXPECT_EQ(board.ReadWord(), c.word);
        EXPECT_EQ(board.AmplitudeCheck(), c.amplitude);
    }
}

// One reading takes 18 frames: one to select the word as source, one long strobe to capture it and
// 16 strobes to shift it out.
TEST_F(SimulatedBoardLink, ReadWordCapturesThenShiftsOutSixteenBits) {
    // Drops the frames sent while opening, so the indices below start at the reading.
    Sim().ClearFrames();
    board.ReadWord();
    const std::vector<DecodedFrame> frames = Sim().Frames();
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(frames.size(), 18u);
    EXPECT_EQ(frames[0].address, 0);
    EXPECT_EQ(frames[0].data, 1u);
    EXPECT_EQ(frames[1].address, 6);
    EXPECT_TRUE(frames[1].longStrobe);
    for (std::size_t i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].address, 7) << i;
    EXPECT_EQ(Sim().MalformedFrames(), 0);
    // Clearing the frames does not reset this count, so 1 also shows that opening the board
    // captured nothing.
    EXPECT_EQ(Sim().CaptureCount(), 1);
}

// Feeds scripted line levels to the driver. The first level becomes the sign bit: a one, fourteen
// zeros and a one form 0x8001, which is -32767.
TEST(BoardReads, ReadWordAssemblesTheLineMostSignificantBitFirst) {
    struct Case {
        std::vector<int> levels;
        std::int16_t word;
    };
    const std::vector<Case> cases{
        {std::vector<int>(16, 1), -1},
        {std::vector<int>(16, 0), 0},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -32767},
        {{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 32767},
        {{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0}, 0x1234},
    };
    for (const Case& c : cases) {
        WireLog wire;
        // The same log object plays the port, the port access and the delay, so its events form
        // one sequence across all three.
        CPllBoard board(wire, wire, wire);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        // Removes the events of the opening, so the counts below belong to the reading alone.
        wire.Clear();
        wire.ScriptLevels(c.levels);
        EXPECT_EQ(board.ReadWord(), c.word);
        EXPECT_EQ(wire.Count(Kind::Read), 16);
        // Each of the 16 reads has its own read delay.
        EXPECT_EQ(wire.Count(Kind::WaitRead), 16);
    }
}

// The scripted levels are used up in order, so the first answers the amplitude-low query and the
// second the amplitude-high query. When both report a fault, the result is +1.
TEST(BoardReads, AmplitudeCheckReadsLowThenHighAndTooHighWins) {
    struct Case {
        int lowLine;  ///< level of the amplitude-low line (0 = too low)
        int highLine; ///< level of the amplitude-high line (0 = too high)
        int result;
    };
    for (const Case& c : {Case{1, 1, 0}, Case{1, 0, +1}, Case{0, 1, -1}, Case{0, 0, +1}}) {
        WireLog wire;
        CPllBoard board(wire, wire, wire);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        wire.ScriptLevels({c.lowLine, c.highLine});
        EXPECT_EQ(board.AmplitudeCheck(), c.result) << c.lowLine << c.highLine;
    }
}

// The number is rejected before anything is claimed or written, and the base address stays 0.
TEST(BoardOpen, RefusesPortNumbersOutsideOneToThree) {
    for (int port : {0, 4, -1}) {
        WireLog wire;
        CPllBoard board(wire, wire, wire);
        EXPECT_EQ(board.Open(port, 24000000.0, 4.5), 0) << port;
        EXPECT_EQ(wire.Count(Kind::Grant), 0) << port;
        EXPECT_EQ(wire.Count(Kind::Write), 0) << port;
        EXPECT_EQ(board.GetBaseAddress(), 0) << port;
        EXPECT_EQ(board.GetPortError(), "LPT" + std::to_string(port) + " is not available!");
    }
}

// Here the number is valid but the lookup yields base address 0, which must fail just like a
// number out of range.
TEST(BoardOpen, AMissingPortIsNotReportedAsOpened) {
    WireLog wire;
    wire.bases[2] = 0;
    CPllBoard board(wire, wire, wire);
    EXPECT_EQ(board.Open(2, 24000000.0, 4.5), 0);
    EXPECT_EQ(wire.Count(Kind::Grant), 0);
    EXPECT_EQ(wire.Count(Kind::Write), 0);
    EXPECT_EQ(board.GetPortError(), "LPT2 is not available!");
    // Uses the same object to show that a failed opening leaves nothing behind: the next one
    // succeeds and clears the error text.
    EXPECT_EQ(board.Open(1, 24000000.0, 4.5), 1) << "the other ports still open";
    EXPECT_EQ(board.GetPortError(), "");
    EXPECT_EQ(board.GetBaseAddress(), 888);
}

// The platform's own message is passed on unchanged; if it is empty, a general text with the port
// name takes its place.
TEST(BoardOpen, ARefusedGrantFailsWithThePlatformsMessage) {
    struct Case {
        std::string platformError;
        std::string portError;
    };
    for (const Case& c : {Case{"/dev/parport0 (LPT1) is in use by another program",
                               "/dev/parport0 (LPT1) is in use by another program"},
                          Case{"", "Access to LPT1 was refused"}}) {
        WireLog wire;
        wire.grantSucceeds = false;
        wire.grantError = c.platformError;
        CPllBoard board(wire, wire, wire);
        EXPECT_EQ(board.Open(1, 24000000.0, 4.5), 0);
        EXPECT_EQ(board.GetPortError(), c.portError);
        EXPECT_EQ(board.GetBaseAddress(), 0);
        EXPECT_EQ(wire.Count(Kind::Write), 0);
        // Reading without an open port gives 0.
        EXPECT_EQ(board.ReadBit(), 0);
        board.Close();
        EXPECT_EQ(wire.Count(Kind::Release), 0) << "nothing was granted, nothing to give back";
    }
}

// Opens the same port twice to tell what happens once from what happens on each opening: the
// delays are allocated once, the port is granted twice.
TEST(BoardOpen, AllocatesTheDelaysOnceAndGrantsTheTwoRegisters) {
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    ASSERT_EQ(board.Open(3, 24000000.0, 4.5), 1);
    ASSERT_EQ(board.Open(3, 24000000.0, 4.5), 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> allocs, grants;
    for (const auto& e : wire.events) {
        if (e.kind == Kind::Alloc)
            allocs.emplace_back(e.a, e.b);
        if (e.kind == Kind::Grant)
            grants.emplace_back(e.a, e.b);
    }
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(allocs, (decltype(allocs){{100, 1}, {200, 1}}));
    EXPECT_EQ(grants, (decltype(grants){{956, 957}, {956, 957}}));
    // Without that release the simulated platform, where grants are exclusive, would refuse the
    // second opening.
    EXPECT_EQ(wire.Count(Kind::Release), 1) << "the second Open gives the first grant back first";
}

// The order is part of the check: first the port range 632 to 633, then the delays in the reverse
// of the order in which they were allocated.
TEST(BoardOpen, CloseReleasesThePortThenFreesReadAndWriteDelay) {
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    ASSERT_EQ(board.Open(2, 24000000.0, 4.5), 1);
    wire.Clear();
    board.Close();
    ASSERT_EQ(wire.events.size(), 3u);
    EXPECT_EQ(wire.events[0].kind, Kind::Release);
    EXPECT_EQ(wire.events[0].a, 632u);
    EXPECT_EQ(wire.events[0].b, 633u);
    EXPECT_EQ(wire.events[1].kind, Kind::Free);
    EXPECT_EQ(wire.events[1].a, 200u);
    EXPECT_EQ(wire.events[2].kind, Kind::Free);
    EXPECT_EQ(wire.events[2].a, 100u);
    board.Close();
    EXPECT_EQ(wire.events.size(), 3u) << "a second Close has nothing left to give back";
}

// The inner block ends the board's life while the log still exists, so the events of the
// destructor can be counted.
TEST(BoardOpen, DestroyingAnOpenBoardGivesEverythingBack) {
    WireLog wire;
    {
        CPllBoard board(wire, wire, wire);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    }
    EXPECT_EQ(wire.Count(Kind::Release), 1);
    EXPECT_EQ(wire.Count(Kind::Free), 2);
}

// Moves every setting away from its default before the second opening, so a setting that was not
// reset would show up.
TEST(BoardOpen, OpenResetsTheCacheAndTakesReferenceAndCalibration) {
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    EXPECT_EQ(board.GetRefFrq(), 24000000.0);
    EXPECT_EQ(board.GetPhaseCalibration(), 4.5);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    board.SetLockRange(2);
    board.SetPllMode(0);
    board.SetOutputGain(3);
    board.SetOutputPolarity(0);
    board.SetOutputLowPass(1);
    board.SetTipGuardAuto(1);
    board.SetTipGuardPolarity(0);
    board.SetInputGain(4);
    board.SetFrequency(250000.0);
    // Uses a reference and a calibration that differ from the first opening, which proves that the
    // new arguments are taken.
    ASSERT_EQ(board.Open(1, 20000000.0, 3.0), 1);
    EXPECT_EQ(board.GetRefFrq(), 20000000.0);
    EXPECT_EQ(board.GetPhaseCalibration(), 3.0);
    EXPECT_EQ(board.GetLockRange(), 0);
    EXPECT_EQ(board.GetPllMode(), 1);
    EXPECT_EQ(board.GetOutputGain(), 0);
    EXPECT_EQ(board.GetOutputPolarity(), 1);
    EXPECT_EQ(board.GetOutputLowPass(), 0);
    EXPECT_EQ(board.GetTipGuardAuto(), 0);
    EXPECT_EQ(board.GetTipGuardPolarity(), 1);
    EXPECT_EQ(board.GetInputGain(), 0);
    // The exact value is the cached default; programming it would have replaced it with the
    // nearest frequency on the tuning grid.
    EXPECT_EQ(board.GetFrequency(), 100000.0) << "the board did not answer: nothing re-sent";
}

// Follows an opening on the wire. The loop-back register 10 and the source register 0 are written
// twice for the communication test; then come control (1), register 3, input gain (5) and
// frequency (2).
TEST(BoardOpen, AnAnsweringBoardIsTestedThenFullyProgrammed) {
    SimOptions options;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    SimulatedBoard& sim = *platform.Board(1);
    std::vector<int> addresses;
    for (const DecodedFrame& f : sim.Frames())
        addresses.push_back(f.address);
    EXPECT_EQ(addresses, (std::vector<int>{10, 0, 10, 0, 1, 3, 5, 2}));
    EXPECT_EQ(sim.MalformedFrames(), 0);
    EXPECT_EQ(sim.ControlWord(), 0x108);
    EXPECT_EQ(sim.InputGainCode(), 0);
    // The default of 100 kHz as a tuning word, so the reported frequency is the rounded 99999.9996
    // Hz and not the request.
    EXPECT_EQ(sim.TuningWord(), 17895697u);
    EXPECT_DOUBLE_EQ(board.GetFrequency(), 99999.99962747097);
    EXPECT_EQ(delay.AllocCount(), 2);
}

// The unplugged board ignores every byte and its line floats high, so the communication test
// inside Open fails, yet the port counts as opened without an error.
TEST(BoardOpen, ASilentBoardStillOpensButIsNotProgrammed) {
    SimulatedPlatform platform;
    platform.Board(1)->SetPlugged(false);
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    EXPECT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    EXPECT_EQ(board.GetPortError(), "");
    platform.Board(1)->SetPlugged(true);
    // Plugging in starts from cleared registers and sends nothing by itself, so the tuning word is
    // still 0.
    EXPECT_EQ(platform.Board(1)->TuningWord(), 0u);
    // The open link works as soon as the board is there, without opening the port again.
    EXPECT_EQ(board.CommunicationTest(), 1);
}

} // namespace
