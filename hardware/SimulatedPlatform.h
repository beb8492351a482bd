#pragma once

#include "IPortAccess.h"
#include "IPortIo.h"
#include "SimOptions.h"
#include "SimulatedBoard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// One byte that crossed a simulated port, in order.
struct TraceEntry {
    bool write = true;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
};

/// A PC with up to three parallel ports at the customary addresses (888, 632, 956), each
/// with or without a simulated board. A peer of the ppdev backend: same interfaces.
///
/// Only LPT numbers in SimOptions::ports exist (the others look up as base address 0). Bytes
/// reach a board only while its range is granted; a grant is exclusive, like a port claimed
/// exclusively on the real system. The byte trace file, when SimOptions::trace names one, gets
/// one line per byte: "W <address> 0x<value>" or "R <address> 0x<value>".
class SimulatedPlatform final : public IPortIo, public IPortAccess {
public:
    explicit SimulatedPlatform(const SimOptions& options = {});
    ~SimulatedPlatform() override;

    // IPortIo
    void WriteByte(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t ReadByte(std::uint16_t address) override;
    // IPortAccess
    std::uint32_t LookupBaseAddress(int lpt) override;
    bool Grant(std::uint16_t first, std::uint16_t last) override;
    void Release(std::uint16_t first, std::uint16_t last) override;
    std::string LastError() const override;

    /// The board on LPT`lpt`, or null when that port has none.
    SimulatedBoard* Board(int lpt);

    // --- another program on the same machine
    /// While busy, grants of LPT`lpt` fail as if another program had claimed the port.
    void SetBusy(int lpt, bool busy);
    bool IsGranted(int lpt) const;
    /// Bytes written to or read from an address nobody was granted (a fault of the caller).
    long UngrantedAccesses() const;

    // --- byte trace (also written to SimOptions::trace when set)
    /// Keeps every byte in memory from now on, until ClearTrace: meant for tests.
    void SetMemoryTrace(bool on);
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
    /// Why the trace file could not be opened ("" when it is open or none was asked for).
    std::string TraceFileError() const;

private:
    static constexpr int kPorts = 3;
    /// The LPT number whose range starts at `base`, or 0.
    int PortAt(std::uint16_t base) const;
    void Record(bool write, std::uint16_t address, std::uint8_t value);

    std::array<std::unique_ptr<SimulatedBoard>, kPorts + 1> m_boards;
    std::array<std::atomic<bool>, kPorts + 1> m_granted{};
    std::array<std::atomic<bool>, kPorts + 1> m_busy{};
    std::atomic<long> m_ungranted{0};

    mutable std::mutex m_mutex; ///< guards the error text and the trace
    std::string m_lastError;
    std::atomic<bool> m_memoryTraceOn{false};
    std::vector<TraceEntry> m_trace;
    std::ofstream m_traceFile;
    bool m_traceFileOn = false;
    std::string m_traceFileError;
};
