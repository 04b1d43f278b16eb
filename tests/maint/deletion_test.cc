// Deletion marks: only byte 0 of the record changes, under the record's
// lock, and the caller's own locks end as the lock rules say.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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
using testing_support::CopyFile;
using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Exercises marking and unmarking records against a real table file in a temporary directory. The
// fixture builds a fresh five-record table before each of its tests; a test then compares the
// file's bytes or a record's text with what it expects and reads lockState, headerDirty and
// currentRecord straight from the table struct. lockState is -1 with no lock held, 0 for the whole
// table and otherwise the locked record's number. Armed faults make a chosen lock, read or write
// fail, and a forked child plays the competing writer.
constexpr size_t kHeader = 32 + 32 + 1;
// One mark byte plus the six bytes of ID. Record n starts at kHeader + (n - 1) * kRecord, so
// record 3 starts at 65 + 14 = 79.
constexpr size_t kRecord = 7;

class DeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<DbfFieldDesc> field = testing_support::FieldList({{"ID", 'C', 6}});
    path_ = dir_.File("MARKS.DBF");
    table_ = DbfCreate(path_.c_str(), 1, field.data(), nullptr);
    ASSERT_NE(table_, nullptr);
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(DbfAppend(table_), i);
      ASSERT_EQ(FldReplace(table_, 0, ("REC" + std::to_string(i)).c_str()), 0);
      ASSERT_EQ(DbfWriteRec(table_, i), 0);
    }
    // The setup writes records itself, so the flag is cleared here: a 1 seen later comes from the
    // call under test.
    table_->headerDirty = 0;
  }
  void TearDown() override {
    // Disarmed before closing, so a fault left over from a test that ended early cannot hit the
    // close's own I/O.
    tblkit::DisarmFaults();
    DbfCloseAll();
  }
  // True when another open of the file can lock record n at once.
  bool RecordFree(int32_t n) {
    uint32_t h;
    if (tblkit::OsOpen(path_.c_str(), tblkit::kOpenIfExists, tblkit::kModeSharedWrite, &h) != tblkit::kOsOk) {
      return false;
    }
    // Probes the lock byte of record n through a second handle. Nothing unlocks it explicitly: the
    // probe's lock has to end with the close below.
    const bool free = tblkit::OsLock(h, DBF_LOCK_BASE + n, 1, 0) == tblkit::kOsOk;
    tblkit::OsClose(h);
    return free;
  }
  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

TEST_F(DeletionTest, DeleteAndRecallChangeOnlyTheMarkByte) {
  std::vector<unsigned char> expected = ReadFileBytes(path_);
  ASSERT_EQ(DbfDelete(table_, 3), 0);
  EXPECT_EQ(DbfDeleted(table_), 1);
  EXPECT_EQ(DbfRecno(table_), 3);
  // The header is only flagged as changed: the whole-file comparison below still expects its old
  // bytes on disk.
  EXPECT_EQ(table_->headerDirty, 1);
  EXPECT_EQ(table_->lockState, -1);
  expected[kHeader + 2 * kRecord] = '*';
  EXPECT_EQ(ReadFileBytes(path_), expected);
  // Marking again rewrites the same byte.
  ASSERT_EQ(DbfDelete(table_, 3), 0);
  EXPECT_EQ(ReadFileBytes(path_), expected);

  // Leaving record 3 first shows that the mark is read per current record and that DbfRecall moves
  // to its record by itself.
  ASSERT_EQ(DbfGo(table_, 1), 1);
  EXPECT_EQ(DbfDeleted(table_), 0);
  ASSERT_EQ(DbfRecall(table_, 3), 0);
  EXPECT_EQ(DbfDeleted(table_), 0);
  EXPECT_EQ(DbfRecno(table_), 3);
  expected[kHeader + 2 * kRecord] = ' ';
  EXPECT_EQ(ReadFileBytes(path_), expected);
  ASSERT_EQ(DbfRecall(table_, 3), 0);
  EXPECT_EQ(ReadFileBytes(path_), expected);
}

TEST_F(DeletionTest, RecordsOutsideTheTableAreRefusedWithoutALock) {
  const std::vector<unsigned char> before = ReadFileBytes(path_);
  ASSERT_EQ(DbfGo(table_, 2), 2);
  // Below the first record, one past the last of five, and negative. Starting from record 2 makes
  // any move visible.
  for (int32_t n : {0, 6, -1}) {
    EXPECT_EQ(DbfDelete(table_, n), DBF_ERR_FAILED) << n;
    EXPECT_EQ(DbfRecall(table_, n), DBF_ERR_FAILED) << n;
    EXPECT_EQ(table_->currentRecord, 2) << n;
    EXPECT_EQ(table_->lockState, -1) << n;
  }
  EXPECT_EQ(ReadFileBytes(path_), before);
  EXPECT_EQ(table_->headerDirty, 0);
}

