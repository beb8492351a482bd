// The simulated board decoding the wire: registers, frame checks, faults, two drivers.
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The platform serves as both port I/O and port access. The board is declared last because it is
// built from the platform and the delay, and so it is also destroyed before them.
class BoardOnSimulatedPort : public ::testing::Test {
public: // the cases of the table tests drive the fixture directly
    void SetUp() override {
        // Opening runs a communication test, which sends frames of its own. They are cleared so
        // that each test counts from zero.
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        Sim().ClearFrames();
    }
    SimulatedBoard& Sim() { return *platform.Board(1); }
    // Puts bytes on the data port past the board class, for line patterns its methods do not
    // produce. The bytes reach the simulated board because SetUp opened the port and so holds the
    // grant.
    void Raw(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            platform.WriteByte(888, b);
    }

    SimulatedPlatform platform;
    ImmediateDelay delay;
    CPllBoard board{platform, platform, delay};
};

TEST_F(BoardOnSimulatedPort, DecodesEveryRegisterFromTheByteStream) {
    struct Case {
        const char* name;
        std::function<void(CPllBoard&)> run;
        std::vector<int> addresses; ///< frames the operation must produce
        int address;                ///< register to look at afterwards (-1: none)
        std::uint32_t value;
    };
    // The rows share one board, so settings carry over from row to row. The frequency word is
    // 150000 * 2^32 / 24000000 = 26843545.6, rounded to 26843546. Gain selection 3 is sent as code
    // 0x7. A measurement is 18 frames: one source select, one capture at 6 and sixteen frames at
    // 7, one for each bit of the word.
    const std::vector<Case> cases{
        {"control word", [](CPllBoard& b) { b.SetOutputPolarity(0); }, {1}, 1, 0x148},
        {"frequency word", [](CPllBoard& b) { b.SetFrequency(150000.0); }, {2}, 2, 26843546},
        {"input gain", [](CPllBoard& b) { b.SetInputGain(3); }, {5}, 5, 0x7},
        {"read source", [](CPllBoard& b) { b.ReadLockBit(); }, {0}, 0, 0},
        {"loop-back test", [](CPllBoard& b) { b.CommunicationTest(); }, {10, 0, 10, 0}, 10, 1},
        {"amplitude lines", [](CPllBoard& b) { b.AmplitudeCheck(); }, {0, 0}, 0, 5},
        {"all settings", [](CPllBoard& b) { b.WriteAllSettings(); }, {1, 3, 5, 2}, 3, 0},
        {"measurement",
         [](CPllBoard& b) { b.ReadWord(); },
         {0, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
         0,
         1},
    };
    for (const Case& c : cases) {
        Sim().ClearFrames();
        c.run(board);
        std::vector<int> addresses;
        for (const DecodedFrame& f : Sim().Frames()) {
            addresses.push_back(f.address);
            EXPECT_TRUE(f.wellFormed)
                << c.name << " frame at " << f.address << ", " << f.bits << " bits";
        }
        EXPECT_EQ(addresses, c.addresses) << c.name;
        if (c.address >= 0) {
            EXPECT_EQ(Sim().Register(c.address), c.value) << c.name;
        }
    }
    // These hold after the whole table because the later rows send the stored settings again
    // without changing them.
    EXPECT_EQ(Sim().ControlWord(), 0x148);
    // Both sides are the frequency of the rounded tuning word, about 150000.002 Hz, not the 150000
    // that was asked for.
    EXPECT_DOUBLE_EQ(Sim().ProgrammedFrequency(), board.GetFrequency());
    EXPECT_EQ(Sim().InputGainSelection(), 3);
}

TEST_F(BoardOnSimulatedPort, FrameDataAndBitCounts) {
    board.SetOutputPolarity(0); // after a frame that ended on the idle address
    board.ReadLockBit();
    board.SetLockRange(2); // after a source select: no idle address before it
    const std::vector<DecodedFrame> f = Sim().Frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].data, 0x148u);
    // The four idle address bits that close one register write are counted into the next frame: 4
    // idle, 10 data and 4 address bits make 18.
    EXPECT_EQ(f[0].bits, 4 + 10 + 4);
    EXPECT_EQ(f[1].data, 0u);
    EXPECT_EQ(f[1].bits, 4 + 4 + 4);
    EXPECT_EQ(f[2].data, 0x14Cu);
    // A source select does not end with the idle address, so this frame has its 10 data and 4
    // address bits alone. Its data differs from the first frame by 0x04, which lock range 2 adds.
    EXPECT_EQ(f[2].bits, 10 + 4);
    EXPECT_EQ(Sim().LockRangeSelection(), 2);
    EXPECT_FALSE(f[0].longStrobe);
}

