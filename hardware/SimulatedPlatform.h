#pragma once

#include "IPortAccess.h"
#include "IPortIo.h"
#include "SimOptions.h"
#include "SimulatedBoard.h"

#include <cstdint>
#include <memory>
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

    // --- byte trace (also written to SimOptions::trace when set)
    void SetMemoryTrace(bool on);
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
};
