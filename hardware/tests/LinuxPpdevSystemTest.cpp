// The ppdev backend over the real system calls: every refusal the kernel gives on this machine
// without a parallel port, and the search for the program that holds a device.
#include "LinuxPpdevSystem.h"
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "PpdevPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/ppdev.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A directory of its own under the temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvane-ppdev-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

/// A child process that opens `path` and keeps it open until this object goes away. Its
/// command name is `command`, so the parent can tell it from every other process.
class HoldingChild {
public:
    HoldingChild(const std::string& path, const char* command) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) { // the child: only async-signal-safe calls from here on
            ::close(ready[0]);
            ::close(release[1]);
            ::prctl(PR_SET_NAME, command, 0, 0, 0);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char opened = fd >= 0 ? 'y' : 'n';
            if (::write(ready[1], &opened, 1) != 1)
                ::_exit(1);
            char ignored;
            while (::read(release[0], &ignored, 1) > 0) {
            } // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char opened = 'n';
        m_holding = m_pid > 0 && ::read(ready[0], &opened, 1) == 1 && opened == 'y';
        ::close(ready[0]);
    }
    ~HoldingChild() { Finish(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    /// Lets the child close the file and end, and waits for it.
    void Finish() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    int Pid() const { return m_pid; }
    bool Holding() const { return m_holding; }

private:
    int m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

/// The real calls, except that the claim fails with `claimError`: the kernel answers PPCLAIM
/// with ENXIO when the printer driver lp or another program is registered on the port, which
/// a machine without a parallel port cannot provoke.
class RefusedClaim final : public IPpdevSystem {
public:
    explicit RefusedClaim(int claimError, std::string procRoot = "/proc")
        : m_real(std::move(procRoot)), m_claimError(claimError) {}
    bool Exists(const std::string& path) override { return m_real.Exists(path); }
    int Open(const std::string& path) override { return m_real.Open(path); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (request == PPEXCL)
            return 0;
        if (request == PPCLAIM)
            return -m_claimError;
        return m_real.Ioctl(fd, request, arg);
    }
    void Close(int fd) override { m_real.Close(fd); }
    std::vector<Holder> Holders(const std::string& path) override { return m_real.Holders(path); }

private:
    LinuxPpdevSystem m_real;
    int m_claimError;
};

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// --- refusals from the kernel

/// What sits at the device path of LPT1 and what the kernel answers for it.
struct RealCase {
    const char* name;
    /// Puts something at `device`; returns 0 or the errno of a set-up this machine refuses.
    std::function<int(const std::string& device)> setUp;
    int openErrno;  ///< what open(2) gives, 0 when it opens
    int ioctlErrno; ///< what the exclusive claim then gives
    std::vector<std::string> message;
};

/// What the kernel itself answers on `device`: the errno of open, or of the first ioctl.
std::pair<int, int> KernelAnswer(const std::string& device) {
    LinuxPpdevSystem sys;
    const int fd = sys.Open(device);
    if (fd < 0)
        return {-fd, 0};
    const int result = sys.Ioctl(fd, PPEXCL, nullptr);
    sys.Close(fd);
    return {0, -result};
}

/// Runs each case in a directory of its own, with the device prefix pointing there. Returns
/// the names of the cases this machine cannot set up (no privilege for it); every other case
/// must give its errno through the real calls and the message that belongs to it.
std::vector<std::string> CheckRefusals(const std::vector<RealCase>& cases) {
    std::vector<std::string> unreachable;
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_FALSE(dir.Path().empty());
        const std::string prefix = dir.Path() + "/parport";
        const std::string device = prefix + "0";
        if (const int refused = c.setUp(device); refused != 0) {
            unreachable.push_back(std::string(c.name) + " (" +
                                  std::generic_category().message(refused) + ")");
            continue;
        }
        const std::pair<int, int> answer = KernelAnswer(device);
        EXPECT_EQ(answer, std::make_pair(c.openErrno, c.ioctlErrno))
            << "the kernel gives another errno here than this case is about";

        LinuxPpdevSystem sys;
        PpdevPort port(sys, prefix);
        EXPECT_FALSE(port.Grant(888, 889));
        for (const std::string& piece : c.message)
            EXPECT_TRUE(Contains(port.LastError(), piece)) << piece << " in: " << port.LastError();
        EXPECT_TRUE(Contains(port.LastError(), device + " (LPT1)")) << port.LastError();
    }
    return unreachable;
}

int MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

int MakeFile(const std::string& path) {
    std::ofstream(path) << "not a port\n";
    return fs::exists(path) ? 0 : EIO;
}

int MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0 ? 0 : errno;
}

