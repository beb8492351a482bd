// What the board link puts on the wire, pinned with the figures written out: frame widths,
// addresses, strobe lengths, tuning words and delay units. On purpose this file includes
// neither the board's register map nor anything built on it (the simulated board, the wire
// log), so a wrong constant there cannot agree with itself here.
#include "CPllBoard.h"
#include "IDelayTimer.h"
#include "IPortAccess.h"
#include "IPortIo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

/// A PC that records every port byte, status read and delay in one ordered log. LPT1 is at
/// 888; the status register reads as `status`.
class RecordingPort final : public IPortIo, public IPortAccess, public IDelayTimer {
public:
    enum class Kind { Write, Read, Delay };
    struct Event {
        Kind kind;
        std::uint32_t address = 0; ///< port address, or the units of a delay
        std::uint8_t value = 0;
    };

    std::vector<Event> log;
    std::uint8_t status = 0;
    std::vector<std::pair<std::uint32_t, int>> allocs; ///< (units, mode) in order
    std::vector<std::pair<std::uint16_t, std::uint16_t>> grants;

    void WriteByte(std::uint16_t address, std::uint8_t value) override {
        log.push_back({Kind::Write, address, value});
    }
    std::uint8_t ReadByte(std::uint16_t address) override {
        log.push_back({Kind::Read, address, 0});
        return status;
    }
    std::uint32_t LookupBaseAddress(int lpt) override { return lpt == 1 ? 888 : 0; }
    bool Grant(std::uint16_t first, std::uint16_t last) override {
        grants.emplace_back(first, last);
        return true;
    }
    void Release(std::uint16_t, std::uint16_t) override {}
    std::string LastError() const override { return {}; }
    std::int32_t Alloc(std::uint32_t units, int mode) override {
        allocs.emplace_back(units, mode);
        m_units[m_next] = units;
        return m_next++;
    }
    void Do(std::int16_t handle) override { log.push_back({Kind::Delay, m_units[handle], 0}); }
    void Free(std::int16_t) override {}

private:
    std::map<std::int16_t, std::uint32_t> m_units;
    std::int16_t m_next = 21;
};

/// `n` bits of `value`, most significant first.
std::string Bits(std::uint32_t value, int n) {
    std::string bits;
    for (int i = n - 1; i >= 0; --i)
        bits += ((value >> i) & 1) ? '1' : '0';
    return bits;
}

/// The bits clocked in before one strobe pulse, and how many writes the strobe was held for.
struct Strobed {
    std::string bits;
    int strobeWrites;
    bool operator==(const Strobed&) const = default;
};

/// The board's view of the writes, as its shift register sees them: data line 0x01 taken on
/// each rising edge of the clock line 0x02; strobe line 0x04.
struct Decoded {
    std::vector<Strobed> strobes;
    std::string trailing; ///< bits clocked in after the last strobe
};

Decoded Decode(const std::vector<RecordingPort::Event>& log) {
    Decoded out;
    std::uint8_t previous = 0x00; // all lines are low between transfers
    int held = 0;
    for (const RecordingPort::Event& e : log) {
        if (e.kind != RecordingPort::Kind::Write)
            continue;
        if (!(previous & 0x02) && (e.value & 0x02))
            out.trailing += (e.value & 0x01) ? '1' : '0';
        if (e.value & 0x04) {
            ++held;
        } else if (held > 0) {
            out.strobes.push_back({out.trailing, held});
            out.trailing.clear();
            held = 0;
        }
        previous = e.value;
    }
    if (held > 0)
        out.strobes.push_back({out.trailing, held});
    return out;
}

/// Data bits, then the four address bits, then a strobe held for `strobeWrites` writes.
Strobed Sent(const std::string& data, const std::string& address, int strobeWrites = 1) {
    return {data + address, strobeWrites};
}

std::ostream& operator<<(std::ostream& os, const Strobed& s) {
    return os << "{" << s.bits << ", strobe " << s.strobeWrites << "}";
}

int Count(const std::vector<RecordingPort::Event>& log, RecordingPort::Kind kind,
          std::uint32_t units = 0) {
    int n = 0;
    for (const RecordingPort::Event& e : log)
        n += e.kind == kind && (kind != RecordingPort::Kind::Delay || e.address == units) ? 1 : 0;
    return n;
}

TEST(WireFigures, OpeningAllocatesDelaysOf100And200UnitsAndClaims888To889) {
    RecordingPort wire;
    CPllBoard board(wire, wire, wire);
    ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
    EXPECT_EQ(wire.allocs, (std::vector<std::pair<std::uint32_t, int>>{{100, 1}, {200, 1}}));
    EXPECT_EQ(wire.grants, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{888, 889}}));
}