TEST_F(BoardOnSimulatedPort, MalformedFramesAreFlagged) {
    struct Case {
        const char* name;
        std::function<void(BoardOnSimulatedPort&)> run;
    };
    // WriteRegister takes value, bit count and address. The first two rows that use it send 9 bits
    // to register 1, which takes 10, and 5 bits to register 5.
    const std::vector<Case> cases{
        {"frame inside a frame",
         [](BoardOnSimulatedPort& t) {
             // Ten data bits are out, with no address or strobe yet, when the source select shifts
             // in its own bits. This is what two drivers without a common lock would do to each
             // other.
             t.board.ShiftOut(0x148, 10);
             t.board.SelectSource(3);
             t.board.ShiftOut(1, 4);
             t.board.Strobe();
             t.board.ShiftOut(15, 4);
         }},
        {"too few data bits", [](BoardOnSimulatedPort& t) { t.board.WriteRegister(0x48, 9, 1); }},
        {"too many data bits", [](BoardOnSimulatedPort& t) { t.board.WriteRegister(0x7, 5, 5); }},
        {"register write without its idle address",
         [](BoardOnSimulatedPort& t) {
             // A write to register 5 that leaves out the closing idle address. SetLockRange then
             // sends the frame that starts without it.
             t.board.ShiftOut(3, 4);
             t.board.ShiftOut(5, 4);
             t.board.Strobe();
             t.board.SetLockRange(1);
         }},
        {"no register at 4", [](BoardOnSimulatedPort& t) { t.board.WriteRegister(1, 4, 4); }},
        {"strobe on the idle address",
         [](BoardOnSimulatedPort& t) {
             t.board.ShiftOut(15, 4);
             t.board.Strobe();
         }},
        {"short capture strobe",
         [](BoardOnSimulatedPort& t) {
             // Address 6 starts a capture and needs the long strobe; a plain strobe is too short
             // for it. The reverse, a long strobe on an ordinary register, is a row of its own
             // below.
             t.board.ShiftOut(6, 4);
             t.board.Strobe();
         }},
        {"long strobe on a register",
         [](BoardOnSimulatedPort& t) {
             t.board.ShiftOut(0x48, 10);
             t.board.ShiftOut(1, 4);
             t.board.LongStrobe(100);
         }},
        {"second strobe without bits",
         [](BoardOnSimulatedPort& t) {
             // SetLockRange has already strobed and shifted out the idle address, so the extra
             // strobe has no data or register address of its own.
             t.board.SetLockRange(1);
             t.board.Strobe();
         }},
        {"data changes while the clock is high",
         [](BoardOnSimulatedPort& t) {
             // Bit 0 is data and bit 1 the clock: 0x02 raises the clock, then 0x03 changes data
             // while it is still high. The write that follows is correct in itself and completes
             // the frame that carries the mark.
             t.Raw({0x00, 0x02, 0x03, 0x00});
             t.board.WriteRegister(1, 1, 10);
         }},
        {"clock and strobe together",
         [](BoardOnSimulatedPort& t) {
             // A good frame for register 10, except that the clock rises (0x06) while the strobe
             // (0x04) is still up.
             t.board.ShiftOut(1, 1);
             t.board.ShiftOut(10, 4);
             t.Raw({0x00, 0x04, 0x06, 0x00});
         }},
        {"unused line driven",
         [](BoardOnSimulatedPort& t) {
             t.Raw({0x08, 0x00});
             t.board.WriteRegister(1, 1, 10);
         }},
    };
    for (const Case& c : cases) {
        // Bits left over from one row would count into the first frame of the next. Opening again
        // sends frames of its own, and ClearFrames then drops them.
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        Sim().ClearFrames();
        c.run(*this);
        // At least one, because a single mistake may spoil the frame after it too.
        EXPECT_GE(Sim().MalformedFrames(), 1) << c.name;
        EXPECT_GE(Sim().FrameCount(), 1) << c.name;
    }
}

TEST_F(BoardOnSimulatedPort, RegisterThreeIsAcceptedAndChangesNothing) {
    board.SetInputGain(2);
    board.SetFrequency(120000.0);
    const std::uint32_t tuning = Sim().TuningWord();
    // WriteAllSettings sends registers 1, 3, 5 and 2, so the write to 3 must leave the tuning word
    // and the gain code as they were.
    board.WriteAllSettings();
    EXPECT_EQ(Sim().TuningWord(), tuning);
    EXPECT_EQ(Sim().InputGainCode(), 0x3);
    EXPECT_EQ(Sim().MalformedFrames(), 0);
}

