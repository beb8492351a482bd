// Bit-level primitives and frames of the board link, byte by byte on a fake port.
#include "CPllBoard.h"
#include "WireLog.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = WireLog::Kind;

/// Bytes of a ShiftOut of the given bits, written out literally (no arithmetic).
Bytes BitsOnWire(std::initializer_list<int> bits) {
    Bytes out;
    for (int bit : bits)
        out.insert(out.end(),
                   {0x00, static_cast<std::uint8_t>(bit), static_cast<std::uint8_t>(bit | 0x02)});
    out.push_back(0x00);
    return out;
}

// One WireLog serves as all three collaborators of the board, so writes, reads and waits land in a
// single ordered event list.
class OpenBoard : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a board
        // that did not open.
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        // Drops whatever Open logged; the exact comparisons in the tests then start at the first
        // byte of their own command.
        wire.Clear();
    }
    // Must stay declared before board: members are built in this order and destroyed in reverse,
    // so the log outlives the board that reports to it.
    WireLog wire;
    CPllBoard board{wire, wire, wire};
};

TEST_F(OpenBoard, ShiftOutElevenInFourBitsWritesTheDocumentedBytes) {
    board.ShiftOut(11, 4);
    // 11 is 1011 in four bits, most significant first: 00 01 03, 00 00 02, 00 01 03, 00 01 03,
    // then the closing 00, 13 bytes in all.
    const Bytes expected{0x00, 0x01, 0x03, 0x00, 0x00, 0x02, 0x00,
                         0x01, 0x03, 0x00, 0x01, 0x03, 0x00};
    EXPECT_EQ(wire.Writes(), expected);
    EXPECT_TRUE(wire.EachWriteFollowedByWait());
    // Events other than writes are replaced by 888 and pass, so only write addresses are compared.
    for (const auto& e : wire.events)
        EXPECT_EQ(e.kind == Kind::Write ? e.a : 888u, 888u)
            << "every byte goes to the data register";
}

TEST_F(OpenBoard, ShiftOutOfNoBitsWritesOneLowByte) {
    // With a width of zero the set bits of 0xFFFF must not reach the wire; 3 * 0 + 1 leaves just
    // the closing byte.
    board.ShiftOut(0xFFFF, 0);
    EXPECT_EQ(wire.Writes(), Bytes{0x00});
    EXPECT_EQ(wire.Count(Kind::WaitWrite), 1);
}

TEST_F(OpenBoard, StrobeIsOnePulseWithAWaitAfterEachWrite) {
    board.Strobe();
    // The extra parentheses keep the commas of the braced list from splitting the macro arguments.
    EXPECT_EQ(wire.Writes(), (Bytes{0x00, 0x04, 0x00}));
    EXPECT_TRUE(wire.EachWriteFollowedByWait());
}

// The strobe's length comes from the number of writes, not from waits: 2000 writes of 0x04 between
// two low bytes make 2002 writes, with a wait only after the first and the last.
TEST_F(OpenBoard, LongStrobeHoldsTheStrobeForCountWritesWithTwoWaits) {
    board.LongStrobe(2000);
    Bytes expected{0x00};
    expected.insert(expected.end(), 2000, 0x04);
    expected.push_back(0x00);
    EXPECT_EQ(wire.Writes(), expected);
    EXPECT_EQ(wire.Count(Kind::WaitWrite), 2);
    // Guards the indexing below, since events[1] and back() on a short list would be undefined.
    ASSERT_GE(wire.events.size(), 4u);
    EXPECT_EQ(wire.events[1].kind, Kind::WaitWrite) << "wait after the leading low byte";
    EXPECT_EQ(wire.events.back().kind, Kind::WaitWrite) << "wait after the trailing low byte";
}

TEST_F(OpenBoard, WriteCountsFollowTheBitCount) {
    struct Case {
        int n;
        int shiftOutWrites;
        int frameWrites;
    };
    // ShiftOut makes 3n + 1 writes. WriteRegister adds 29: 13 for the four address bits, 3 for the
    // strobe and 13 for the idle address. For n = 10 that is 31 and 31 + 29 = 60.
    for (const Case& c : {Case{1, 4, 33}, Case{4, 13, 42}, Case{10, 31, 60}, Case{29, 88, 117},
                          Case{31, 94, 123}}) {
        wire.Clear();
        board.ShiftOut(0x5555555, c.n);
        EXPECT_EQ(wire.Count(Kind::Write), c.shiftOutWrites) << "ShiftOut n=" << c.n;
        EXPECT_EQ(wire.Count(Kind::WaitWrite), c.shiftOutWrites) << "ShiftOut n=" << c.n;
        wire.Clear();
        board.WriteRegister(0x5555555, c.n, 2);
        EXPECT_EQ(wire.Count(Kind::Write), c.frameWrites) << "WriteRegister n=" << c.n;
        EXPECT_TRUE(wire.EachWriteFollowedByWait()) << "WriteRegister n=" << c.n;
    }
}

