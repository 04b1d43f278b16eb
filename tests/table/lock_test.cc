// Record and table locks: the lock-state rules within one table, checked
// against the byte-range locks a second open of the file sees, and the
// exclusion between two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "support/forked_child.h"
#include "tblkit32.h"

namespace {

constexpr int kWaitMs = testing_support::kChildWaitMs;
using testing_support::AwaitParent;

using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Record n is locked through the single byte at kBase + n, and the whole table through the kWhole
// bytes from kBase on. Record 4 is therefore byte kBase + 4, inside the table range, which is how
// the two kinds of lock exclude each other.
constexpr int64_t kBase = DBF_LOCK_BASE;
constexpr int64_t kWhole = 1000000000;

// A table of `records` blank records with one character field.
std::string MakeTable(const TempDir& dir, int records) {
  const std::vector<DbfFieldDesc> field = testing_support::FieldList({{"ID", 'C', 8}});
  const std::string path = dir.File("LOCKS.DBF");
  DbfTable* table = DbfCreate(path.c_str(), 1, field.data(), nullptr);
  if (table == nullptr) return "";
  for (int i = 0; i < records; ++i) DbfAllocRec(table);
  DbfClose(table);
  return path;
}

// True when another open of the file can lock the range at once.
bool RangeFree(const std::string& path, int64_t start, int64_t length) {
  uint32_t h;
  // A failed open also returns false, so a missing file looks the same as a locked range.
  if (tblkit::OsOpen(path.c_str(), tblkit::kOpenIfExists, tblkit::kModeSharedWrite, &h) != tblkit::kOsOk) {
    return false;
  }
  // The last argument is the time to wait; 0 makes a held range fail at once. The probe runs in
  // the same process as the table under test, so it depends on locks belonging to an open of the
  // file and not to the process.
  const bool free = tblkit::OsLock(h, start, length, 0) == tblkit::kOsOk;
  // Closing also gives up the lock the probe has just taken, so it does not stand in the way of
  // the table's next lock.
  tblkit::OsClose(h);
  return free;
}

bool RecordFree(const std::string& path, int32_t n) { return RangeFree(path, kBase + n, 1); }

double SecondsOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = MakeTable(dir_, 5);
    ASSERT_FALSE(path_.empty());
    table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(table_, nullptr);
    // lockState holds -1 for no lock, 0 for the whole table, or the number of the one locked
    // record.
    ASSERT_EQ(table_->lockState, -1);
  }
  void TearDown() override {
    // Faults are disarmed first so that one left over from a failed test cannot hit the closing of
    // the tables.
    tblkit::DisarmFaults();
    DbfCloseAll();
  }
  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

TEST_F(LockTest, LockingASecondRecordReleasesTheFirst) {
  EXPECT_EQ(DbfLock(table_, 3), 0);
  EXPECT_EQ(table_->lockState, 3);
  EXPECT_FALSE(RecordFree(path_, 3));
  EXPECT_TRUE(RecordFree(path_, 4));
  EXPECT_EQ(DbfLock(table_, 5), 0);
  EXPECT_EQ(table_->lockState, 5);
  EXPECT_TRUE(RecordFree(path_, 3));
  EXPECT_FALSE(RecordFree(path_, 5));
  // Locking the held record again keeps it locked.
  EXPECT_EQ(DbfLock(table_, 5), 0);
  EXPECT_FALSE(RecordFree(path_, 5));
}

TEST_F(LockTest, WholeTableLockCoversEveryRequestAndOnlyAWholeUnlockEndsIt) {
  EXPECT_EQ(DbfLock(table_, 0), 0);
  EXPECT_EQ(table_->lockState, 0);
  EXPECT_FALSE(RecordFree(path_, 1));
  // The last byte of the range is held and the one after it is free, which pins down its length.
  // The header's bytes are outside it too.
  EXPECT_FALSE(RangeFree(path_, kBase + kWhole - 1, 1));
  EXPECT_TRUE(RangeFree(path_, kBase + kWhole, 1));
  EXPECT_TRUE(RangeFree(path_, 0, table_->headerLength));
  // A whole-table lock answers this request before the record number is checked; without it,
  // record 7 of 5 would be refused.
  EXPECT_EQ(DbfLock(table_, 7), 0);  // beyond the count, yet covered
  EXPECT_EQ(table_->lockState, 0);
  // Nothing is released here: a record cannot be taken out of a whole-table lock.
  EXPECT_EQ(DbfUnlock(table_, 7), DBF_ERR_LOCK_STATE);
  EXPECT_EQ(table_->lockState, 0);
  EXPECT_FALSE(RecordFree(path_, 7));
  EXPECT_EQ(DbfUnlock(table_, 0), 0);
  EXPECT_EQ(table_->lockState, -1);
  EXPECT_TRUE(RangeFree(path_, kBase, kWhole));
}

