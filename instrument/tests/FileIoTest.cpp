/*
 * Tests the file helpers on real files in a temporary folder: atomic writing, whole-file reading
 * and folder creation. Most write tests check both the content and the folder listing, because a
 * write must leave either the complete new file or the old one, with no temporary file beside it.
 * The failure cases use real obstacles such as modes, links, a device and a size limit.
 */
#include "FileIo.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileIo, WritesANewFileAndReplacesAnOldOne) {
    TempDir dir;
    const std::string path = dir.File("out.csv");
    ASSERT_TRUE(FileIo::WriteAtomically(path, "first\n"));
    EXPECT_EQ(ReadFileText(path), "first\n");
    ASSERT_TRUE(FileIo::WriteAtomically(path, "second"));
    EXPECT_EQ(ReadFileText(path), "second");
    EXPECT_EQ(ListFolder(dir.Path()), "out.csv") << "no temporary file may be left";
}

// A temporary name made by adding to the target's name would be too long here. Where NAME_MAX is
// 255, the last round uses 251 letters plus ".csv". The second write covers replacing as well as
// creating.
TEST(FileIo, WritesFilesWithTheLongestNamesTheSystemAllows) {
    TempDir dir;
    for (const std::size_t length : {std::size_t(200), std::size_t(250), std::size_t(NAME_MAX)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".csv";
        ASSERT_TRUE(FileIo::WriteAtomically(dir.File(name), "first\n"));
        ASSERT_TRUE(FileIo::WriteAtomically(dir.File(name), "second\n"));
        EXPECT_EQ(ReadFileText(dir.File(name)), "second\n");
        EXPECT_EQ(ListFolder(dir.Path()), name) << "no temporary file may be left";
        ::unlink(dir.File(name).c_str());
    }
}

// A replacement made as a new file would get a mode of its own, so the old one has to be carried
// over.
TEST(FileIo, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const std::string path = dir.File("profile.ini");
    WriteFileText(path, "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(FileIo::WriteAtomically(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileIo, ReplacesTheFileBehindASymbolicLink) {
    TempDir dir;
    WriteFileText(dir.File("real.ini"), "old");
    // The link's target is relative, so it is resolved from the folder of the link and not from
    // the working directory.
    ASSERT_EQ(::symlink("real.ini", dir.File("link.ini").c_str()), 0);
    ASSERT_TRUE(FileIo::WriteAtomically(dir.File("link.ini"), "new"));
    EXPECT_EQ(ReadFileText(dir.File("real.ini")), "new");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a plain file.
    ASSERT_EQ(::lstat(dir.File("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileIo, FailsWithoutTouchingAnythingWhenTheTargetCannotBeWritten) {
    TempDir dir;
    // Root passes mode checks, so the read-only cases below mean something only while permissions
    // are enforced.
    PermissionsEnforced asUser;
    // missing folder
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("missing/out.csv"), "x"));
    EXPECT_EQ(ListFolder(dir.Path()), "");
    // a folder in the way
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("folder"), "x"));
    // read-only file
    WriteFileText(dir.File("ro.csv"), "keep");
    ::chmod(dir.File("ro.csv").c_str(), 0444);
    // The folder is writable, so renaming a new file over this one would work; the refusal has to
    // come from the file's own mode.
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("ro.csv"), "x"));
    EXPECT_EQ(ReadFileText(dir.File("ro.csv")), "keep");
    // read-only folder
    ASSERT_EQ(::mkdir(dir.File("locked").c_str(), 0700), 0);
    WriteFileText(dir.File("locked/old.csv"), "keep");
    ::chmod(dir.File("locked").c_str(), 0500);
    // The reverse case: the file may be written, but its folder allows no new entry and no rename.
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("locked/old.csv"), "x"));
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("locked/new.csv"), "x"));
    ::chmod(dir.File("locked").c_str(), 0700);
    EXPECT_EQ(ReadFileText(dir.File("locked/old.csv")), "keep");
    EXPECT_EQ(ListFolder(dir.File("locked")), "old.csv");
    EXPECT_EQ(ListFolder(dir.Path()), "folder locked ro.csv");
}

TEST(FileIo, AWriteThatFailsHalfWayLeavesTheOldFileAndNoPartialOne) {
    // A file size limit makes the write fail part way, as a full disk would.
    TempDir dir;
    const std::string path = dir.File("sweep.csv");
    WriteFileText(path, "old\n");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default this signal ends the process; once it is ignored, a write beyond the limit
    // returns an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Far below the 100000 bytes written, so the failure comes after some data is already out.
    // Only the soft limit changes, which lets the old one be restored.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = FileIo::WriteAtomically(path, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, oldHandler);
    // Checked only after the limit is lifted, so that the test's own output is not cut off by it.
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileText(path), "old\n");
    EXPECT_EQ(ListFolder(dir.Path()), "sweep.csv");
}

// The link leads to a device, which must be neither written to nor replaced by a regular file.
TEST(FileIo, RefusesATargetThatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(::symlink("/dev/null", dir.File("null.csv").c_str()), 0);
    EXPECT_FALSE(FileIo::WriteAtomically(dir.File("null.csv"), "x"));
    EXPECT_EQ(ListFolder(dir.Path()), "null.csv");
}

TEST(FileIo, ReadsWholeFilesAndTellsMissingFromUnreadable) {
    TempDir dir;
    std::string bytes = "stale";
    EXPECT_EQ(FileIo::ReadAll(dir.File("none"), bytes), FileIo::ReadResult::Missing);
    // The old content must be gone even when there is no file to read.
    EXPECT_EQ(bytes, "");
    // The explicit length keeps the zero byte and what follows; without it the string would end
    // after "a".
    const std::string content("a\0b\r\n", 5);
    WriteFileText(dir.File("f"), content);
    EXPECT_EQ(FileIo::ReadAll(dir.File("f"), bytes), FileIo::ReadResult::Ok);
    EXPECT_EQ(bytes, content);
    EXPECT_EQ(FileIo::ReadAll(dir.Path(), bytes), FileIo::ReadResult::Failed);
    PermissionsEnforced asUser;
    ::chmod(dir.File("f").c_str(), 0000);
    EXPECT_EQ(FileIo::ReadAll(dir.File("f"), bytes), FileIo::ReadResult::Failed);
}

TEST(FileIo, MakesMissingFolders) {
    TempDir dir;
    EXPECT_TRUE(FileIo::MakeDirectories(dir.File("a/b/c"), 0700));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    WriteFileText(dir.File("file"), "");
    // A regular file in the middle of the path cannot be turned into a folder.
    EXPECT_FALSE(FileIo::MakeDirectories(dir.File("file/sub"), 0700));
}

} // namespace
