/*
 * Keeps the calls that a board link makes to its PC in one list, so that tests can check not just
 * which bytes went out but what happened between them. Port and delay calls append events, and
 * Writes, Count and EachWriteFollowedByWait read them back. The free functions build the byte
 * sequences to compare with, from single shifts up to a whole register frame.
 */
#include "WireLog.h"

std::vector<std::uint8_t> WireLog::Writes() const {
    std::vector<std::uint8_t> out;
    for (const Event& e : events)
        if (e.kind == Kind::Write)
            out.push_back(static_cast<std::uint8_t>(e.b));
    return out;
}

int WireLog::Count(Kind kind) const {
    int n = 0;
    for (const Event& e : events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

// Looks both ways: a write needs a wait behind it, and a wait needs a write before it, so a second
// wait in a row fails. An empty log passes.
bool WireLog::EachWriteFollowedByWait() const {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == Kind::Write &&
            (i + 1 == events.size() || events[i + 1].kind != Kind::WaitWrite))
            return false;
        if (events[i].kind == Kind::WaitWrite && (i == 0 || events[i - 1].kind != Kind::Write))
            return false;
    }
    return true;
}

void WireLog::ScriptLevels(const std::vector<int>& levels) {
    statusScript.clear();
    for (int level : levels)
        statusScript.push_back(level ? 0x10 : 0x00);
}

void WireLog::WriteByte(std::uint16_t address, std::uint8_t value) {
    events.push_back({Kind::Write, address, value});
}

// Each read uses up one scripted level; once the script is empty, `status` answers for good.
std::uint8_t WireLog::ReadByte(std::uint16_t address) {
    std::uint8_t value = status;
    if (!statusScript.empty()) {
        value = statusScript.front();
        statusScript.pop_front();
    }
    events.push_back({Kind::Read, address, value});
    return value;
}

std::uint32_t WireLog::LookupBaseAddress(int lpt) {
    return lpt >= 1 && lpt <= 3 ? bases[lpt] : 0;
}

bool WireLog::Grant(std::uint16_t first, std::uint16_t last) {
    events.push_back({Kind::Grant, first, last});
    return grantSucceeds;
}

void WireLog::Release(std::uint16_t first, std::uint16_t last) {
    events.push_back({Kind::Release, first, last});
}

std::int32_t WireLog::Alloc(std::uint32_t units, int mode) {
    const std::int16_t handle = m_nextHandle++;
    m_units[handle] = units;
    events.push_back({Kind::Alloc, units, static_cast<std::uint32_t>(mode)});
    return handle;
}

void WireLog::Do(std::int16_t handle) {
    const auto it = m_units.find(handle);
    // An unknown handle counts as 0 units and is logged as a read wait, since 100 units is what
    // marks a write wait.
    const std::uint32_t units = it == m_units.end() ? 0 : it->second;
    events.push_back({units == 100 ? Kind::WaitWrite : Kind::WaitRead,
                      static_cast<std::uint32_t>(handle), units});
}

void WireLog::Free(std::int16_t handle) {
    const auto it = m_units.find(handle);
    events.push_back(
        {Kind::Free, it == m_units.end() ? 0u : it->second, static_cast<std::uint32_t>(handle)});
}

// Highest bit first, three bytes a bit: low, data, data with clock. ShiftOutBytes(2, 2) gives 00
// 01 03, 00 00 02 and the closing 00, so 3n + 1 bytes.
std::vector<std::uint8_t> ShiftOutBytes(std::uint32_t value, int n) {
    std::vector<std::uint8_t> out;
    for (int i = n - 1; i >= 0; --i) {
        const std::uint8_t d = (value >> i) & 1;
        out.insert(out.end(), {0x00, d, static_cast<std::uint8_t>(d | 0x02)});
    }
    out.push_back(0x00);
    return out;
}

std::vector<std::uint8_t> StrobeBytes() {
    return {0x00, 0x04, 0x00};
}

// Ends by shifting out idle address 15 after the strobe. Ten data bits give 31 + 13 + 3 + 13 = 60
// bytes.
std::vector<std::uint8_t> RegisterFrameBytes(std::uint32_t value, int n, int address) {
    return ShiftOutBytes(value, n) + ShiftOutBytes(address, 4) + StrobeBytes() +
           ShiftOutBytes(15, 4);
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