TEST(WireFigures, EachCommandGoesOutWithItsWidthsAddressStrobeAndIdle) {
    const std::string idle = "1111"; // address 15 ends every register write
    // Source 1 selected, address 6 with the capture strobe held for 2000 writes without a
    // delay between them, address 7, then 16 bits, each read and then followed by a strobe.
    std::vector<Strobed> capture{Sent("0001", "0000"), Sent("", "0110", 2000), Sent("", "0111")};
    capture.insert(capture.end(), 15, Strobed{"", 1});
    struct Case {
        const char* name;
        std::function<void(CPllBoard&)> command;
        std::vector<Strobed> strobes;
        std::string trailing;
        int writes;     ///< data-register writes
        int writeWaits; ///< delays of 100 units
        int reads;      ///< status reads, each after a delay of 200 units
    };
    const std::vector<Case> cases{
        // round(150000 * 2^32 / 24e6) = 26843546: 29 data bits, then address 2.
        {"frequency 150 kHz",
         [](CPllBoard& b) { b.SetFrequency(150000.0); },
         {Sent(Bits(26843546, 29), "0010")},
         idle,
         117,
         117,
         0},
        {"frequency 100 kHz",
         [](CPllBoard& b) { b.SetFrequency(100000.0); },
         {Sent(Bits(17895697, 29), "0010")},
         idle,
         117,
         117,
         0},
        // 10 bits, then address 1. From the defaults: tip guard polarity 0x100 and PLL mode
        // 0x008, here with negative polarity 0x040 ...
        {"control word, negative polarity",
         [](CPllBoard& b) { b.SetOutputPolarity(0); },
         {Sent("0101001000", "0001")},
         idle,
         60,
         60,
         0},
        // ... and with lock range 3 (0x006), where 5 was asked for.
        {"control word, lock range",
         [](CPllBoard& b) { b.SetLockRange(5); },
         {Sent("0100001110", "0001")},
         idle,
         60,
         60,
         0},
        {"input gain 3",
         [](CPllBoard& b) { b.SetInputGain(3); },
         {Sent("0111", "0101")},
         idle,
         42,
         42,
         0},
        // Source 0 to address 0; no idle address after a source select.
        {"lock bit", [](CPllBoard& b) { b.ReadLockBit(); }, {Sent("0000", "0000")}, "", 29, 29, 1},
        // One bit to address 10, then source 3 selected and read; twice.
        {"loop-back test",
         [](CPllBoard& b) { b.CommunicationTest(); },
         {Sent("0", "1010"), Sent(idle + "0011", "0000"), Sent("1", "1010"),
          Sent(idle + "0011", "0000")},
         "",
         124,
         124,
         2},
        {"measurement capture", [](CPllBoard& b) { b.ReadWord(); }, capture, "", 2105, 105, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort wire;
        CPllBoard board(wire, wire, wire);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        wire.log.clear();
        c.command(board);

        const Decoded decoded = Decode(wire.log);
        EXPECT_EQ(decoded.strobes, c.strobes);
        EXPECT_EQ(decoded.trailing, c.trailing);
        EXPECT_EQ(Count(wire.log, RecordingPort::Kind::Write), c.writes);
        EXPECT_EQ(Count(wire.log, RecordingPort::Kind::Delay, 100), c.writeWaits);
        EXPECT_EQ(Count(wire.log, RecordingPort::Kind::Read), c.reads);
        EXPECT_EQ(Count(wire.log, RecordingPort::Kind::Delay, 200), c.reads);
        for (std::size_t i = 0; i < wire.log.size(); ++i) {
            const RecordingPort::Event& e = wire.log[i];
            if (e.kind == RecordingPort::Kind::Write) {
                EXPECT_EQ(e.address, 888u);
                EXPECT_EQ(e.value & 0xF8, 0) << "only the three low lines are driven";
            } else if (e.kind == RecordingPort::Kind::Read) {
                EXPECT_EQ(e.address, 889u);
                ASSERT_GT(i, 0u);
                EXPECT_EQ(wire.log[i - 1].kind, RecordingPort::Kind::Delay);
                EXPECT_EQ(wire.log[i - 1].address, 200u) << "the read delay comes first";
            } else if (e.address == 100) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(wire.log[i - 1].kind, RecordingPort::Kind::Write)
                    << "a write delay follows a write";
            }
        }
        std::uint8_t last = 0xFF;
        for (const RecordingPort::Event& e : wire.log)
            if (e.kind == RecordingPort::Kind::Write)
                last = e.value;
        EXPECT_EQ(last, 0x00) << "all lines low at the end";
    }
}

TEST(WireFigures, TheReadBackLineIsStatusBitFour) {
    struct Case {
        std::uint8_t status;
        std::int16_t word;
    };
    for (const Case& c : {Case{0x10, -1}, Case{0xEF, 0}, Case{0xFF, -1}, Case{0x00, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        RecordingPort wire;
        CPllBoard board(wire, wire, wire);
        ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1);
        wire.status = c.status;
        EXPECT_EQ(board.ReadWord(), c.word);
    }
}

} // namespace