TEST_F(LockTest, UnlockReleasesTheHeldRecordWhateverRecordItNames) {
  EXPECT_EQ(DbfUnlock(table_, 0), 0);  // nothing held
  EXPECT_EQ(DbfUnlock(table_, 2), 0);
  ASSERT_EQ(DbfLock(table_, 3), 0);
  // With a record lock held, the number passed is neither checked nor compared: asking for 9
  // releases record 3.
  EXPECT_EQ(DbfUnlock(table_, 9), 0);
  EXPECT_EQ(table_->lockState, -1);
  EXPECT_TRUE(RecordFree(path_, 3));
}

TEST_F(LockTest, RecordNumbersOutsideTheTableAreRefused) {
  ASSERT_EQ(DbfLock(table_, 2), 0);
  // The table has five records, so 6 is the first number past the end. The check comes before the
  // release of the held lock, so a bad number costs the caller nothing.
  for (int32_t n : {6, -1, -1000}) {
    EXPECT_EQ(DbfLock(table_, n), DBF_ERR_BAD_RECNO) << n;
    EXPECT_EQ(table_->lockState, 2) << n;
  }
  EXPECT_FALSE(RecordFree(path_, 2));
  EXPECT_EQ(DbfLock(table_, 5), 0);  // the last record
}

// The old lock is released before the new one is requested. When that release fails, record 4 is
// not requested at all and the state still names record 3, which remains locked.
TEST_F(LockTest, HeldRecordLockThatCannotBeReleasedRefusesTheNewLock) {
  ASSERT_EQ(DbfLock(table_, 3), 0);
  tblkit::ArmFault(tblkit::FaultOp::kUnlock, 1, tblkit::kOsGeneralFailure);
  EXPECT_EQ(DbfLock(table_, 4), DBF_ERR_LOCK_STATE);
  EXPECT_EQ(table_->lockState, 3);
  EXPECT_TRUE(RecordFree(path_, 4));
}

// By the time the new lock is refused the old one is gone, and it is not taken again. After
// DBF_ERR_FAILED a caller must not assume it still holds record 3.
TEST_F(LockTest, RefusedLockAfterReleasingTheHeldOneLeavesNothingHeld) {
  ASSERT_EQ(DbfLock(table_, 3), 0);
  tblkit::ArmFault(tblkit::FaultOp::kLock, 1, tblkit::kOsLockViolation);
  EXPECT_EQ(DbfLock(table_, 4), DBF_ERR_FAILED);
  EXPECT_EQ(table_->lockState, -1);
  EXPECT_TRUE(RecordFree(path_, 3));
  EXPECT_TRUE(RecordFree(path_, 4));
}

// The state changes only once the unlock has succeeded, so the caller can call DbfUnlock again, as
// the second call here does.
TEST_F(LockTest, RefusedUnlockKeepsTheLockState) {
  ASSERT_EQ(DbfLock(table_, 0), 0);
  tblkit::ArmFault(tblkit::FaultOp::kUnlock, 1, tblkit::kOsGeneralFailure);
  EXPECT_EQ(DbfUnlock(table_, 0), DBF_ERR_FAILED);
  EXPECT_EQ(table_->lockState, 0);
  EXPECT_EQ(DbfUnlock(table_, 0), 0);
  EXPECT_EQ(table_->lockState, -1);
}

// ---- Two processes -------------------------------------------------------

// The child opens the table, takes lock `n`, reports 'L', and on 'Q'
// releases it (by closing) and exits 0.
int HoldLock(const std::string& path, int32_t n, ParentEnd& ch) {
  // The exit codes differ by step, so a failing Wait in the parent tells whether the lock, the
  // report or the wait for 'Q' went wrong.
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  if (table == nullptr || DbfLock(table, n) != 0) return 1;
  if (!ch.Send('L')) return 2;
  if (!AwaitParent(ch, 'Q')) return 3;
  DbfClose(table);
  return 0;
}

