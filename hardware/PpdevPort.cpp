/*
 * Maps I/O addresses onto ppdev descriptors. Grant turns a base address into an LPT number, opens
 * and claims the device and keeps the descriptor in m_fd; WriteByte and ReadByte find it again
 * from the address and issue one ioctl. Without a grant, writes are dropped and reads give 0.
 * Methods that touch m_fd, the last error or the error count run under m_mutex: the public ones
 * lock it, while Claim and CloseDevice rely on their caller holding it.
 */
#include "PpdevPort.h"

#include "BoardRegisterMap.h"
#include "LinuxPpdevSystem.h"

#include <cerrno>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <system_error>
#include <utility>
#include <vector>

using namespace BoardMap;

namespace {

/// "ppdev-holder (pid 4242), other (pid 7)"
std::string HolderList(const std::vector<IPpdevSystem::Holder>& holders) {
    std::string list;
    for (const IPpdevSystem::Holder& holder : holders) {
        if (!list.empty())
            list += ", ";
        list += holder.command + " (pid " + std::to_string(holder.pid) + ")";
    }
    return list;
}

} // namespace

// m_system binds to the object m_ownSystem points to, so m_ownSystem must stay declared before it
// in the class: members are initialised in declaration order.
PpdevPort::PpdevPort()
    : m_ownSystem(std::make_unique<LinuxPpdevSystem>()), m_system(*m_ownSystem),
      m_devicePrefix(kDefaultDevicePrefix) {}

PpdevPort::PpdevPort(IPpdevSystem& system, std::string devicePrefix)
    : m_system(system), m_devicePrefix(std::move(devicePrefix)) {}

// Gives back claims that are still held; ports never granted are skipped by CloseDevice.
PpdevPort::~PpdevPort() {
    std::lock_guard lock(m_mutex);
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        CloseDevice(lpt);
}

// LPT numbers start at 1 and device nodes at 0, so LPT1 with the default prefix is /dev/parport0.
std::string PpdevPort::DevicePath(int lpt) const {
    return m_devicePrefix + std::to_string(lpt - 1);
}

std::string PpdevPort::DeviceName(int lpt) const {
    return DevicePath(lpt) + " (LPT" + std::to_string(lpt) + ")";
}

// Inverse of LookupBaseAddress: 632 gives 2. An address that is no port's base gives 0, which
// callers treat as "no port"; slot 0 of m_fd is therefore never used.
int PpdevPort::PortAt(std::uint16_t base) const {
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        if (kCustomaryBase[lpt] == base)
            return lpt;
    return 0;
}

// --- IPortIo

void PpdevPort::WriteByte(std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    // Only a data register address leads back to a base. A write to a status address such as 889
    // matches no port and is dropped.
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kDataOffset));
    if (lpt == 0 || m_fd[lpt] < 0)
        return;
    unsigned char byte = value;
    // The interface has no way to report a failed write, so it is only counted for IoErrors().
    if (m_system.Ioctl(m_fd[lpt], PPWDATA, &byte) != 0)
        ++m_ioErrors;
}

std::uint8_t PpdevPort::ReadByte(std::uint16_t address) {
    std::lock_guard lock(m_mutex);
    // Status address 889 less the offset 1 gives base 888, which is LPT1.
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kStatusOffset));
    if (lpt == 0 || m_fd[lpt] < 0)
        return 0;
    unsigned char status = 0;
    if (m_system.Ioctl(m_fd[lpt], PPRSTATUS, &status) != 0) {
        ++m_ioErrors;
        // The same value as for a port without a grant; only the error count tells a failed read
        // apart.
        return 0;
    }
    return status;
}

// --- IPortAccess

std::uint32_t PpdevPort::LookupBaseAddress(int lpt) {
    // The range test comes first, as lpt also indexes the address table. No lock is needed:
    // nothing that changes after construction is read.
    if (lpt < 1 || lpt > kPorts || !m_system.Exists(DevicePath(lpt)))
        return 0;
    return kCustomaryBase[lpt];
}

