/*
 * Routes port bytes by I/O address to the simulated boards and stands in for the system calls that
 * look up, claim and release a port. A range has to be granted before its bytes reach a board;
 * otherwise they are counted, writes are dropped and reads return 0xFF. The grant flags are atomic
 * so that the byte path can test them without a lock, while the mutex covers the error text and
 * the trace.
 */
#include "SimulatedPlatform.h"

#include "BoardRegisterMap.h"

#include <cstdio>

using namespace BoardMap;

namespace {

std::string PortName(int lpt) {
    return "LPT" + std::to_string(lpt);
}

} // namespace

SimulatedPlatform::SimulatedPlatform(const SimOptions& options) {
    // Slot 0 stays empty so that LPT numbers index the arrays directly. Numbers outside 1 to 3 in
    // the options are ignored.
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        if (options.ports.count(lpt))
            m_boards[lpt] = std::make_unique<SimulatedBoard>(options);
    if (!options.trace.empty()) {
        // An existing trace file is emptied. If opening fails, the platform works on without a
        // file and keeps the reason for the caller to ask for.
        m_traceFile.open(options.trace, std::ios::out | std::ios::trunc);
        m_traceFileOn = m_traceFile.is_open();
        if (!m_traceFileOn)
            m_traceFileError = "cannot write the byte trace file '" + options.trace + "'";
    }
}

SimulatedPlatform::~SimulatedPlatform() = default;

// A base address whose port has no board counts as unknown, so callers may use the board pointer
// after any non-zero result.
int SimulatedPlatform::PortAt(std::uint16_t base) const {
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        if (m_boards[lpt] && kCustomaryBase[lpt] == base)
            return lpt;
    return 0;
}

// --- IPortIo

void SimulatedPlatform::WriteByte(std::uint16_t address, std::uint8_t value) {
    // Recorded before the grant check, so the trace also holds bytes that reach no board.
    Record(true, address, value);
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kDataOffset));
    // The acquire load pairs with the release store in Grant and Release.
    if (lpt == 0 || !m_granted[lpt].load(std::memory_order_acquire)) {
        ++m_ungranted;
        return;
    }
    m_boards[lpt]->OnDataWrite(value);
}

std::uint8_t SimulatedPlatform::ReadByte(std::uint16_t address) {
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kStatusOffset));
    std::uint8_t value = 0xFF; // an empty bus
    if (lpt == 0 || !m_granted[lpt].load(std::memory_order_acquire))
        ++m_ungranted;
    else
        value = m_boards[lpt]->StatusByte();
    // A read is recorded last because its value is known only now.
    Record(false, address, value);
    return value;
}

// --- IPortAccess

std::uint32_t SimulatedPlatform::LookupBaseAddress(int lpt) {
    if (lpt < 1 || lpt > kPorts || !m_boards[lpt])
        return 0;
    return kCustomaryBase[lpt];
}

bool SimulatedPlatform::Grant(std::uint16_t first, std::uint16_t last) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(first);
    // The range must run exactly from the data register to the status register, for instance 956
    // to 957 on LPT3.
    if (lpt == 0 || last != first + kStatusOffset) {
        m_lastError = "No parallel port at I/O address " + std::to_string(first);
        return false;
    }
    // An existing grant blocks even the same caller, who has to release the port before claiming
    // it again.
    if (m_busy[lpt] || m_granted[lpt]) {
        m_lastError = PortName(lpt) + " is in use by another program";
        return false;
    }
    m_granted[lpt].store(true, std::memory_order_release);
    m_lastError.clear();
    return true;
}

// The first address alone identifies the port. Releasing an unknown or ungranted range has no
// effect.
void SimulatedPlatform::Release(std::uint16_t first, std::uint16_t /*last*/) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(first);
    if (lpt != 0)
        m_granted[lpt].store(false, std::memory_order_release);
}

std::string SimulatedPlatform::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

SimulatedBoard* SimulatedPlatform::Board(int lpt) {
    if (lpt < 1 || lpt > kPorts)
        return nullptr;
    return m_boards[lpt].get();
}

// Affects later grants only; a grant already given stays valid.
void SimulatedPlatform::SetBusy(int lpt, bool busy) {
    if (lpt >= 1 && lpt <= kPorts)
        m_busy[lpt] = busy;
}

bool SimulatedPlatform::IsGranted(int lpt) const {
    return lpt >= 1 && lpt <= kPorts && m_granted[lpt];
}

long SimulatedPlatform::UngrantedAccesses() const {
    return m_ungranted;
}

// --- byte trace

void SimulatedPlatform::Record(bool write, std::uint16_t address, std::uint8_t value) {
    // Leaves without locking when nothing is traced, which keeps the usual byte path cheap. The
    // file flag can be read unlocked because it is set only in the constructor.
    if (!m_traceFileOn && !m_memoryTraceOn.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(m_mutex);
    // Tested again under the lock, since recording may have been switched since the first look.
    if (m_memoryTraceOn)
        m_trace.push_back(TraceEntry{write, address, value});
    if (m_traceFileOn) {
        char line[32];
        // Gives lines such as "W 888 0x05". The longest has 13 characters with its newline, so it
        // fits the buffer.
        std::snprintf(line, sizeof line, "%c %u 0x%02X\n", write ? 'W' : 'R',
                      static_cast<unsigned>(address), static_cast<unsigned>(value));
        m_traceFile << line;
    }
}

void SimulatedPlatform::SetMemoryTrace(bool on) {
    std::lock_guard lock(m_mutex);
    m_memoryTraceOn = on;
}

std::vector<TraceEntry> SimulatedPlatform::Trace() const {
    std::lock_guard lock(m_mutex);
    return m_trace;
}

// Empties the list but does not switch recording off.
void SimulatedPlatform::ClearTrace() {
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

std::string SimulatedPlatform::TraceFileError() const {
    std::lock_guard lock(m_mutex);
    return m_traceFileError;
}
