// Read-only tables: their locks exclude every other table's, read-only ones
// included, between processes; they refuse every write and leave the files
// as they were; where the file cannot be opened for writing they still
// open, with locks that only tables able to write are kept out by.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/dbf_builder.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::AwaitParent;
using testing_support::ForkedChild;
using testing_support::kChildWaitMs;
using testing_support::ParentEnd;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int64_t kBase = DBF_LOCK_BASE;

class ReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
    path_ = dir_.File("PEOPLE.DBF");
    memoPath_ = dir_.File("PEOPLE.DBT");
    DbfTable* table = DbfCreate(path_.c_str(), 2, fields.data(), nullptr);
    ASSERT_NE(table, nullptr);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(DbfAppend(table), i);
      ASSERT_EQ(FldReplace(table, 0, ("N" + std::to_string(i)).c_str()), 0);
      ASSERT_EQ(DbfWriteRec(table, i), 0);
      ASSERT_EQ(MemoWrite(table, 1, i, "memo", 4), 4);
    }
    ASSERT_EQ(DbfClose(table), 0);
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  DbfTable* OpenReadOnly() {
    int16_t status = -1;
    DbfTable* table = DbfOpen(path_.c_str(), DBF_OPEN_READONLY, &status);
    EXPECT_EQ(status, 0);
    return table;
  }

  TempDir dir_;
  std::string path_, memoPath_;
};

// True when an open of the file through `mode` can lock the byte at once.
bool ByteFree(const std::string& path, uint16_t mode, int64_t at) {
  uint32_t h;
  if (tblkit::OsOpen(path.c_str(), tblkit::kOpenIfExists, mode, &h) != tblkit::kOsOk) return false;
  const bool free = tblkit::OsLock(h, at, 1, 0) == tblkit::kOsOk;
  tblkit::OsClose(h);
  return free;
}

TEST_F(ReadOnlyTest, LocksOfReadOnlyTablesInTwoProcessesExcludeEachOther) {
  DbfTable* table = OpenReadOnly();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(DbfLock(table, 2), 0);
  ForkedChild child([&](ParentEnd& parent) {
    DbfTable* other = DbfOpen(path_.c_str(), DBF_OPEN_READONLY, nullptr);
    if (other == nullptr) return 1;
    if (DbfLock(other, 2) != DBF_ERR_FAILED) return 2;  // waits, then fails
    if (DbfLock(other, 0) != DBF_ERR_FAILED) return 3;
    if (DbfLock(other, 3) != 0) return 4;
    if (!parent.Send('3') || !AwaitParent(parent, 'U')) return 5;
    if (DbfLock(other, 0) != 0) return 6;  // the parent released record 2
    return DbfClose(other) == 0 ? 0 : 7;
  });
  ASSERT_TRUE(child.Expect('3', kChildWaitMs));
  EXPECT_FALSE(ByteFree(path_, tblkit::kModeSharedRead, kBase + 3));
  EXPECT_EQ(DbfUnlock(table, 2), 0);
  ASSERT_TRUE(child.Send('U'));
  EXPECT_EQ(child.Wait(kChildWaitMs), 0);
  EXPECT_EQ(DbfClose(table), 0);
}

TEST_F(ReadOnlyTest, EveryWriteIsRefusedAndTheFilesStayAsTheyWere) {
  const std::vector<unsigned char> dbf = ReadFileBytes(path_), dbt = ReadFileBytes(memoPath_);
  DbfTable* table = OpenReadOnly();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(DbfGo(table, 2), 2);
  ASSERT_EQ(FldReplace(table, 0, "CHANGED"), 0);  // the buffer only
  EXPECT_EQ(DbfWriteRec(table, 2), DBF_ERR_FAILED);
  EXPECT_EQ(DbfWriteRec(table, 4), DBF_ERR_FAILED);
  EXPECT_EQ(DbfWriteRec(table, 0), DBF_ERR_FAILED);
  EXPECT_EQ(DbfAppend(table), -1);
  EXPECT_EQ(DbfAllocRec(table), -1);
  EXPECT_EQ(DbfDelete(table, 1), DBF_ERR_FAILED);
  DbfUnlock(table, 1);
  EXPECT_EQ(DbfRecall(table, 3), DBF_ERR_FAILED);
  DbfUnlock(table, 3);
  EXPECT_LT(MemoWrite(table, 1, 1, "new memo", 8), 0);
  EXPECT_EQ(table->recordCount, 3);
  EXPECT_EQ(table->headerDirty, 0);
  EXPECT_EQ(DbfClose(table), 0);
  EXPECT_EQ(ReadFileBytes(path_), dbf);
  EXPECT_EQ(ReadFileBytes(memoPath_), dbt);
}

// A file or file system that cannot be written (shown by an injected
// refusal, and by a file without write permission where the test does not
// run as root, who may write any file): the table opens through a read-only
// descriptor, reads, refuses writes, and its locks are shared.
TEST_F(ReadOnlyTest, FileThatCannotBeWrittenOpensWithSharedLocks) {
  enum class Refusal { kAccessDenied, kReadOnlyMount, kNoPermission };
  for (Refusal refusal : {Refusal::kAccessDenied, Refusal::kReadOnlyMount, Refusal::kNoPermission}) {
    const bool root = geteuid() == 0;
    if (refusal == Refusal::kNoPermission) {
      if (root) continue;
      ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    } else {
      tblkit::ArmFault(tblkit::FaultOp::kOpen, 1,
                       refusal == Refusal::kAccessDenied ? tblkit::kOsAccessDenied : tblkit::kOsInvalidAccess);
    }
    const std::vector<unsigned char> before = ReadFileBytes(path_);
    DbfTable* table = OpenReadOnly();
    tblkit::DisarmFaults();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->fieldPointers[0], 2), "N1");
    EXPECT_EQ(DbfWriteRec(table, 1), DBF_ERR_FAILED);
    ASSERT_EQ(DbfLock(table, 2), 0);
    EXPECT_TRUE(ByteFree(path_, tblkit::kModeSharedRead, kBase + 2));
    if (!root) chmod(path_.c_str(), 0644);
    EXPECT_FALSE(ByteFree(path_, tblkit::kModeSharedWrite, kBase + 2));
    EXPECT_EQ(DbfClose(table), 0);
    EXPECT_EQ(ReadFileBytes(path_), before);
  }
  // Only a refused write access falls back: a missing file is reported.
  tblkit::ArmFault(tblkit::FaultOp::kOpen, 1, tblkit::kOsFileNotFound);
  int16_t status = 0;
  EXPECT_EQ(DbfOpen(path_.c_str(), DBF_OPEN_READONLY, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_NOT_FOUND);
}

}  // namespace
