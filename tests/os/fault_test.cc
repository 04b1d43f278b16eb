// Fault injection: the n-th call of one kind fails with the armed result,
// calls of other kinds and later calls are not touched.
#include "os/fault.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "os/c_file.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "os/os_test_util.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

class FaultTest : public ::testing::Test {
 protected:
  void TearDown() override { DisarmFaults(); }
  testing_support::TempDir dir_;
};

TEST_F(FaultTest, NthCallOfTheArmedKindFailsOnce) {
  std::string path = dir_.File("t.dbf");
  testing_support::WriteFileBytes(path, std::vector<unsigned char>(64, 'a'));
  OsHandle h(path, kModeSharedWrite);
  ASSERT_TRUE(h.ok());
  ArmFault(FaultOp::kRead, 2, kOsReadFault);
  char buf[4];
  uint32_t count;
  EXPECT_EQ(OsWrite(h.handle(), "b", 1, &count), kOsOk);  // another kind is not counted
  EXPECT_EQ(OsRead(h.handle(), buf, 4, &count), kOsOk);
  EXPECT_EQ(OsRead(h.handle(), buf, 4, &count), kOsReadFault);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(OsRead(h.handle(), buf, 4, &count), kOsOk);
}

TEST_F(FaultTest, EveryOsCallKindCanBeFailed) {
  std::string path = dir_.File("t.dbf");
  testing_support::WriteFileBytes(path, std::vector<unsigned char>(64, 'a'));
  OsHandle h(path, kModeSharedWrite);
  ASSERT_TRUE(h.ok());
  char buf[4];
  uint32_t count;
  uint32_t handle;
  struct Case {
    FaultOp op;
    uint32_t (*call)(uint32_t, const std::string&, char*, uint32_t*, uint32_t*);
  };
  const Case cases[] = {
      {FaultOp::kOpen, [](uint32_t, const std::string& p, char*, uint32_t*, uint32_t* out) {
         return OsOpen(p.c_str(), kOpenIfExists, kModeSharedRead, out);
       }},
      {FaultOp::kRead, [](uint32_t fd, const std::string&, char* b, uint32_t* n, uint32_t*) {
         return OsRead(fd, b, 4, n);
       }},
      {FaultOp::kWrite, [](uint32_t fd, const std::string&, char* b, uint32_t* n, uint32_t*) {
         return OsWrite(fd, b, 1, n);
       }},
      {FaultOp::kSeek, [](uint32_t fd, const std::string&, char*, uint32_t*, uint32_t*) { return OsSeek(fd, 3); }},
      {FaultOp::kLock, [](uint32_t fd, const std::string&, char*, uint32_t*, uint32_t*) {
         return OsLock(fd, 1000000001, 1, 0);
       }},
      {FaultOp::kUnlock, [](uint32_t fd, const std::string&, char*, uint32_t*, uint32_t*) {
         return OsUnlock(fd, 1000000001, 1);
       }},
      {FaultOp::kSize, [](uint32_t fd, const std::string&, char*, uint32_t*, uint32_t*) {
         int64_t size = 0;
         return OsFileSize(fd, &size);
       }},
  };
  for (const Case& c : cases) {
    ArmFault(c.op, 1, kOsGeneralFailure);
    EXPECT_EQ(c.call(h.handle(), path, buf, &count, &handle), kOsGeneralFailure) << static_cast<int>(c.op);
    uint32_t again = c.call(h.handle(), path, buf, &count, &handle);
    EXPECT_EQ(again, kOsOk) << static_cast<int>(c.op);
    if (c.op == FaultOp::kOpen && again == kOsOk) OsClose(handle);
  }
  // A refused close has released the descriptor, as close() on Linux does.
  ArmFault(FaultOp::kClose, 1, kOsInvalidHandle);
  EXPECT_EQ(OsClose(h.handle()), kOsInvalidHandle);
  EXPECT_EQ(fcntl(static_cast<int>(h.handle()), F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  h.Forget();
  const int16_t file = FileOpen(path.c_str(), kShareRead, 0, FileCreate::kOpenExisting);
  ASSERT_GE(file, 0);
  ArmFault(FaultOp::kClose, 1, kOsInvalidHandle);
  EXPECT_EQ(FileClose(file), -1);
  EXPECT_EQ(fcntl(file, F_GETFD), -1);
}

TEST_F(FaultTest, DisarmCancelsPendingFaults) {
  std::string path = dir_.File("t.dbf");
  testing_support::WriteFileBytes(path, {1, 2, 3});
  ArmFault(FaultOp::kOpen, 1, kOsAccessDenied);
  DisarmFaults();
  EXPECT_TRUE(OsHandle(path, kModeSharedRead).ok());
  ArmFault(FaultOp::kOpen, 1, kOsAccessDenied);
  ArmFault(FaultOp::kOpen, 2, kOsTooManyOpenFiles);  // replaces the first
  EXPECT_TRUE(OsHandle(path, kModeSharedRead).ok());
  EXPECT_EQ(OsHandle(path, kModeSharedRead).result(), kOsTooManyOpenFiles);
}

}  // namespace
}  // namespace tblkit
