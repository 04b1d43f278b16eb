// The header write-back: what it writes, what it keeps, its lock, and what
// closing a table writes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/forked_child.h"
#include "table/open_test_util.h"
#include "table/raw_dbf.h"
#include "table/registry.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::RawDbf;

// The people table with header bytes unlike a fresh one: date bytes 95, 7, 26 and filled reserved
// bytes, so a write-back that resets either shows up in a whole-file comparison.
RawDbf OddTable() {
  RawDbf raw = testing_support::PeopleTable();
  raw.date[0] = 95;
  raw.date[1] = 7;
  raw.date[2] = 26;
  raw.reservedFill = 0xAB;  // other writers keep flags and a language byte here
  return raw;
}

class WriteHeaderTest : public TableFilesTest {};

TEST_F(WriteHeaderTest, ClosingAnUnwrittenTableLeavesTheFileUnchanged) {
  RawDbf raw = OddTable();
  raw.version = 0x8B;
  raw.fields.push_back({"NOTES", 'M', 10});
  // Each record grows by ten characters, nine blanks and the digit, to match the width of the memo
  // field just added.
  for (std::string& r : raw.records) r += "         1";
  const std::string path = Write("odd.dbf", raw);
  const Bytes memo(1024, 0x5A);
  testing_support::WriteFileBytes(dir_.File("odd.dbt"), memo);
  const Bytes before = testing_support::ReadFileBytes(path);
  // With headerDirty left unset, closing must write nothing in any mode, neither to the table nor
  // to its memo file.
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY}) {
    DbfTable* t = DbfOpen(path.c_str(), mode, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DbfClose(t), 0);
    EXPECT_EQ(testing_support::ReadFileBytes(path), before) << mode;
    EXPECT_EQ(testing_support::ReadFileBytes(dir_.File("odd.dbt")), memo) << mode;
  }
}

TEST_F(WriteHeaderTest, KeepsTheDateReadAtOpenAndTheLargerCount) {
  const std::string path = Write("t.dbf", OddTable());
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  // Another process appended two records and changed the date and a
  // reserved byte since this table was opened.
  Bytes file = testing_support::ReadFileBytes(path);
  // Bytes 1 to 3 hold the date and 4 to 7 the record count. The open table still has the old
  // values in memory, so the write-back has to read the header again to notice these.
  file[1] = 27;
  file[2] = 1;
  file[3] = 2;
  PutI32(&file[4], 5);
  file[29] = 0x57;
  testing_support::WriteFileBytes(path, file);

  t->recordCount = 4;  // fewer than the file's count: the file's is kept
  EXPECT_EQ(DbfWriteHeader(t), 0);
  // The result mixes both sources: the date comes from the table in memory, while count 5 and byte
  // 29 stay as the file now has them.
  Bytes expected = file;
  expected[1] = 95;
  expected[2] = 7;
  expected[3] = 26;
  EXPECT_EQ(testing_support::ReadFileBytes(path), expected);

  t->recordCount = 9;  // more: stored
  EXPECT_EQ(DbfWriteHeader(t), 0);
  PutI32(&expected[4], 9);
  EXPECT_EQ(testing_support::ReadFileBytes(path), expected);
  EXPECT_EQ(t->recordCount, 9);
}

TEST_F(WriteHeaderTest, DirtyTableIsWrittenBackOnClose) {
  const std::string path = Write("t.dbf", OddTable());
  Bytes expected = testing_support::ReadFileBytes(path);
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  // No record is appended here; count and flag are set by hand. Only the count bytes may differ
  // after the close, because the date written back is the one read at open.
  t->recordCount = 7;
  t->headerDirty = 1;
  EXPECT_EQ(DbfClose(t), 0);
  PutI32(&expected[4], 7);
  EXPECT_EQ(testing_support::ReadFileBytes(path), expected);
}

