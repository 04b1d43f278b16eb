// Byte-range locks: exclusive per open, in one process and across
// processes, waiting about two seconds for a conflicting lock.
#include <gtest/gtest.h>

#include <string>

#include "os/os_error.h"
#include "os/os_file.h"
#include "os/os_test_util.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::TempDir;

constexpr int64_t kBase = 1000000000;
constexpr uint32_t kWait = 2000;

std::string MakeFile(const TempDir& dir) {
  std::string path = dir.File("t.dbf");
  testing_support::WriteFileBytes(path, std::vector<unsigned char>(200, 'x'));
  return path;
}

TEST(RangeLockTest, SecondOpenWaitsAboutTwoSecondsThenFails) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle a(path, kModeSharedWrite), b(path, kModeSharedWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(OsLock(a.handle(), kBase + 4, 1, kWait), kOsOk);
  uint32_t result = kOsOk;
  double seconds = SecondsOf([&] { result = OsLock(b.handle(), kBase + 4, 1, kWait); });
  EXPECT_EQ(result, kOsLockViolation);
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
  // Another record, and the header, are free at once.
  EXPECT_LT(SecondsOf([&] { EXPECT_EQ(OsLock(b.handle(), kBase + 5, 1, kWait), kOsOk); }), 1.0);
  EXPECT_EQ(OsLock(b.handle(), 0, 193, kWait), kOsOk);
  // The whole-table region holds every record byte.
  EXPECT_EQ(OsLock(b.handle(), kBase, kBase, 0), kOsLockViolation);
  // The same open may lock its own region again.
  EXPECT_EQ(OsLock(a.handle(), kBase + 4, 1, 0), kOsOk);
  EXPECT_EQ(OsUnlock(a.handle(), kBase + 4, 1), kOsOk);
  EXPECT_EQ(OsLock(b.handle(), kBase + 4, 1, 0), kOsOk);
}

TEST(RangeLockTest, ClosingAnOpenDropsOnlyItsLocks) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle a(path, kModeSharedWrite), b(path, kModeSharedWrite), c(path, kModeSharedWrite);
  ASSERT_EQ(OsLock(a.handle(), kBase + 1, 1, 0), kOsOk);
  ASSERT_EQ(OsLock(b.handle(), kBase + 2, 1, 0), kOsOk);
  a.Close();
  EXPECT_EQ(OsLock(c.handle(), kBase + 1, 1, 0), kOsOk);
  EXPECT_EQ(OsLock(c.handle(), kBase + 2, 1, 0), kOsLockViolation);
}

TEST(RangeLockTest, LockOfAnotherProcessIsWaitedFor) {
  TempDir dir;
  std::string path = MakeFile(dir);
  ForkedChild child([&](ParentEnd& link) {
    OsHandle h(path, kModeSharedWrite);
    if (OsLock(h.handle(), kBase, kBase, 0) != kOsOk) return 1;
    link.Send('L');
    char c;
    if (!link.Receive(&c, 10000)) return 2;
    // Release a little after the parent started waiting.
    usleep(300 * 1000);
    return OsUnlock(h.handle(), kBase, kBase) == kOsOk ? 0 : 3;
  });
  ASSERT_TRUE(child.Expect('L', 10000));
  OsHandle mine(path, kModeSharedWrite);
  // While the other process holds the whole table: refused after the wait.
  uint32_t result = kOsOk;
  double seconds = SecondsOf([&] { result = OsLock(mine.handle(), kBase + 7, 1, kWait); });
  EXPECT_EQ(result, kOsLockViolation);
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(OsLock(mine.handle(), 0, 193, 0), kOsOk);  // the header range does not overlap
  child.Send('U');
  seconds = SecondsOf([&] { result = OsLock(mine.handle(), kBase + 7, 1, kWait); });
  EXPECT_EQ(result, kOsOk);
  EXPECT_LT(seconds, 1.9);
  EXPECT_EQ(child.Wait(10000), 0);
}

TEST(RangeLockTest, ReadOnlyOpenLocksStillExcludeWriters) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle reader(path, kModeSharedRead), writer(path, kModeSharedWrite);
  ASSERT_EQ(OsLock(reader.handle(), kBase + 3, 1, 0), kOsOk);
  EXPECT_EQ(OsLock(writer.handle(), kBase + 3, 1, 0), kOsLockViolation);
  EXPECT_EQ(OsUnlock(reader.handle(), kBase + 3, 1), kOsOk);
  EXPECT_EQ(OsLock(writer.handle(), kBase + 3, 1, 0), kOsOk);
  EXPECT_EQ(OsLock(reader.handle(), kBase + 3, 1, 0), kOsLockViolation);
}

TEST(RangeLockTest, EmptyOrNegativeRangesAreRefused) {
  TempDir dir;
  OsHandle h(MakeFile(dir), kModeSharedWrite);
  EXPECT_EQ(OsLock(h.handle(), 0, 0, 0), kOsInvalidParameter);
  EXPECT_EQ(OsLock(h.handle(), -1, 1, 0), kOsInvalidParameter);
  EXPECT_EQ(OsUnlock(h.handle(), 5, 0), kOsInvalidParameter);
}

}  // namespace
}  // namespace tblkit