bool PpdevPort::Grant(std::uint16_t first, std::uint16_t last) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(first);
    // The range must run exactly from the base to its status register, 888..889 for LPT1; a wider
    // or narrower one is refused.
    if (lpt == 0 || last != first + kStatusOffset) {
        m_lastError = "No parallel port at I/O address " + std::to_string(first);
        return false;
    }
    if (m_fd[lpt] >= 0) { // claimed once already: a second claim would interleave frames
        m_lastError = DeviceName(lpt) + " is already in use";
        return false;
    }
    // Claim returns the refusal text, empty on success, so one string serves as both result and
    // message.
    m_lastError = Claim(lpt);
    return m_lastError.empty();
}

// Stores the descriptor only after open, exclusive request and claim have all succeeded, so
// m_fd[lpt] >= 0 means "claimed".
std::string PpdevPort::Claim(int lpt) {
    const int fd = m_system.Open(DevicePath(lpt));
    if (fd < 0)
        return Refusal(lpt, Step::Open, -fd);
    // PPEXCL must come before PPCLAIM: it only marks the descriptor, and the exclusive
    // registration takes place at the claim.
    int result = m_system.Ioctl(fd, PPEXCL, nullptr);
    if (result == 0)
        result = m_system.Ioctl(fd, PPCLAIM, nullptr);
    if (result != 0) {
        // The cause is already held in result, so closing first cannot overwrite it, and a later
        // Grant starts from a fresh open.
        m_system.Close(fd);
        return Refusal(lpt, Step::Claim, -result);
    }
    m_fd[lpt] = fd;
    return {};
}

// Takes the errno as a positive number; callers negate what the system interface returned. The
// step matters for ENXIO and for the wording of the default case.
std::string PpdevPort::Refusal(int lpt, Step step, int error) {
    const std::string name = DeviceName(lpt);
    switch (error) {
    case EACCES:
    case EPERM:
        return "Permission denied on " + name +
               ": add your user to the lp group (sudo usermod -aG lp $USER, then log in "
               "again) or give it access with a udev rule";
    case ENOENT:
        return "The device file " + name +
               " does not exist: there is no such port, or the ppdev driver is not loaded "
               "(sudo modprobe ppdev)";
    case ENXIO:
        // At the claim the kernel refuses the exclusive registration because another driver
        // or program is registered on the port; at open there is no driver behind the file.
        if (step == Step::Claim)
            return InUse(lpt);
        [[fallthrough]];
    case ENODEV:
        return "No parallel port answers at " + name +
               ": load the ppdev driver (sudo modprobe ppdev) and check that the port's driver "
               "parport_pc is loaded";
    case EBUSY:
        return InUse(lpt);
    case ENOTTY:
        return name + " is not a parallel port device: it does not answer the port requests";
    default:
        return std::string(step == Step::Open ? "Cannot open " : "Cannot claim ") + name + ": " +
               std::generic_category().message(error);
    }
}

std::string PpdevPort::InUse(int lpt) {
    const std::string name = DeviceName(lpt);
    // The list can be empty although the port is taken: the holder may be a kernel driver or a
    // process whose descriptors this user may not read. The general advice below covers both.
    const std::vector<IPpdevSystem::Holder> holders = m_system.Holders(DevicePath(lpt));
    if (!holders.empty())
        return name + " is in use by another program: " + HolderList(holders) +
               (holders.size() == 1 ? ". Close that program" : ". Close these programs") +
               ", then open the port again";
    return name +
           " is in use by another program or by the kernel's printer driver: sudo rmmod lp "
           "frees it from the printer driver; otherwise close the program that uses the port";
}

// The base alone identifies the port. Releasing one that was not granted does nothing.
void PpdevPort::Release(std::uint16_t first, std::uint16_t /*last*/) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(first);
    if (lpt != 0)
        CloseDevice(lpt);
}

void PpdevPort::CloseDevice(int lpt) {
    if (m_fd[lpt] < 0)
        return;
    m_system.Ioctl(m_fd[lpt], PPRELEASE, nullptr);
    m_system.Close(m_fd[lpt]);
    // Marks the port as free, so a second release is harmless and a new Grant can succeed.
    m_fd[lpt] = -1;
}

std::string PpdevPort::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

long PpdevPort::IoErrors() const {
    std::lock_guard lock(m_mutex);
    return m_ioErrors;
}
