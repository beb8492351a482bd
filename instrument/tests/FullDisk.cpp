/*
 * Gives tests a folder on which writes fail for lack of room. The constructor tries to mount a
 * small memory file system; where that is not permitted, Fill falls back to a file size limit on
 * the whole process. Files that a test needs go in through Put before Fill, and LiftLimit or the
 * destructor ends the limit.
 */
#include "FullDisk.h"

#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFiller = ".filler";
constexpr const char* kTmpfsOptions = "size=256k,mode=0700";

} // namespace

FullDisk::FullDisk() {
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp, so the path stays valid if the working directory
    // changes.
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/korvane-full-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    m_mounted =
        ::mount("korvane-full", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kTmpfsOptions) == 0;
}

FullDisk::~FullDisk() {
    // The limit goes first, then the mount, and only then is the folder itself removed.
    LiftLimit();
    if (m_mounted) {
        ::umount2(m_path.c_str(), MNT_DETACH);
    }
    std::error_code error;
    // The error code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(m_path, error);
}

void FullDisk::Put(const std::string& name, const std::string& bytes) const {
    WriteFileText(File(name), bytes);
}

void FullDisk::Fill() {
    if (m_mounted) {
        const int fd =
            ::open(File(kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw std::runtime_error("cannot create the filler");
        }
        const std::vector<char> chunk(4096, 'f');
        // A short write still counts as progress; the loop ends at the first real error.
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n > 0) {
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Smaller pieces take what the last chunk left over.
        while (::write(fd, chunk.data(), 1) == 1) {
        }
        ::close(fd);
        return;
    }
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    m_oldLimit[0] = old.rlim_cur;
    m_oldLimit[1] = old.rlim_max;
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A file can hold 16 bytes and the 17th fails, in any folder this process writes to.
    small.rlim_cur = 16;
    m_limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

void FullDisk::LiftLimit() {
    if (!m_limited) {
        return;
    }
    rlimit old{};
    old.rlim_cur = m_oldLimit[0];
    old.rlim_max = m_oldLimit[1];
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, m_oldHandler);
    // Makes a second call harmless, such as the destructor's after a test lifted the limit itself.
    m_limited = false;
}

std::string FullDisk::Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        const std::string name = entry.path().filename().string();
        // The filler is left out, so a listing shows the same names whichever method is in use.
        if (name != kFiller) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified; sorting lets tests compare the text directly.
    std::sort(names.begin(), names.end());
    std::ostringstream text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text << (i ? " " : "") << names[i];
    }
    return text.str();
}
