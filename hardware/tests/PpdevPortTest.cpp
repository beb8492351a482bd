// The ppdev backend's logic over a fake system-call layer.
#include "PpdevPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <linux/ppdev.h>
#include <map>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace {

/// Records every call; devices, open errors and ioctl errors are set by the test.
class FakeSystem final : public IPpdevSystem {
public:
    // LPT1 and LPT2 exist by default and LPT3 does not, so lookups can meet both outcomes without
    // any set-up.
    std::set<std::string> devices{"/dev/parport0", "/dev/parport1"};
    std::map<std::string, int> openError;    ///< path -> errno
    std::map<unsigned long, int> ioctlError; ///< request -> errno
    // One text per open, ioctl and close in call order, such as "PPCLAIM 5", so a test can compare
    // whole sequences. Exists and Holders leave no entry here.
    std::vector<std::string> calls;
    std::vector<unsigned char> written;
    unsigned char status = 0x5F;
    // Descriptors opened and not yet closed; an empty set after a failure or a release shows that
    // nothing leaked.
    std::set<int> openFds;
    std::vector<Holder> holders; ///< answer of Holders
    std::vector<std::string> holderQueries;

    bool Exists(const std::string& path) override { return devices.count(path) > 0; }
    // Follows the seam's convention: a descriptor on success, the negated errno on failure. The
    // attempt is logged before the error is looked up, so refused opens show in calls too.
    int Open(const std::string& path) override {
        calls.push_back("open " + path);
        if (openError.count(path))
            return -openError[path];
        const int fd = m_nextFd++;
        openFds.insert(fd);
        return fd;
    }
    // A programmed error returns before arg is touched: a failed PPWDATA leaves written unchanged,
    // and a failed PPRSTATUS leaves the caller's byte as it was.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        calls.push_back(Name(request) + " " + std::to_string(fd));
        if (ioctlError.count(request))
            return -ioctlError[request];
        // arg is dereferenced for the two data-carrying requests alone; the others may pass a null
        // pointer.
        if (request == PPWDATA)
            written.push_back(*static_cast<unsigned char*>(arg));
        if (request == PPRSTATUS)
            *static_cast<unsigned char*>(arg) = status;
        return 0;
    }
    void Close(int fd) override {
        calls.push_back("close " + std::to_string(fd));
        openFds.erase(fd);
    }
    // Gives the same answer for whatever path is asked and notes the path, so tests can check when
    // the search runs and for which device.
    std::vector<Holder> Holders(const std::string& path) override {
        holderQueries.push_back(path);
        return holders;
    }

private:
    static std::string Name(unsigned long request) {
        if (request == PPEXCL)
            return "PPEXCL";
        if (request == PPCLAIM)
            return "PPCLAIM";
        if (request == PPRELEASE)
            return "PPRELEASE";
        if (request == PPWDATA)
            return "PPWDATA";
        if (request == PPRSTATUS)
            return "PPRSTATUS";
        return "ioctl?";
    }
    // Successful opens get 5, 6 and so on, and a refused open uses up no number. The expected call
    // texts in the tests rely on this.
    int m_nextFd = 5;
};

using Calls = std::vector<std::string>;

TEST(PpdevPortLookup, APortExistsWhenItsDeviceDoes) {
    FakeSystem sys;
    PpdevPort port(sys);
    // Port numbers count from 1 and device nodes from 0: LPT1 is parport0 at 888 (0x378), LPT2 is
    // parport1 at 632 (0x278). A result of 0 means no such port.
    EXPECT_EQ(port.LookupBaseAddress(1), 888u);
    EXPECT_EQ(port.LookupBaseAddress(2), 632u);
    EXPECT_EQ(port.LookupBaseAddress(3), 0u) << "/dev/parport2 is missing";
    EXPECT_EQ(port.LookupBaseAddress(0), 0u);
    EXPECT_EQ(port.LookupBaseAddress(4), 0u);
    EXPECT_TRUE(sys.calls.empty()) << "looking up opens nothing";
    // The path is built from the number alone, whether or not the device exists.
    EXPECT_EQ(port.DevicePath(3), "/dev/parport2");
}

TEST(PpdevPortLookup, DeviceNodesFollowTheGivenPrefix) {
    FakeSystem sys;
    // Only the second node exists under this prefix. The index is appended directly to the prefix,
    // so LPT2 becomes /tmp/pp/port1.
    sys.devices = {"/tmp/pp/port1"};
    PpdevPort port(sys, "/tmp/pp/port");
    EXPECT_EQ(port.DevicePath(1), "/tmp/pp/port0");
    EXPECT_EQ(port.LookupBaseAddress(1), 0u);
    EXPECT_EQ(port.LookupBaseAddress(2), 632u);
    // Grant receives addresses, not a port number, and must map 632 back to LPT2 before it can
    // pick the device node.
    ASSERT_TRUE(port.Grant(632, 633));
    EXPECT_EQ(sys.calls.front(), "open /tmp/pp/port1");
}