// The lower bound shows that the lock was waited for and not refused at once, the upper one that
// the wait ends. The range is wide so that a slow machine does not fail the test.
void ExpectTimedOut(double seconds, const char* what) {
  EXPECT_GE(seconds, 1.5) << what;
  EXPECT_LT(seconds, 10.0) << what;
}

TEST_F(LockTest, RecordLockOfAnotherProcessExcludesThatRecordAndTheWholeTable) {
  ForkedChild child([&](ParentEnd& ch) { return HoldLock(path_, 4, ch); });
  // The parent goes on only after 'L', when the child is sure to hold its lock; otherwise the
  // parent might get there first.
  ASSERT_TRUE(child.Expect('L', kWaitMs));

  int16_t result = 0;
  ExpectTimedOut(SecondsOf([&] { result = DbfLock(table_, 4); }), "record 4");
  EXPECT_EQ(result, DBF_ERR_FAILED);
  EXPECT_EQ(table_->lockState, -1);
  // The child's one byte lies inside the whole-table range, so a single locked record is enough to
  // refuse it.
  ExpectTimedOut(SecondsOf([&] { result = DbfLock(table_, 0); }), "whole table");
  EXPECT_EQ(result, DBF_ERR_FAILED);
  // Record 5 has a byte of its own, so it is granted without the wait, even though record 4 is
  // held elsewhere.
  const double free = SecondsOf([&] { result = DbfLock(table_, 5); });
  EXPECT_EQ(result, 0);
  EXPECT_LT(free, 1.0);
  EXPECT_EQ(table_->lockState, 5);

  ASSERT_TRUE(child.Send('Q'));
  EXPECT_EQ(child.Wait(kWaitMs), 0);
  // The child's close released record 4.
  EXPECT_LT(SecondsOf([&] { result = DbfLock(table_, 4); }), 1.0);
  EXPECT_EQ(result, 0);
}

TEST_F(LockTest, WholeTableLockOfAnotherProcessExcludesEveryLockButNotTheHeaderWriteBack) {
  ForkedChild child([&](ParentEnd& ch) { return HoldLock(path_, 0, ch); });
  ASSERT_TRUE(child.Expect('L', kWaitMs));

  int16_t result = 0;
  ExpectTimedOut(SecondsOf([&] { result = DbfLock(table_, 3); }), "record 3");
  EXPECT_EQ(result, DBF_ERR_FAILED);
  ExpectTimedOut(SecondsOf([&] { result = DbfLock(table_, 0); }), "whole table");
  EXPECT_EQ(result, DBF_ERR_FAILED);
  int32_t appended = 0;
  // Appending needs none of the lock bytes the child holds, so it neither waits nor fails. The
  // table goes from 5 to 6 records, and the count at byte 4 of the file follows at once.
  EXPECT_LT(SecondsOf([&] { appended = DbfAllocRec(table_); }), 1.0);
  EXPECT_EQ(appended, 6);
  EXPECT_EQ(tblkit::GetI32(ReadFileBytes(path_).data() + 4), 6);

  ASSERT_TRUE(child.Send('Q'));
  EXPECT_EQ(child.Wait(kWaitMs), 0);
  EXPECT_EQ(DbfLock(table_, 0), 0);
}

// The same exclusion seen from the other side: the parent holds a record,
// the child cannot take the whole table until the parent unlocks.
TEST_F(LockTest, WholeTableLockWaitsForARecordLockToBeReleased) {
  ASSERT_EQ(DbfLock(table_, 2), 0);
  ForkedChild child([&](ParentEnd& ch) {
    DbfTable* table = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    if (table == nullptr) return 1;
    // This call runs into its time limit while the parent holds record 2. The child reports 'F'
    // only after that, so the parent cannot unlock too early and let the first attempt succeed.
    if (DbfLock(table, 0) != DBF_ERR_FAILED) return 2;  // times out
    if (!ch.Send('F') || !AwaitParent(ch, 'U')) return 3;
    if (DbfLock(table, 0) != 0) return 4;
    return 0;
  });
  ASSERT_TRUE(child.Expect('F', kWaitMs));
  EXPECT_EQ(DbfUnlock(table_, 2), 0);
  // Sent after the unlock, so the child's second attempt finds the range free and must succeed.
  ASSERT_TRUE(child.Send('U'));
  EXPECT_EQ(child.Wait(kWaitMs), 0);
}

}  // namespace
