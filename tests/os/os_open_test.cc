// Opening files through the OS layer: results for the ways an open fails,
// and the effects of the open flags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "os/os_test_util.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

using testing_support::TempDir;

TEST(OsOpenTest, FailuresReportTheirResultCodes) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("file"), {1, 2, 3});
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    uint16_t mode;
    uint32_t result;
  };
  const Case cases[] = {
      {dir.File("missing.dbf"), kModeSharedWrite, kOsFileNotFound},
      {dir.File("nodir/t.dbf"), kModeSharedWrite, kOsFileNotFound},
      {dir.File("file/t.dbf"), kModeSharedRead, kOsPathNotFound},  // a file used as a directory
      {dir.File("sub"), kModeSharedWrite, kOsAccessDenied},        // a directory used as a file
      {dir.File("sub"), kModeSharedRead, kOsAccessDenied},
      {"", kModeSharedRead, kOsFileNotFound},
      {dir.File(std::string(5000, 'x')), kModeSharedRead, kOsPathNotFound},
  };
  for (const Case& c : cases) {
    uint32_t handle = 12345;
    EXPECT_EQ(OsOpen(c.path.c_str(), kOpenIfExists, c.mode, &handle), c.result) << c.path.substr(0, 80);
  }
  uint32_t handle;
  EXPECT_EQ(OsOpen(dir.File("file").c_str(), 0x0000, kModeSharedWrite, &handle), kOsInvalidParameter);
}