TEST(PpdevPortAccess, GrantOpensClaimsExclusivelyAndReleaseGivesBack) {
    FakeSystem sys;
    PpdevPort port(sys);
    ASSERT_TRUE(port.Grant(632, 633));
    EXPECT_EQ(port.LastError(), "");
    // The order matters: ppdev accepts PPEXCL only before the port is claimed, so the exclusive
    // request has to come between open and PPCLAIM.
    EXPECT_EQ(sys.calls, (Calls{"open /dev/parport1", "PPEXCL 5", "PPCLAIM 5"}));
    sys.calls.clear();
    port.Release(632, 633);
    // The claim is given back while the descriptor is still valid, and the close follows.
    EXPECT_EQ(sys.calls, (Calls{"PPRELEASE 5", "close 5"}));
    EXPECT_TRUE(sys.openFds.empty());
}

// Each errno as the kernel gives it at that step. ENXIO means two different things: at open
// no driver serves the device file, at the claim the kernel refused to register us on the
// port because the printer driver lp or another program already is.
TEST(PpdevPortAccess, RefusalsReachTheUserAsClearMessages) {
    using Holders = std::vector<IPpdevSystem::Holder>;
    using Pieces = std::vector<std::string>;
    // One refusal at one step: either open fails with openErrno, or open succeeds and failingIoctl
    // fails with ioctlErrno.
    struct Case {
        const char* name;
        int openErrno; ///< errno of open, 0 for none
        // Request code to refuse; 0 leaves the ioctls alone, as neither PPEXCL nor PPCLAIM has
        // that value.
        unsigned long failingIoctl;
        int ioctlErrno;
        Holders holders; ///< other programs that have the device open
        Pieces message;  ///< pieces of LastError
        Pieces absent;   ///< pieces it must not have
    };
    // The holder list changes the advice for a busy port. With {4242, "labview"} the message names
    // that program and its pid and drops the rmmod hint; with an empty list it falls back to the
    // general wording about the printer driver. The absent pieces keep advice for one cause from
    // appearing under another.
    const std::vector<Case> cases{
        {"no permission",
         EACCES,
         0,
         0,
         {},
         {"Permission denied", "/dev/parport0 (LPT1)", "lp group", "usermod", "udev"},
         {"in use"}},
        {"not permitted", EPERM, 0, 0, {}, {"Permission denied", "/dev/parport0"}, {}},
        {"no device file",
         ENOENT,
         0,
         0,
         {},
         {"/dev/parport0 (LPT1) does not exist", "modprobe ppdev"},
         {"in use"}},
        {"no driver behind the file",
         ENXIO,
         0,
         0,
         {},
         {"No parallel port answers at /dev/parport0", "modprobe ppdev", "parport_pc"},
         {"in use"}},
        {"no device behind the file",
         ENODEV,
         0,
         0,
         {},
         {"No parallel port answers at /dev/parport0", "modprobe ppdev"},
         {"in use"}},
        {"busy at open",
         EBUSY,
         0,
         0,
         {},
         {"/dev/parport0 (LPT1) is in use by another program", "printer driver", "sudo rmmod lp"},
         {"modprobe"}},
        {"claim refused: printer driver or an exclusive holder",
         0,
         PPCLAIM,
         ENXIO,
         {},
         {"/dev/parport0 (LPT1) is in use by another program", "printer driver", "sudo rmmod lp"},
         {"modprobe", "No parallel port"}},
        {"claim refused, holder known",
         0,
         PPCLAIM,
         ENXIO,
         {{4242, "labview"}},
         {"is in use by another program: labview (pid 4242). Close that program"},
         {"rmmod"}},
        {"busy at exclusive, two holders",
         0,
         PPEXCL,
         EBUSY,
         {{17, "minicom"}, {4242, "labview"}},
         {"in use by another program: minicom (pid 17), labview (pid 4242)."},
         {}},
        {"busy at claim", 0, PPCLAIM, EBUSY, {}, {"in use by another program", "rmmod lp"}, {}},
        {"not a port device",
         0,
         PPEXCL,
         ENOTTY,
         {},
         {"/dev/parport0 (LPT1) is not a parallel port device"},
         {"in use"}},
        {"other at open", EIO, 0, 0, {}, {"Cannot open /dev/parport0 (LPT1): ", "error"}, {}},
        {"other at claim",
         0,
         PPCLAIM,
         EINVAL,
         {},
         {"Cannot claim /dev/parport0 (LPT1): Invalid argument"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case keeps programmed errors, logged calls and descriptor numbers from
        // carrying over.
        FakeSystem sys;
        sys.holders = c.holders;
        if (c.openErrno)
            sys.openError["/dev/parport0"] = c.openErrno;
        if (c.failingIoctl)
            sys.ioctlError[c.failingIoctl] = c.ioctlErrno;
        PpdevPort port(sys);
        EXPECT_FALSE(port.Grant(888, 889));
        const std::string message = port.LastError();
        for (const std::string& piece : c.message)
            EXPECT_NE(message.find(piece), std::string::npos) << piece << " in: " << message;
        for (const std::string& piece : c.absent)
            EXPECT_EQ(message.find(piece), std::string::npos) << piece << " in: " << message;
        // Also holds when open itself was refused, since no descriptor was handed out then.
        EXPECT_TRUE(sys.openFds.empty()) << "a failed claim closes the device";
        // Forgets the calls of the failed Grant, so that anything logged next can only come from
        // WriteByte.
        sys.calls.clear();
        port.WriteByte(888, 0x01);
        EXPECT_TRUE(sys.calls.empty()) << "nothing reaches a port we do not hold";
    }
}

TEST(PpdevPortAccess, OnlyABusyPortLooksForTheProgramHoldingIt) {
    FakeSystem sys;
    sys.openError["/dev/parport0"] = EACCES;
    // The claim error applies to any descriptor, yet LPT1 never reaches it because its open is
    // refused first. LPT2 opens and then fails at the claim, so one fake covers both kinds of
    // refusal.
    sys.ioctlError[PPCLAIM] = ENXIO;
    PpdevPort port(sys);
    EXPECT_FALSE(port.Grant(888, 889));
    EXPECT_TRUE(sys.holderQueries.empty());
    EXPECT_FALSE(port.Grant(632, 633));
    EXPECT_EQ(sys.holderQueries, (std::vector<std::string>{"/dev/parport1"}));
}

TEST(PpdevPortAccess, OddRangesAndSecondClaimsAreRefused) {
    FakeSystem sys;
    PpdevPort port(sys);
    EXPECT_FALSE(port.Grant(0, 1));
    // A range must be exactly the data and status registers, base to base + 1; 888 to 890 is one
    // address too long. Such requests are turned down before any system call.
    EXPECT_FALSE(port.Grant(888, 890));
    EXPECT_TRUE(sys.calls.empty());
    ASSERT_TRUE(port.Grant(888, 889));
    EXPECT_FALSE(port.Grant(888, 889));
    EXPECT_NE(port.LastError().find("already in use"), std::string::npos);
    // The refused second claim leaves the first one open and adds no descriptor of its own.
    EXPECT_EQ(sys.openFds.size(), 1u);
}

TEST(PpdevPortIo, DataWritesAndStatusReadsGoToTheClaimedDevice) {
    FakeSystem sys;
    PpdevPort port(sys);
    ASSERT_TRUE(port.Grant(888, 889));
    sys.calls.clear();
    port.WriteByte(888, 0x03);
    port.WriteByte(888, 0x04);
    EXPECT_EQ(port.ReadByte(889), 0x5F);
    port.WriteByte(889, 0x01); // the status register is read-only
    EXPECT_EQ(port.ReadByte(888), 0) << "data register reads are not ours to make";
    port.WriteByte(632, 0x01); // LPT2 was not claimed
    // Two data writes and one status read get through; the three accesses to the wrong register or
    // port leave no entry.
    EXPECT_EQ(sys.calls, (Calls{"PPWDATA 5", "PPWDATA 5", "PPRSTATUS 5"}));
    EXPECT_EQ(sys.written, (std::vector<unsigned char>{0x03, 0x04}));
    // Accesses that are ignored do not count as I/O errors; the counter is for system calls that
    // fail.
    EXPECT_EQ(port.IoErrors(), 0);

    sys.ioctlError[PPRSTATUS] = EIO;
    sys.ioctlError[PPWDATA] = EIO;
    // A failed status read yields 0 rather than the fake's 0x5F, so a caller has to consult
    // IoErrors to tell it from a real zero.
    EXPECT_EQ(port.ReadByte(889), 0);
    port.WriteByte(888, 0x01);
    // One for the failed read and one for the failed write.
    EXPECT_EQ(port.IoErrors(), 2);
}

TEST(PpdevPortAccess, DestructionGivesEveryClaimBack) {
    FakeSystem sys;
    {
        // The inner scope ends the port's life before the checks, while the fake it calls from its
        // destructor is still alive.
        PpdevPort port(sys);
        ASSERT_TRUE(port.Grant(888, 889));
        ASSERT_TRUE(port.Grant(632, 633));
    }
    EXPECT_TRUE(sys.openFds.empty());
    // Exactly one release per descriptor: 5 for LPT1 and 6 for LPT2. A second release would fail
    // here just as a missing one would.
    EXPECT_EQ(std::count(sys.calls.begin(), sys.calls.end(), "PPRELEASE 5"), 1);
    EXPECT_EQ(std::count(sys.calls.begin(), sys.calls.end(), "PPRELEASE 6"), 1);
}

} // namespace
