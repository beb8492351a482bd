#pragma once

#include "IPortAccess.h"
#include "IPortIo.h"
#include "IPpdevSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

/// The real parallel ports on Linux, through ppdev. LPTn is /dev/parport(n-1); a port exists
/// when its device node does, and is then answered with the customary base address (888, 632,
/// 956), which maps back to the device: base is the data register, base + 1 the status
/// register. A grant opens the device and claims the port exclusively, so no other program
/// can interleave its bytes with ours; release gives the claim back and closes it. A refused
/// grant leaves the cause and its remedy in LastError(), naming the programs that hold a busy
/// port when the process table shows them.
class PpdevPort final : public IPortIo, public IPortAccess {
public:
    /// Device nodes are this followed by the port's number from 0.
    static constexpr const char* kDefaultDevicePrefix = "/dev/parport";

    /// Uses the real system calls on the real device nodes.
    PpdevPort();
    /// Uses `system` (tests pass a fake) on the device nodes `devicePrefix`0 to 2. The object
    /// keeps a reference to `system`: it must outlive this.
    explicit PpdevPort(IPpdevSystem& system, std::string devicePrefix = kDefaultDevicePrefix);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    // IPortIo
    void WriteByte(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t ReadByte(std::uint16_t address) override;
    // IPortAccess
    std::uint32_t LookupBaseAddress(int lpt) override;
    bool Grant(std::uint16_t first, std::uint16_t last) override;
    void Release(std::uint16_t first, std::uint16_t last) override;
    std::string LastError() const override;

    /// Device node of LPT`lpt`.
    std::string DevicePath(int lpt) const;
    /// Failed data writes and status reads since construction (the port went away).
    long IoErrors() const;

private:
    static constexpr int kPorts = 3;
    int PortAt(std::uint16_t base) const;
    std::string Claim(int lpt);
    enum class Step { Open, Claim };
    /// The user's view of a failed open or claim: what happened and what to do about it.
    std::string Refusal(int lpt, Step step, int error);
    /// The refusal of a port that something else holds, with its holders where known.
    std::string InUse(int lpt);
    std::string DeviceName(int lpt) const; ///< "/dev/parport0 (LPT1)"
    void CloseDevice(int lpt);

    std::unique_ptr<IPpdevSystem> m_ownSystem;
    IPpdevSystem& m_system;
    const std::string m_devicePrefix;
    mutable std::mutex m_mutex;
    std::array<int, kPorts + 1> m_fd{-1, -1, -1, -1};
    std::string m_lastError;
    long m_ioErrors = 0;
};