TEST_F(DeletionTest, WholeTableLockOfTheCallerStaysAndARecordLockEnds) {
  ASSERT_EQ(DbfLock(table_, 0), 0);
  ASSERT_EQ(DbfDelete(table_, 3), 0);
  // The whole-table lock already covers record 3, so the call neither replaces nor releases it.
  EXPECT_EQ(table_->lockState, 0);
  EXPECT_FALSE(RecordFree(1));
  ASSERT_EQ(DbfUnlock(table_, 0), 0);

  ASSERT_EQ(DbfLock(table_, 5), 0);
  ASSERT_EQ(DbfDelete(table_, 3), 0);
  // The lock on record 5 gives way to the one taken on record 3, which is released once the mark
  // is written, so neither is left.
  EXPECT_EQ(table_->lockState, -1);
  EXPECT_TRUE(RecordFree(5));
  EXPECT_TRUE(RecordFree(3));
}

TEST_F(DeletionTest, DeleteRereadsTheRecordDiscardingUnwrittenChanges) {
  ASSERT_EQ(DbfGo(table_, 2), 2);
  // Changes the buffer only, as no DbfWriteRec follows. The delete must bring back the stored
  // REC2, padded to six bytes, before it sets the mark.
  ASSERT_EQ(FldReplace(table_, 0, "CHANGE"), 0);
  ASSERT_EQ(DbfDelete(table_, 2), 0);
  EXPECT_EQ(std::string(table_->recordBuffer, kRecord), "*REC2  ");
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  EXPECT_EQ(std::string(b.begin() + kHeader + kRecord, b.begin() + kHeader + 2 * kRecord), "*REC2  ");
}

TEST_F(DeletionTest, RefusedLockWritesNothing) {
  const std::vector<unsigned char> before = ReadFileBytes(path_);
  tblkit::ArmFault(tblkit::FaultOp::kLock, 1, tblkit::kOsLockViolation);
  EXPECT_EQ(DbfDelete(table_, 4), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(path_), before);
  EXPECT_EQ(DbfDeleted(table_), 0);
  // The move to the record comes before the lock request, so a refused lock leaves the table on
  // record 4, unlike a record number out of range, which does not move it.
  EXPECT_EQ(table_->currentRecord, 4);
  EXPECT_EQ(table_->lockState, -1);
}

TEST_F(DeletionTest, FailedWriteIsReportedAndKeepsTheRecordLock) {
  const std::vector<unsigned char> before = ReadFileBytes(path_);
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 1, tblkit::kOsWriteFault);
  EXPECT_EQ(DbfDelete(table_, 4), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(path_), before);
  // After a failed write the caller still owns the record lock and has to release it, as the
  // DbfUnlock below does.
  EXPECT_EQ(table_->lockState, 4);
  EXPECT_FALSE(RecordFree(4));
  EXPECT_EQ(table_->headerDirty, 0);
  EXPECT_EQ(DbfUnlock(table_, 4), 0);
}

// A record that cannot be read whole is not rewritten: its mark would go
// out with blanks in place of the bytes that were not read.
TEST_F(DeletionTest, RecordThatCannotBeReadIsNotRewritten) {
  std::vector<unsigned char> cut = ReadFileBytes(path_);
  // 65 + 28 + 3 = 96 bytes: record 5 starts at 93 and keeps three of its seven bytes.
  cut.resize(kHeader + 4 * kRecord + 3);  // record 5 only partly in the file
  // The read that fails: the first, the one under the lock, or none (the
  // record is cut short in the file).
  for (int failingRead : {1, 2, 0}) {
    const bool injected = failingRead != 0;
    if (!injected) WriteFileBytes(path_, cut);
    const std::vector<unsigned char> before = ReadFileBytes(path_);
    const int32_t n = injected ? 3 : 5;
    for (bool del : {true, false}) {
      // Armed anew for each call, since the fault is disarmed after every one.
      if (injected) tblkit::ArmFault(tblkit::FaultOp::kRead, failingRead, tblkit::kOsReadFault);
      EXPECT_EQ(del ? DbfDelete(table_, n) : DbfRecall(table_, n), DBF_ERR_FAILED) << n;
      tblkit::DisarmFaults();
      EXPECT_EQ(ReadFileBytes(path_), before) << n;
      // Unlike a failed write, a failed read leaves no record lock behind.
      EXPECT_EQ(table_->lockState, -1) << n;
      EXPECT_TRUE(RecordFree(n)) << n;
      EXPECT_EQ(table_->headerDirty, 0) << n;
    }
  }
}