TEST_F(WriteHeaderTest, FailedWriteBackStillClosesTheTable) {
  const std::string path = Write("t.dbf", OddTable());
  const Bytes before = testing_support::ReadFileBytes(path);
  {  // Read-only: the write is refused.
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_READONLY, nullptr);
    ASSERT_NE(t, nullptr);
    t->recordCount = 7;
    t->headerDirty = 1;
    EXPECT_EQ(DbfClose(t), DBF_ERR_FAILED);
  }
  // The system refuses the read, the seek or the write: 1, and the header
  // lock is released again.
  for (FaultOp op : {FaultOp::kRead, FaultOp::kSeek, FaultOp::kWrite}) {
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(t, nullptr);
    // A second handle on the same file. Its attempt to lock the whole header below succeeds only
    // if the failed write-back has given up its own lock.
    uint32_t other;
    ASSERT_EQ(OsOpen(path.c_str(), kOpenIfExists, kModeSharedWrite, &other), kOsOk);
    t->recordCount = 7;
    t->headerDirty = 1;
    // Read and write fail at their first call, but seek at its second, so the first seek of the
    // write-back still succeeds.
    ArmFault(op, op == FaultOp::kSeek ? 2 : 1, kOsGeneralFailure);
    EXPECT_EQ(DbfWriteHeader(t), 1) << static_cast<int>(op);
    DisarmFaults();
    EXPECT_EQ(OsLock(other, 0, t->headerLength, 0), kOsOk) << static_cast<int>(op);
    OsClose(other);
    // The failed call must leave headerDirty set, so that DbfClose tries the write-back again and
    // meets this newly armed fault. The close reports DBF_ERR_FAILED where DbfWriteHeader returned
    // 1.
    ArmFault(op, op == FaultOp::kSeek ? 2 : 1, kOsGeneralFailure);
    EXPECT_EQ(DbfClose(t), DBF_ERR_FAILED);
    DisarmFaults();
  }
  EXPECT_EQ(DbfRegistryCount(), 0);
  EXPECT_TRUE(NobodyHasOpen(path));
  EXPECT_EQ(testing_support::ReadFileBytes(path), before);
}

TEST_F(WriteHeaderTest, WaitsForTheHeaderLockThenFails) {
  const std::string path = Write("t.dbf", OddTable());
  const Bytes before = testing_support::ReadFileBytes(path);
  uint32_t holder;
  ASSERT_EQ(OsOpen(path.c_str(), kOpenIfExists, kModeSharedWrite, &holder), kOsOk);
  // Any overlap blocks the header lock, so one byte is enough. The holder keeps it until the end
  // of the test, and the write-back can never succeed.
  ASSERT_EQ(OsLock(holder, 10, 1, 0), kOsOk);  // one byte inside the header
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  t->recordCount = 7;
  t->headerDirty = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DbfClose(t), DBF_ERR_FAILED);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound shows that the close kept trying for the lock, the upper one that it gave up
  // instead of hanging.
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(DbfRegistryCount(), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(path), before);
  OsClose(holder);
}

TEST_F(WriteHeaderTest, WorksWhileAnotherProcessLocksTheWholeTable) {
  const std::string path = Write("t.dbf", OddTable());
  testing_support::ForkedChild child([&](testing_support::ParentEnd& parent) {
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
    // The child locks a range starting at DBF_LOCK_BASE, away from the header bytes, so the
    // parent's header lock does not collide with it.
    if (t == nullptr || OsLock(t->tableFile, DBF_LOCK_BASE, DBF_LOCK_BASE, 0) != kOsOk) return 1;
    parent.Send('L');
    char c;
    // Waiting here keeps the table open and the lock held until the parent has finished its write
    // and sends a byte.
    parent.Receive(&c, 10000);
    return 0;
  });
  ASSERT_TRUE(child.Expect('L', 10000));
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  t->recordCount = 8;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DbfWriteHeader(t), 0);
  // The blocked close in the test before takes at least 1.5 seconds, so finishing sooner shows
  // that this write did not wait out a lock.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
  EXPECT_EQ(GetI32(&testing_support::ReadFileBytes(path)[4]), 8);
  child.Send('X');
  EXPECT_EQ(child.Wait(10000), 0);
}

}  // namespace
}  // namespace tblkit