TEST_F(BoardOnSimulatedPort, UnpluggedBoardSeesNothingAndStartsAfreshWhenBack) {
    board.SetLockRange(3);
    board.SetFrequency(150000.0);
    Sim().SetPlugged(false);
    EXPECT_FALSE(Sim().IsPlugged());
    EXPECT_EQ(board.CommunicationTest(), 0);
    // Sixteen bits read as 1 make 0xFFFF, which is -1 as a signed 16-bit word.
    EXPECT_EQ(board.ReadWord(), -1) << "the floating line reads high";
    // The setting is kept in CPllBoard although the simulated board does not see it, so
    // WriteAllSettings can send range 1 after the board is back.
    board.SetLockRange(1);
    EXPECT_EQ(Sim().LockRangeSelection(), 3) << "nothing reaches an unplugged board";

    Sim().SetPlugged(true);
    EXPECT_EQ(Sim().ControlWord(), 0) << "power-on state";
    EXPECT_EQ(Sim().TuningWord(), 0u);
    EXPECT_EQ(board.CommunicationTest(), 1);
    board.WriteAllSettings();
    EXPECT_EQ(Sim().LockRangeSelection(), 1);
    EXPECT_DOUBLE_EQ(Sim().ProgrammedFrequency(), board.GetFrequency());
    EXPECT_EQ(Sim().MalformedFrames(), 0);
}

TEST_F(BoardOnSimulatedPort, StuckDataLinesBreakTheLink) {
    struct Case {
        const char* name;
        std::uint8_t lines;
        LineFault fault;
    };
    for (const Case& c : {Case{"clock stuck low", 0x02, LineFault::StuckLow},
                          Case{"data stuck high", 0x01, LineFault::StuckHigh},
                          Case{"strobe stuck low", 0x04, LineFault::StuckLow}}) {
        // The mask picks data port bits: 0x01 data, 0x02 clock, 0x04 strobe. Removing the fault
        // must restore the link without opening the port again.
        Sim().SetDataLineFault(c.lines, c.fault);
        EXPECT_EQ(board.CommunicationTest(), 0) << c.name;
        Sim().SetDataLineFault(c.lines, LineFault::None);
        EXPECT_EQ(board.CommunicationTest(), 1) << c.name;
    }
}

TEST_F(BoardOnSimulatedPort, StatusByteCarriesTheLineOnBitFourOnly) {
    Sim().SetReadBackFault(LineFault::StuckLow);
    EXPECT_EQ(Sim().StatusByte() & 0x10, 0);
    EXPECT_NE(Sim().StatusByte() & ~0x10, 0) << "other status bits are not all 0";
    Sim().SetReadBackFault(LineFault::StuckHigh);
    EXPECT_EQ(Sim().StatusByte() & 0x10, 0x10);
}

TEST_F(BoardOnSimulatedPort, TwoSerializedDriversNeverBreakAFrame) {
    // Held for a whole board operation, since bytes of two operations that interleave would end up
    // in one frame.
    std::mutex transaction;
    std::atomic<bool> stop{false};
    constexpr int kRounds = 200;
    auto ui = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard lock(transaction);
            board.CommunicationTest();
            board.SetLockRange(i % 4);
        }
    };
    auto sweep = [&] {
        for (int i = 0; i < kRounds; ++i) {
            {
                // The lock is given up between the frequency and the reading, so the other thread
                // may slip in there. That does no harm, as ReadWord selects its source itself.
                std::lock_guard lock(transaction);
                board.SetFrequency(140000.0 + i);
            }
            std::lock_guard lock(transaction);
            board.ReadWord();
        }
    };
    std::atomic<bool> sawMalformed{false};
    // Calls Frames() without the transaction lock, so the simulated board has to bear being read
    // while two threads drive it.
    std::thread inspector([&] {
        while (!stop) {
            for (const DecodedFrame& f : Sim().Frames())
                if (!f.wellFormed)
                    sawMalformed = true;
        }
    });
    std::thread a(ui), b(sweep);
    a.join();
    b.join();
    // Set after both drivers are joined, so the inspector watches for as long as frames are being
    // sent.
    stop = true;
    inspector.join();
    EXPECT_FALSE(sawMalformed);
    EXPECT_EQ(Sim().MalformedFrames(), 0);
    // A ui round is 4 loop-back frames and 1 lock range; a sweep round is 1 frequency and 18
    // measurement frames. 200 * 5 + 200 * 19 = 4800.
    EXPECT_EQ(Sim().FrameCount(), kRounds * (4 + 1) + kRounds * (1 + 18));
    EXPECT_EQ(Sim().CaptureCount(), kRounds);
}

} // namespace