// Another process rewrites the record while DbfDelete waits for its lock:
// the mark goes onto the rewritten record, which is not overwritten with the
// image read before the lock was held.
TEST_F(DeletionTest, MarkGoesOntoARewriteMadeWhileWaitingForTheLock) {
  // The recall pass starts from the mark the delete pass left. Each pass writes a different text,
  // so the second cannot succeed on the first one's bytes.
  for (bool del : {true, false}) {
    const char* mark = del ? "*" : " ";
    const std::string newer = del ? "NEWER " : "NEWEST";
    // Each exit code names the step that failed in the child.
    ForkedChild child([&](ParentEnd& parent) {
      DbfTable* t = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
      if (t == nullptr || DbfLock(t, 2) != 0 || DbfGo(t, 2) != 2) return 1;
      if (!parent.Send('L') || !AwaitParent(parent, 'G')) return 2;
      // Time for the parent to read record 2 and start waiting for the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (FldReplace(t, 0, newer.c_str()) != 0 || DbfWriteRec(t, 2) != 0) return 3;
      if (DbfUnlock(t, 2) != 0) return 4;
      return DbfClose(t) == 0 ? 0 : 5;
    });
    // The child must hold the lock before the parent calls, or there would be no wait to test.
    ASSERT_TRUE(child.Expect('L', testing_support::kChildWaitMs));
    ASSERT_TRUE(child.Send('G'));
    // The lock wait inside this call has to outlast the child's 300 ms sleep and its write;
    // otherwise the call would fail.
    EXPECT_EQ(del ? DbfDelete(table_, 2) : DbfRecall(table_, 2), 0);
    EXPECT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
    const std::string stored = mark + newer;
    EXPECT_EQ(std::string(table_->recordBuffer, kRecord), stored);
    const std::vector<unsigned char> b = ReadFileBytes(path_);
    EXPECT_EQ(std::string(b.begin() + kHeader + kRecord, b.begin() + kHeader + 2 * kRecord), stored);
  }
}

TEST_F(DeletionTest, OnlyAnAsteriskCountsAsDeleted) {
  // Closed before the bytes are edited and opened again after, so the table works from the edited
  // file.
  DbfClose(table_);
  std::vector<unsigned char> b = ReadFileBytes(path_);
  b[kHeader] = 'X';
  b[kHeader + kRecord] = '*';
  WriteFileBytes(path_, b);
  table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table_, nullptr);
  ASSERT_EQ(DbfGo(table_, 1), 1);
  EXPECT_EQ(DbfDeleted(table_), 0);
  ASSERT_EQ(DbfGo(table_, 2), 2);
  EXPECT_EQ(DbfDeleted(table_), 1);
  // The blank image past the last record is not marked.
  ASSERT_EQ(DbfGo(table_, 5), 5);
  ASSERT_EQ(DbfSkip(table_, 1), DBF_EOF);
  EXPECT_EQ(DbfDeleted(table_), 0);
}

TEST(DeletionMarksTest, EmptyTableAndForeignDeletedRecords) {
  TempDir dir;
  DbfTable* empty = DbfCreate(dir.File("EMPTY.DBF").c_str(), 0, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(DbfDeleted(empty), 0);
  EXPECT_EQ(DbfDelete(empty, 1), DBF_ERR_FAILED);
  DbfClose(empty);

  // Works on copies, with the memo file beside the table under the same base name.
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBF", dir.File("PEOPLE.DBF"));
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBT", dir.File("PEOPLE.DBT"));
  DbfTable* people = DbfOpen(dir.File("PEOPLE.DBF").c_str(), DBF_OPEN_READONLY, nullptr);
  ASSERT_NE(people, nullptr);
  for (int32_t n = 1; n <= 6; ++n) {
    ASSERT_EQ(DbfGo(people, n), n);
    EXPECT_EQ(DbfDeleted(people), n == 3 ? 1 : 0) << n;
  }
  // A table open read-only cannot be marked.
  EXPECT_EQ(DbfRecall(people, 3), DBF_ERR_FAILED);
  DbfClose(people);
}

}  // namespace
