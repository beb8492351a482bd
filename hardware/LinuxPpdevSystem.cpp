/*
 * Passes the port calls on to the kernel and reports a failed open or ioctl as a negated errno,
 * retrying when a signal interrupts it. Holders walks the process table: for each numeric
 * directory other than our own it compares what the process's open descriptors refer to with the
 * device asked for.
 */
#include "LinuxPpdevSystem.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// unique_ptr does not call its deleter on null, so a failed opendir needs no special case.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Picks out process and descriptor entries, which also drops "." and "..". An empty name is
// refused.
bool AllDigits(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

/// The same device: a character device is the same whatever node names it; anything else is
/// the same file.
bool SameDevice(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether one of the descriptors listed in `fdDir` refers to `device`.
bool HoldsDevice(const std::string& fdDir, const struct stat& device) {
    const DirHandle dir(::opendir(fdDir.c_str()));
    if (!dir)
        return false; // gone, or not ours to look at
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!AllDigits(entry->d_name))
            continue;
        struct stat target {};
        const std::string link = fdDir + "/" + entry->d_name;
        // stat follows the link to the opened device itself. A descriptor closed since the listing
        // fails here and is skipped.
        if (::stat(link.c_str(), &target) == 0 && SameDevice(target, device))
            return true;
    }
    return false;
}

// Gives "?" when the process has ended or its name cannot be read, so a holder is still listed by
// its pid.
std::string CommandName(const std::string& processDir) {
    std::ifstream comm(processDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

} // namespace

LinuxPpdevSystem::LinuxPpdevSystem(std::string procRoot) : m_procRoot(std::move(procRoot)) {}

bool LinuxPpdevSystem::Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

int LinuxPpdevSystem::Open(const std::string& path) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from passing to programs started with exec, which would
        // hold the device open after our Close.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int LinuxPpdevSystem::Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ::ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    // A positive ioctl result is also turned into 0, so callers can test for != 0.
    return result < 0 ? -errno : 0;
}

void LinuxPpdevSystem::Close(int fd) {
    ::close(fd);
}

std::vector<IPpdevSystem::Holder> LinuxPpdevSystem::Holders(const std::string& path) {
    std::vector<Holder> holders;
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0)
        return holders;
    const DirHandle proc(::opendir(m_procRoot.c_str()));
    if (!proc)
        return holders;
    const int self = static_cast<int>(::getpid());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!AllDigits(entry->d_name))
            continue;
        const int pid = std::atoi(entry->d_name);
        if (pid == self)
            continue;
        const std::string processDir = m_procRoot + "/" + entry->d_name;
        if (HoldsDevice(processDir + "/fd", device))
            holders.push_back({pid, CommandName(processDir)});
    }
    return holders;
}
