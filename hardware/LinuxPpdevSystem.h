#pragma once

#include "IPpdevSystem.h"

/// The real system calls behind the ppdev backend.
class LinuxPpdevSystem final : public IPpdevSystem {
public:
    bool Exists(const std::string& path) override;
    int Open(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void Close(int fd) override;
};
