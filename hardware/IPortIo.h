#pragma once

#include <cstdint>

/// Byte-wide access to I/O addresses: the only way the board link reaches the wire.
class IPortIo {
public:
    virtual ~IPortIo() = default;

    /// Writes one byte to an I/O address; the byte reaches the port at once.
    virtual void WriteByte(std::uint16_t address, std::uint8_t value) = 0;
    /// Reads the current level of the lines behind an I/O address.
    virtual std::uint8_t ReadByte(std::uint16_t address) = 0;
};