TEST(OsOpenTest, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  std::string fifo = dir.File("pipe.dbf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // In a child, so a regression that blocks shows as a time-out, not a hang.
  testing_support::ForkedChild child([&](testing_support::ParentEnd&) {
    uint32_t handle;
    uint32_t ro = OsOpen(fifo.c_str(), kOpenIfExists, kModeSharedRead, &handle);
    uint32_t rw = OsOpen(fifo.c_str(), kOpenIfExists, kModeSharedWrite, &handle);
    return ro == kOsAccessDenied && rw == kOsAccessDenied ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

TEST(OsOpenTest, OpenFlagsCreateReplaceOrRequireTheFile) {
  TempDir dir;
  std::string path = dir.File("new.dbf");
  uint32_t handle;
  EXPECT_EQ(OsOpen(path.c_str(), kOpenIfExists, kModeSharedWrite, &handle), kOsFileNotFound);
  EXPECT_FALSE(access(path.c_str(), F_OK) == 0);
  {
    OsHandle created(path, kModeExclusive, kCreateOrReplace);
    ASSERT_TRUE(created.ok());
    uint32_t count = 0;
    EXPECT_EQ(OsWrite(created.handle(), "abcdef", 6, &count), kOsOk);
    EXPECT_EQ(count, 6u);
  }
  {
    OsHandle existing(path, kModeSharedRead);
    ASSERT_TRUE(existing.ok());
    char buf[8] = {};
    EXPECT_TRUE(OsReadAt(existing.handle(), 2, buf, 4));
    EXPECT_EQ(std::string(buf), "cdef");
    // Reading past the end is short, not an error; the positioned form says so.
    uint32_t count = 99;
    EXPECT_EQ(OsSeek(existing.handle(), 4), kOsOk);
    EXPECT_EQ(OsRead(existing.handle(), buf, 8, &count), kOsOk);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(OsReadAt(existing.handle(), 4, buf, 8));
    // A read-only open cannot write.
    EXPECT_NE(OsWrite(existing.handle(), "x", 1, &count), kOsOk);
    EXPECT_FALSE(OsWriteAt(existing.handle(), 0, "x", 1));
    EXPECT_EQ(OsSeek(existing.handle(), -1), kOsInvalidParameter);
  }
  EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 6u);
}

TEST(OsOpenTest, HandlesAreNotInheritedAcrossExec) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("t.dbf"), {1});
  for (uint16_t mode : {kModeExclusive, kModeSharedRead, kModeSharedWrite}) {
    OsHandle h(dir.File("t.dbf"), mode);
    ASSERT_TRUE(h.ok());
    int flags = fcntl(static_cast<int>(h.handle()), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC) << mode;
  }
}

// A file opened for reading can write underneath, so that its locks are
// exclusive; it refuses every write, and the descriptor number, once
// closed, is an ordinary descriptor again.  Where the file cannot be opened
// for writing, the descriptor is read-only and its locks are shared.
TEST(OsOpenTest, OpenForReadingLocksExclusivelyAndRefusesEveryWrite) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  testing_support::WriteFileBytes(path, {1, 2, 3});
  // The injected result stands for the file system's refusal of writing.
  for (uint32_t refusal : {kOsOk, kOsAccessDenied, kOsInvalidAccess}) {
    if (refusal != kOsOk) ArmFault(FaultOp::kOpen, 1, refusal);
    uint32_t h = 0;
    bool exclusive = refusal != kOsOk;
    ASSERT_EQ(OsOpenForReading(path.c_str(), kModeSharedRead, &h, &exclusive), kOsOk) << refusal;
    DisarmFaults();
    EXPECT_EQ(exclusive, refusal == kOsOk);
    const int access = fcntl(static_cast<int>(h), F_GETFL) & O_ACCMODE;
    EXPECT_EQ(access, refusal == kOsOk ? O_RDWR : O_RDONLY);
    uint32_t count = 7;
    EXPECT_NE(OsWrite(h, "x", 1, &count), kOsOk);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(OsWriteAt(h, 1, "x", 1));
    char back[3];
    EXPECT_TRUE(OsReadAt(h, 0, back, 3));
    // A lock through a read-only descriptor is excluded only by an exclusive lock.
    ASSERT_EQ(OsLock(h, 100, 1, 0), kOsOk);
    {
      OsHandle reader(path, kModeSharedRead);
      ASSERT_TRUE(reader.ok());
      EXPECT_EQ(OsLock(reader.handle(), 100, 1, 0) == kOsOk, refusal != kOsOk) << refusal;
    }
    EXPECT_EQ(OsClose(h), kOsOk);

    // The same number, opened for writing, writes.
    OsHandle writer(path, kModeSharedWrite);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(writer.handle(), h);
    EXPECT_TRUE(OsWriteAt(writer.handle(), 3, "w", 1));
  }
  EXPECT_EQ(testing_support::ReadFileBytes(path), (std::vector<unsigned char>{1, 2, 3, 'w'}));

  // Only a refused write access falls back: other failures are reported.
  for (uint32_t failure : {kOsFileNotFound, kOsSharingViolation, kOsTooManyOpenFiles}) {
    ArmFault(FaultOp::kOpen, 1, failure);
    uint32_t h = 0;
    bool exclusive = true;
    EXPECT_EQ(OsOpenForReading(path.c_str(), kModeSharedRead, &h, &exclusive), failure);
    DisarmFaults();
  }
  uint32_t h = 0;
  bool exclusive = true;
  EXPECT_EQ(OsOpenForReading(dir.File("none.dbf").c_str(), kModeSharedRead, &h, &exclusive), kOsFileNotFound);
}

TEST(OsErrorTest, ErrnoValuesMapToResultCodes) {
  const std::pair<int, uint32_t> cases[] = {
      {0, kOsOk},
      {ENOENT, kOsFileNotFound},
      {ENOTDIR, kOsPathNotFound},
      {ENAMETOOLONG, kOsPathNotFound},
      {ELOOP, kOsPathNotFound},
      {EMFILE, kOsTooManyOpenFiles},
      {ENFILE, kOsTooManyOpenFiles},
      {EACCES, kOsAccessDenied},
      {EPERM, kOsAccessDenied},
      {EISDIR, kOsAccessDenied},
      {EROFS, kOsInvalidAccess},
      {EBADF, kOsInvalidHandle},
      {EIO, kOsWriteFault},
      {ENOSPC, kOsDiskFull},
      {EAGAIN, kOsLockViolation},
      {EINVAL, kOsInvalidParameter},
      {EXDEV, kOsGeneralFailure},
  };
  for (const auto& [err, result] : cases) EXPECT_EQ(OsResultFromErrno(err), result) << err;
}

}  // namespace
}  // namespace tblkit
