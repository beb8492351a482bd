#pragma once

#include <string>
#include <vector>

/// The few system calls the ppdev backend makes, behind an interface so that its logic can be
/// tested without a parallel port. Failures return the negated errno.
class IPpdevSystem {
public:
    /// A process that has a device open.
    struct Holder {
        int pid = 0;
        std::string command; ///< its command name, as `ps` shows it
    };

    virtual ~IPpdevSystem() = default;

    /// Whether a device node exists at `path`.
    virtual bool Exists(const std::string& path) = 0;
    /// Opens `path` for reading and writing; a descriptor (0 or more) or -errno.
    virtual int Open(const std::string& path) = 0;
    /// ioctl(fd, request, arg); 0 or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void Close(int fd) = 0;
    /// The other processes that have the device at `path` open (this process left out), as far
    /// as they can be seen; empty when none can.
    virtual std::vector<Holder> Holders(const std::string& path) = 0;
};