int LinkTo(const std::string& path, const char* target) {
    return ::symlink(target, path.c_str()) == 0 ? 0 : errno;
}

int MakeCharDevice(const std::string& path, unsigned major, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(major, minor)) == 0 ? 0 : errno;
}

/// A bound Unix socket; open(2) of a socket gives ENXIO. The socket stays bound after the
/// descriptor is closed, which is all the case needs.
int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        ::close(fd);
        return ENAMETOOLONG;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(PpdevRealCalls, RefusalsAnyMachineGivesNameTheirCause) {
    const std::vector<RealCase> cases{
        {"no device file",
         [](const std::string&) { return 0; },
         ENOENT,
         0,
         {"does not exist", "sudo modprobe ppdev"}},
        {"a directory",
         MakeDirectory,
         EISDIR,
         0,
         {"Cannot open ", std::generic_category().message(EISDIR)}},
        // The same errno as a device node of ppdev's major number when the driver is not loaded.
        {"a socket: no driver behind the file",
         MakeSocket,
         ENXIO,
         0,
         {"No parallel port answers at", "sudo modprobe ppdev"}},
        {"a regular file", MakeFile, 0, ENOTTY, {"is not a parallel port device"}},
        {"a FIFO", MakeFifo, 0, ENOTTY, {"is not a parallel port device"}},
        {"another character device",
         [](const std::string& device) { return LinkTo(device, "/dev/null"); },
         0,
         ENOTTY,
         {"is not a parallel port device"}},
    };
    const std::vector<std::string> unreachable = CheckRefusals(cases);
    EXPECT_TRUE(unreachable.empty()) << Joined(unreachable);
}

// These need what a test cannot count on: creating device nodes (CAP_MKNOD) and a writable
// mount of /proc/sys (whose read-only settings refuse writing even to root). The parport
// errors that need a port (ENXIO and EBUSY at the claim) are in PpdevPortTest, through the
// system-call seam, and below with a real holder.
TEST(PpdevRealCalls, RefusalsThatNeedPrivilegesNameTheirCause) {
    const std::vector<RealCase> cases{
        // Root too: a read-only kernel setting refuses opening for writing.
        {"no permission",
         [](const std::string& device) {
             if (const int e = KernelAnswer("/proc/sys/kernel/osrelease").first; e != EACCES)
                 return e != 0 ? e : EPERM;
             return LinkTo(device, "/proc/sys/kernel/osrelease");
         },
         EACCES,
         0,
         {"Permission denied", "lp group", "udev rule"}},
        // ppdev's own major number (99) with a minor beyond its 16 ports: ENXIO whether or not
        // the driver is loaded.
        {"ppdev node without a port",
         [](const std::string& device) { return MakeCharDevice(device, 99, 200); },
         ENXIO,
         0,
         {"No parallel port answers at", "sudo modprobe ppdev", "parport_pc"}},
        // A misc device (major 10) whose minor no driver serves.
        {"no device behind the node",
         [](const std::string& device) { return MakeCharDevice(device, 10, 250); },
         ENODEV,
         0,
         {"No parallel port answers at", "sudo modprobe ppdev"}},
    };
    const std::vector<std::string> unreachable = CheckRefusals(cases);
    if (!unreachable.empty())
        GTEST_SKIP() << "not reachable on this machine: " << Joined(unreachable);
}

// --- the program that holds a port