TEST_F(OpenBoard, ControlWord0x048GoesOutAsDataAddressStrobeIdle) {
    // Clears the tip guard bit 0x100, which is set by default and would otherwise appear in the
    // control word below.
    board.SetTipGuardPolarity(0);
    wire.Clear();
    board.SetOutputPolarity(0); // PLL mode 1, everything else 0
    // 0x048 is 0x040 for negative polarity plus 0x008 for the PLL mode, sent as ten bits to
    // address 1, strobed, then followed by idle address 15.
    const Bytes expected = BitsOnWire({0, 0, 0, 1, 0, 0, 1, 0, 0, 0}) + BitsOnWire({0, 0, 0, 1}) +
                           Bytes{0x00, 0x04, 0x00} + BitsOnWire({1, 1, 1, 1});
    EXPECT_EQ(wire.Writes(), expected);
    EXPECT_TRUE(wire.EachWriteFollowedByWait());
}

TEST_F(OpenBoard, RegisterWithoutDataSendsOnlyAddressStrobeAndIdle) {
    // Zero data bits skip the data phase entirely, without even the single low byte that ShiftOut
    // sends for a width of 0. The frame is therefore 29 bytes, not 30.
    board.WriteRegister(0xFF, 0, 3);
    const Bytes expected =
        BitsOnWire({0, 0, 1, 1}) + Bytes{0x00, 0x04, 0x00} + BitsOnWire({1, 1, 1, 1});
    EXPECT_EQ(wire.Writes(), expected);
}

TEST_F(OpenBoard, SelectSourceWritesRegisterZeroWithoutIdleAddress) {
    board.SelectSource(3);
    const Bytes expected =
        BitsOnWire({0, 0, 1, 1}) + BitsOnWire({0, 0, 0, 0}) + Bytes{0x00, 0x04, 0x00};
    EXPECT_EQ(wire.Writes(), expected);
}

TEST_F(OpenBoard, ReadBitWaitsThenReadsBitFourOfTheStatusRegister) {
    struct Case {
        std::uint8_t status;
        int bit;
    };
    // 0xEF sets every bit except bit four and 0x08 only its neighbour, so a wrong mask or shift
    // would show up here.
    for (const Case& c :
         {Case{0x10, 1}, Case{0xEF, 0}, Case{0xFF, 1}, Case{0x00, 0}, Case{0x08, 0}}) {
        wire.Clear();
        wire.status = c.status;
        EXPECT_EQ(board.ReadBit(), c.bit) << "status " << int(c.status);
        ASSERT_EQ(wire.events.size(), 2u);
        EXPECT_EQ(wire.events[0].kind, Kind::WaitRead);
        EXPECT_EQ(wire.events[1].kind, Kind::Read);
        EXPECT_EQ(wire.events[1].a, 889u);
    }
}

/// Every primitive, for the checks of a board without a port.
const std::vector<std::pair<const char*, std::function<void(CPllBoard&)>>> kPrimitives{
    {"ShiftOut", [](CPllBoard& b) { b.ShiftOut(11, 4); }},
    {"ShiftOut0", [](CPllBoard& b) { b.ShiftOut(0, 0); }},
    {"Strobe", [](CPllBoard& b) { b.Strobe(); }},
    {"LongStrobe", [](CPllBoard& b) { b.LongStrobe(2000); }},
    {"ReadBit", [](CPllBoard& b) { EXPECT_EQ(b.ReadBit(), 0); }},
    {"WriteRegister", [](CPllBoard& b) { b.WriteRegister(0x48, 10, 1); }},
    {"SelectSource", [](CPllBoard& b) { b.SelectSource(1); }},
    {"ReadWord", [](CPllBoard& b) { EXPECT_EQ(b.ReadWord(), 0); }},
    {"SetFrequency", [](CPllBoard& b) { b.SetFrequency(123456.0); }},
    {"CommunicationTest", [](CPllBoard& b) { EXPECT_EQ(b.CommunicationTest(), 0); }},
};

TEST(BoardWithoutPort, EveryPrimitiveDoesNothingBeforeOpen) {
    WireLog wire;
    // With all status bits high, a real read would give 1 from ReadBit and -1 from ReadWord, so
    // the zeros expected in kPrimitives prove that the port was not consulted.
    wire.status = 0xFF;
    CPllBoard board(wire, wire, wire);
    for (const auto& [name, run] : kPrimitives) {
        run(board);
        // The log is not cleared between primitives, so after one leak every later name fails too;
        // the first name reported is the culprit.
        EXPECT_TRUE(wire.events.empty()) << name;
    }
}

TEST(BoardWithoutPort, EveryPrimitiveDoesNothingAfterClose) {
    WireLog wire;
    wire.status = 0xFF;
    CPllBoard board(wire, wire, wire);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    board.Close();
    // Removes the traffic of Open and Close, leaving only what the primitives send afterwards.
    wire.Clear();
    for (const auto& [name, run] : kPrimitives) {
        run(board);
        EXPECT_TRUE(wire.events.empty()) << name;
    }
    EXPECT_EQ(board.GetBaseAddress(), 0);
}

TEST(BoardWithoutPort, EveryPrimitiveDoesNothingWhenThePortIsMissing) {
    WireLog wire;
    wire.status = 0xFF;
    // A base address of 0 means that port 2 does not exist, so Open returns 0 and the board must
    // stay as silent as one never opened.
    wire.bases[2] = 0;
    CPllBoard board(wire, wire, wire);
    EXPECT_EQ(board.Open(2, 24000000.0, 4.5), 0);
    wire.Clear();
    for (const auto& [name, run] : kPrimitives) {
        run(board);
        EXPECT_TRUE(wire.events.empty()) << name;
    }
}

} // namespace
