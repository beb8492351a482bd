#include "PpdevPort.h"

#include "BoardRegisterMap.h"
#include "LinuxPpdevSystem.h"

#include <cerrno>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <system_error>

using namespace BoardMap;

namespace {

std::string DeviceName(int lpt) {
    return PpdevPort::DevicePath(lpt) + " (LPT" + std::to_string(lpt) + ")";
}

/// The user's view of a failed open or claim: what happened and what to do about it.
std::string ClaimFailure(int lpt, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "Permission denied on " + DeviceName(lpt) +
               ": add your user to the lp group (sudo usermod -aG lp $USER, then log in "
               "again) or give it access with a udev rule";
    case EBUSY:
        return DeviceName(lpt) + " is in use by another program";
    case ENOENT:
        return DeviceName(lpt) + " does not exist";
    case ENXIO:
    case ENODEV:
        return DeviceName(lpt) + " has no port behind it (is the ppdev module loaded?)";
    default:
        return "Cannot use " + DeviceName(lpt) + ": " + std::generic_category().message(error);
    }
}

} // namespace

PpdevPort::PpdevPort()
    : m_ownSystem(std::make_unique<LinuxPpdevSystem>()), m_system(*m_ownSystem) {}

PpdevPort::PpdevPort(IPpdevSystem& system) : m_system(system) {}

PpdevPort::~PpdevPort() {
    std::lock_guard lock(m_mutex);
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        CloseDevice(lpt);
}

std::string PpdevPort::DevicePath(int lpt) {
    return "/dev/parport" + std::to_string(lpt - 1);
}

int PpdevPort::PortAt(std::uint16_t base) const {
    for (int lpt = 1; lpt <= kPorts; ++lpt)
        if (kCustomaryBase[lpt] == base)
            return lpt;
    return 0;
}

// --- IPortIo

void PpdevPort::WriteByte(std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kDataOffset));
    if (lpt == 0 || m_fd[lpt] < 0)
        return;
    unsigned char byte = value;
    if (m_system.Ioctl(m_fd[lpt], PPWDATA, &byte) != 0)
        ++m_ioErrors;
}

std::uint8_t PpdevPort::ReadByte(std::uint16_t address) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(static_cast<std::uint16_t>(address - kStatusOffset));
    if (lpt == 0 || m_fd[lpt] < 0)
        return 0;
    unsigned char status = 0;
    if (m_system.Ioctl(m_fd[lpt], PPRSTATUS, &status) != 0) {
        ++m_ioErrors;
        return 0;
    }
    return status;
}

// --- IPortAccess

std::uint32_t PpdevPort::LookupBaseAddress(int lpt) {
    if (lpt < 1 || lpt > kPorts || !m_system.Exists(DevicePath(lpt)))
        return 0;
    return kCustomaryBase[lpt];
}

bool PpdevPort::Grant(std::uint16_t first, std::uint16_t last) {
    std::lock_guard lock(m_mutex);
    const int lpt = PortAt(first);
    if (lpt == 0 || last != first + kStatusOffset) {
        m_lastError = "No parallel port at I/O address " + std::to_string(first);
        return false;
    }
    if (m_fd[lpt] >= 0) { // claimed once already: a second claim would interleave frames
        m_lastError = DeviceName(lpt) + " is already in use";
        return false;
    }
    m_lastError = Claim(lpt);
    return m_lastError.empty();
}

std::string PpdevPort::Claim(int lpt) {
    const int fd = m_system.Open(DevicePath(lpt));
    if (fd < 0)
        return ClaimFailure(lpt, -fd);
    int result = m_system.Ioctl(fd, PPEXCL, nullptr);
    if (result == 0)
        result = m_system.Ioctl(fd, PPCLAIM, nullptr);
    if (result != 0) {
        m_system.Close(fd);
        return ClaimFailure(lpt, -result);
    }
    m_fd[lpt] = fd;
    return {};
}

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