TEST(PpdevRealCalls, HoldersAreTheOtherProcessesThatHaveTheDeviceOpen) {
    TempDir dir;
    const std::string device = dir.Path() + "/parport0";
    ASSERT_EQ(MakeFile(device), 0);
    const int ours = ::open(device.c_str(), O_RDONLY | O_CLOEXEC); // never counted
    ASSERT_GE(ours, 0);

    LinuxPpdevSystem sys;
    EXPECT_TRUE(sys.Holders(device).empty());
    {
        HoldingChild child(device, "pp-holder-test");
        ASSERT_TRUE(child.Holding());
        const std::vector<IPpdevSystem::Holder> holders = sys.Holders(device);
        ASSERT_EQ(holders.size(), 1u);
        EXPECT_EQ(holders[0].pid, child.Pid());
        EXPECT_EQ(holders[0].command, "pp-holder-test");
        // Through another name of the same file.
        const std::string alias = dir.Path() + "/alias";
        ASSERT_EQ(LinkTo(alias, device.c_str()), 0);
        ASSERT_EQ(sys.Holders(alias).size(), 1u);
        EXPECT_EQ(sys.Holders(alias)[0].pid, child.Pid());
        child.Finish();
        EXPECT_TRUE(sys.Holders(device).empty()) << "the child closed it and ended";
    }
    ::close(ours);

    EXPECT_TRUE(sys.Holders(dir.Path() + "/missing").empty());
    LinuxPpdevSystem noProc(dir.Path() + "/no-proc-here");
    HoldingChild child(device, "pp-holder-test");
    ASSERT_TRUE(child.Holding());
    EXPECT_TRUE(noProc.Holders(device).empty()) << "an unreadable process table shows nobody";
}

// The whole path to the status line: CPllBoard opens LPT1 on the real calls, the claim is
// refused as the kernel refuses it for a port in use (ENXIO, or EBUSY), and the reason names
// the program that holds the device, found in the real process table.
TEST(PpdevRealCalls, ABusyPortNamesTheProgramHoldingIt) {
    struct Case {
        const char* name;
        int claimErrno;
        bool holderRuns;
        bool procReadable;
        std::vector<std::string> message;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases{
        {"exclusive holder",
         ENXIO,
         true,
         true,
         {"in use by another program: pp-holder-test (pid "},
         {"rmmod"}},
        {"busy", EBUSY, true, true, {"in use by another program: pp-holder-test (pid "}, {}},
        {"printer driver: no process holds it",
         ENXIO,
         false,
         true,
         {"in use by another program or by the kernel's printer driver", "sudo rmmod lp"},
         {"pid"}},
        {"process table unreadable",
         ENXIO,
         true,
         false,
         {"in use by another program or by the kernel's printer driver", "sudo rmmod lp"},
         {"pid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string prefix = dir.Path() + "/parport";
        ASSERT_EQ(MakeFile(prefix + "0"), 0);
        std::unique_ptr<HoldingChild> child;
        if (c.holderRuns) {
            child = std::make_unique<HoldingChild>(prefix + "0", "pp-holder-test");
            ASSERT_TRUE(child->Holding());
        }
        RefusedClaim sys(c.claimErrno, c.procReadable ? "/proc" : dir.Path() + "/no-proc-here");
        PpdevPort port(sys, prefix);
        ImmediateDelay delay;
        CPllBoard board(port, port, delay);

        EXPECT_EQ(board.Open(1, 24000000.0, 4.5), 0);
        const std::string reason = board.GetPortError();
        for (const std::string& piece : c.message)
            EXPECT_TRUE(Contains(reason, piece)) << piece << " in: " << reason;
        for (const std::string& piece : c.absent)
            EXPECT_FALSE(Contains(reason, piece)) << piece << " in: " << reason;
        if (child) {
            EXPECT_EQ(Contains(reason, "(pid " + std::to_string(child->Pid()) + ")"),
                      c.procReadable)
                << reason;
        }
        EXPECT_TRUE(Contains(reason, prefix + "0 (LPT1)")) << reason;
    }
}

} // namespace
