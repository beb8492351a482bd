#pragma once

#include "IDelayTimer.h"
#include "IPortAccess.h"
#include "IPortIo.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

/// A fake PC for the board link: port bytes, status reads, delays and port access all land in
/// one ordered log, and the status register plays back a script of levels.
class WireLog final : public IPortIo, public IPortAccess, public IDelayTimer {
public:
    enum class Kind { Write, Read, WaitWrite, WaitRead, Alloc, Free, Grant, Release };
    struct Event {
        Kind kind;
        std::uint32_t a = 0; ///< address, units or handle
        std::uint32_t b = 0; ///< value or last address
    };

    // --- set-up
    std::array<std::uint32_t, 4> bases{0, 888, 632, 956}; ///< answers of LookupBaseAddress
    bool grantSucceeds = true;
    std::string grantError;
    std::deque<std::uint8_t> statusScript; ///< played back by ReadByte, then `status`
    std::uint8_t status = 0;

    // --- what happened
    std::vector<Event> events;
    std::vector<std::uint8_t> Writes() const;
    int Count(Kind kind) const;
    /// Every write followed by exactly one write delay, and no other event between them.
    bool EachWriteFollowedByWait() const;
    /// Sets the status script from read-back levels (1 = line high).
    void ScriptLevels(const std::vector<int>& levels);
    void Clear() { events.clear(); }

    // IPortIo
    void WriteByte(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t ReadByte(std::uint16_t address) override;
    // IPortAccess
    std::uint32_t LookupBaseAddress(int lpt) override;
    bool Grant(std::uint16_t first, std::uint16_t last) override;
    void Release(std::uint16_t first, std::uint16_t last) override;
    std::string LastError() const override { return grantError; }
    // IDelayTimer
    std::int32_t Alloc(std::uint32_t units, int mode) override;
    void Do(std::int16_t handle) override;
    void Free(std::int16_t handle) override;

private:
    std::map<std::int16_t, std::uint32_t> m_units;
    std::int16_t m_nextHandle = 7; // not 0 or 1, so a handle mix-up shows
};

/// The bytes ShiftOut(value, n) must write, without the delays.
std::vector<std::uint8_t> ShiftOutBytes(std::uint32_t value, int n);
/// The bytes of a strobe pulse.
std::vector<std::uint8_t> StrobeBytes();
/// The bytes of WriteRegister(value, n, address).
std::vector<std::uint8_t> RegisterFrameBytes(std::uint32_t value, int n, int address);
/// Concatenation.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b);
