#pragma once

#include <cstdint>
#include <string>

/// Finding a parallel port and getting the right to touch it.
class IPortAccess {
public:
    virtual ~IPortAccess() = default;

    /// Base address of LPT1..LPT3 (lpt = 1, 2, 3); 0 when the port does not exist.
    virtual std::uint32_t LookupBaseAddress(int lpt) = 0;
    /// Grants access to the I/O range first..last. Returns false when access was refused
    /// (no permission, port busy in another program); LastError() then says why.
    virtual bool Grant(std::uint16_t first, std::uint16_t last) = 0;
    /// Gives the range back.
    virtual void Release(std::uint16_t first, std::uint16_t last) = 0;
    /// Text of the last failure, for the user; empty when the last grant succeeded.
    virtual std::string LastError() const = 0;
};
