#pragma once

#include "IPpdevSystem.h"

/// The real system calls behind the ppdev backend.
class LinuxPpdevSystem final : public IPpdevSystem {
public:
    /// `procRoot` is where the process table is mounted.
    explicit LinuxPpdevSystem(std::string procRoot = "/proc");

    bool Exists(const std::string& path) override;
    int Open(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void Close(int fd) override;
    /// Looks through every process's open descriptors for the device (or file) at `path`.
    /// Processes whose descriptors this user may not read are not seen.
    std::vector<Holder> Holders(const std::string& path) override;

private:
    std::string m_procRoot;
};
