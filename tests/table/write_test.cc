// Appending and writing records: positions and counts taken from the file,
// the header bytes after appends and writes, failed writes that lose
// nothing, and two processes appending to one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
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
using testing_support::WriteFileBytes;

// NAME C(10), BORN D(8), OK L(1): header 129 bytes, records of 20.
std::string MakePeople(const TempDir& dir) {
  const std::vector<DbfFieldDesc> fields =
      testing_support::FieldList({{"NAME", 'C', 10}, {"BORN", 'D', 8}, {"OK", 'L', 1}});
  const std::string path = dir.File("PEOPLE.DBF");
  DbfTable* table = DbfCreate(path.c_str(), 3, fields.data(), nullptr);
  if (table == nullptr) return "";
  DbfClose(table);
  return path;
}

// The record image " <name padded to 10>19991231Y".
std::string Image(const std::string& name) {
  std::string s = " " + name;
  s.resize(11, ' ');
  return s + "19991231Y";
}

void Fill(DbfTable* table, const std::string& name) {
  const std::string image = Image(name);
  std::memcpy(table->recordBuffer, image.data(), image.size());
}

std::string StoredRecord(const std::vector<unsigned char>& file, int32_t n) {
  const size_t at = 129 + static_cast<size_t>(n - 1) * 20;
  if (file.size() < at + 20) return "<past the end>";
  return std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 20);
}

int32_t StoredCount(const std::string& path) { return tblkit::GetI32(ReadFileBytes(path).data() + 4); }

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = MakePeople(dir_);
    ASSERT_FALSE(path_.empty());
    table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }
  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

TEST_F(WriteTest, AllocRecAddsABlankRecordAndWritesTheCountAtOnce) {
  EXPECT_EQ(DbfAllocRec(table_), 1);
  EXPECT_EQ(table_->recordCount, 1);
  EXPECT_EQ(table_->currentRecord, 1);
  EXPECT_EQ(table_->recordBuffer[0], '\0');  // the buffer is not touched
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  ASSERT_EQ(b.size(), 129u + 20 + 1);
  EXPECT_EQ(tblkit::GetI32(b.data() + 4), 1);
  EXPECT_EQ(StoredRecord(b, 1), std::string(20, ' '));
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(DbfAllocRec(table_), 2);
  EXPECT_EQ(StoredCount(path_), 2);
  EXPECT_EQ(ReadFileBytes(path_).size(), 129u + 40 + 1);
}

TEST_F(WriteTest, AppendsTakeTheirPositionAndCountFromTheFile) {
  DbfTable* other = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(other, nullptr);
  for (const char* name : {"ONE", "TWO"}) {
    Fill(other, name);
    ASSERT_EQ(DbfWriteRec(other, 0), 0);
  }
  ASSERT_EQ(other->recordCount, 2);
  EXPECT_EQ(table_->recordCount, 0);
  EXPECT_EQ(DbfAllocRec(table_), 3);  // not its own count + 1
  Fill(table_, "THREE");
  ASSERT_EQ(DbfWriteRec(table_, 3), 0);
  Fill(other, "FOUR");
  ASSERT_EQ(DbfWriteRec(other, 0), 0);
  EXPECT_EQ(other->currentRecord, 4);
  DbfClose(other);
  DbfClose(table_);
  table_ = nullptr;
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  EXPECT_EQ(tblkit::GetI32(b.data() + 4), 4);
  EXPECT_EQ(StoredRecord(b, 1), Image("ONE"));
  EXPECT_EQ(StoredRecord(b, 2), Image("TWO"));
  EXPECT_EQ(StoredRecord(b, 3), Image("THREE"));
  EXPECT_EQ(StoredRecord(b, 4), Image("FOUR"));
  EXPECT_EQ(b.size(), 129u + 80 + 1);
}

TEST_F(WriteTest, AppendMakesTheBlankRecordCurrent) {
  ASSERT_EQ(DbfAllocRec(table_), 1);
  Fill(table_, "FIRST");
  ASSERT_EQ(DbfWriteRec(table_, 1), 0);
  ASSERT_EQ(DbfGo(table_, 1), 1);
  EXPECT_EQ(DbfAppend(table_), 2);
  EXPECT_EQ(table_->currentRecord, 2);
  EXPECT_EQ(std::string(table_->recordBuffer, 20), std::string(20, ' '));
  // The usual pattern: append, change fields, write the current record.
  ASSERT_EQ(FldReplace(table_, 0, "SECOND"), 0);
  ASSERT_EQ(DbfWriteRec(table_, DbfRecno(table_)), 0);
  EXPECT_EQ(StoredRecord(ReadFileBytes(path_), 2).substr(0, 11), " SECOND    ");
}

TEST_F(WriteTest, WriteRecReplacesExactlyThatRecord) {
  for (const char* name : {"A", "B", "C"}) {
    Fill(table_, name);
    ASSERT_EQ(DbfWriteRec(table_, 0), 0);
  }
  std::vector<unsigned char> before = ReadFileBytes(path_);
  Fill(table_, "NEW B");
  ASSERT_EQ(DbfWriteRec(table_, 2), 0);
  EXPECT_EQ(table_->currentRecord, 2);
  EXPECT_EQ(table_->headerDirty, 1);
  std::vector<unsigned char> after = ReadFileBytes(path_);
  const std::string image = Image("NEW B");
  std::copy(image.begin(), image.end(), before.begin() + 129 + 20);
  EXPECT_EQ(after, before);
  EXPECT_EQ(DbfWriteRec(table_, -1), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(path_), after);
}

TEST_F(WriteTest, DateBytesStayAsCreatedThroughAppendsWritesAndCloses) {
  DbfClose(table_);
  std::vector<unsigned char> b = ReadFileBytes(path_);
  b[1] = 99;
  b[2] = 12;
  b[3] = 31;
  WriteFileBytes(path_, b);
  for (int round = 0; round < 2; ++round) {
    table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(table_, nullptr);
    Fill(table_, "X");
    ASSERT_EQ(DbfWriteRec(table_, 0), 0);
    ASSERT_EQ(DbfWriteRec(table_, 1), 0);
    b = ReadFileBytes(path_);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 1, b.begin() + 4), (std::vector<unsigned char>{99, 12, 31}));
    ASSERT_EQ(DbfClose(table_), 0);
    b = ReadFileBytes(path_);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 1, b.begin() + 4), (std::vector<unsigned char>{99, 12, 31}));
    EXPECT_EQ(tblkit::GetI32(b.data() + 4), round + 1);
  }
  table_ = nullptr;
}

// A record that was never written must not be counted: a refused read,
// seek or write of the append leaves file and table as they were.
TEST_F(WriteTest, FailedAllocationChangesNothing) {
  ASSERT_EQ(DbfAllocRec(table_), 1);
  table_->headerDirty = 0;
  const std::vector<unsigned char> before = ReadFileBytes(path_);
  struct Case {
    tblkit::FaultOp op;
    int nth;
  };
  const Case cases[] = {{tblkit::FaultOp::kRead, 1}, {tblkit::FaultOp::kSeek, 1},
                        {tblkit::FaultOp::kSeek, 2}, {tblkit::FaultOp::kWrite, 1}};
  for (const Case& c : cases) {
    for (bool append : {false, true}) {
      tblkit::ArmFault(c.op, c.nth, tblkit::kOsDiskFull);
      EXPECT_EQ(append ? DbfAppend(table_) : DbfAllocRec(table_), -1);
      tblkit::DisarmFaults();
      EXPECT_EQ(table_->recordCount, 1);
      EXPECT_EQ(table_->currentRecord, 1);
      EXPECT_EQ(table_->headerDirty, 0);
      EXPECT_EQ(ReadFileBytes(path_), before);
    }
  }
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 1, tblkit::kOsDiskFull);
  Fill(table_, "LOST");
  EXPECT_EQ(DbfWriteRec(table_, 0), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(WriteTest, FailedHeaderWriteBackKeepsTheRecordForTheCloseToCount) {
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 2, tblkit::kOsDiskFull);
  EXPECT_EQ(DbfAllocRec(table_), -1);
  EXPECT_EQ(table_->recordCount, 1);
  EXPECT_EQ(StoredCount(path_), 0);
  EXPECT_EQ(DbfClose(table_), 0);
  table_ = nullptr;
  EXPECT_EQ(StoredCount(path_), 1);
}

// The record a failed write-back left counted by the table only is a record
// of the table: the next append goes after it instead of over it.
TEST_F(WriteTest, AppendAfterAFailedHeaderWriteBackKeepsTheRecordTheTableCounts) {
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 2, tblkit::kOsDiskFull);
  ASSERT_EQ(DbfAllocRec(table_), -1);
  ASSERT_EQ(table_->recordCount, 1);
  ASSERT_EQ(DbfGo(table_, 1), 1);
  Fill(table_, "KEEP");
  ASSERT_EQ(DbfWriteRec(table_, 1), 0);
  EXPECT_EQ(DbfAllocRec(table_), 2);
  EXPECT_EQ(StoredCount(path_), 2);
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  EXPECT_EQ(StoredRecord(b, 1), Image("KEEP"));
  EXPECT_EQ(StoredRecord(b, 2), std::string(20, ' '));
  EXPECT_EQ(b.size(), 129u + 2 * 20 + 1);
}

TEST_F(WriteTest, HeaderThatNoLongerMatchesTheTableIsNotAppendedTo) {
  std::vector<unsigned char> b = ReadFileBytes(path_);
  b[10] = 21;  // record length 21
  WriteFileBytes(path_, b);
  EXPECT_EQ(DbfAllocRec(table_), -1);
  b[10] = 20;
  tblkit::PutI32(b.data() + 4, 0x7FFFFFFF);
  WriteFileBytes(path_, b);
  EXPECT_EQ(DbfAllocRec(table_), -1);
  EXPECT_EQ(ReadFileBytes(path_), b);
  EXPECT_EQ(table_->recordCount, 0);
}

// A record is written only where the file holds records or directly after
// them; one further on would leave a hole (or a sparse file of gigabytes).
TEST_F(WriteTest, RecordsFurtherThanDirectlyAfterTheFileAreRefusedWithNothingWritten) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DbfAllocRec(table_), i + 1);
  const std::vector<unsigned char> before = ReadFileBytes(path_);
  Fill(table_, "FAR");
  for (int32_t record : {5, 6, 1000, 2000000000, INT32_MAX}) {
    EXPECT_EQ(DbfWriteRec(table_, record), DBF_ERR_FAILED) << record;
    EXPECT_EQ(ReadFileBytes(path_), before) << record;
  }
  // The file's length cannot be had: nothing is written either.
  tblkit::ArmFault(tblkit::FaultOp::kSize, 1, tblkit::kOsGeneralFailure);
  EXPECT_EQ(DbfWriteRec(table_, 2), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(path_), before);

  // Records the file holds and the one directly after them are written.
  for (int32_t record : {1, 3, 4}) {
    Fill(table_, "R" + std::to_string(record));
    EXPECT_EQ(DbfWriteRec(table_, record), 0) << record;
    EXPECT_EQ(StoredRecord(ReadFileBytes(path_), record), Image("R" + std::to_string(record)));
  }
  EXPECT_EQ(table_->recordCount, 3);
}

// Records another table appended are in the file before this table counts
// them: they stay writable, and the rule counts from them.
TEST_F(WriteTest, RecordsAnotherTableAppendedStayWritable) {
  DbfTable* other = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(other, nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(DbfAllocRec(other), i + 1);
  ASSERT_EQ(table_->recordCount, 0);
  Fill(table_, "MINE");
  EXPECT_EQ(DbfWriteRec(table_, 4), 0);
  EXPECT_EQ(DbfWriteRec(table_, 5), 0);
  EXPECT_EQ(DbfWriteRec(table_, 7), DBF_ERR_FAILED);
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  EXPECT_EQ(StoredRecord(b, 4), Image("MINE"));
  EXPECT_EQ(StoredRecord(b, 5), Image("MINE"));
  EXPECT_EQ(b.size(), 129u + 5 * 20);
  EXPECT_EQ(DbfClose(other), 0);
}

// A damaged record count names records the file does not hold: an append
// there would land past the end of the file, and is refused.
TEST_F(WriteTest, AppendAfterADamagedRecordCountIsRefusedWithNothingWritten) {
  ASSERT_EQ(DbfAllocRec(table_), 1);
  ASSERT_EQ(DbfAllocRec(table_), 2);
  DbfClose(table_);
  std::vector<unsigned char> b = ReadFileBytes(path_);
  for (int32_t damaged : {3, 100, 1000000000}) {
    tblkit::PutI32(b.data() + 4, damaged);
    WriteFileBytes(path_, b);
    table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(table_, nullptr) << damaged;
    Fill(table_, "LOST");
    EXPECT_EQ(DbfAllocRec(table_), -1) << damaged;
    EXPECT_EQ(DbfAppend(table_), -1) << damaged;
    EXPECT_EQ(DbfWriteRec(table_, 0), DBF_ERR_FAILED) << damaged;
    EXPECT_EQ(DbfWriteRec(table_, damaged + 1), DBF_ERR_FAILED) << damaged;
    EXPECT_EQ(table_->recordCount, damaged);
    table_->headerDirty = 0;
    EXPECT_EQ(DbfClose(table_), 0);
    table_ = nullptr;
    EXPECT_EQ(ReadFileBytes(path_), b) << damaged;
  }
}

TEST_F(WriteTest, FailedWriteAfterAnAppendLeavesTheBlankRecord) {
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 3, tblkit::kOsDiskFull);  // record, header, then this
  Fill(table_, "LOST");
  EXPECT_EQ(DbfWriteRec(table_, 0), DBF_ERR_FAILED);
  EXPECT_EQ(StoredCount(path_), 1);
  EXPECT_EQ(StoredRecord(ReadFileBytes(path_), 1), std::string(20, ' '));
}

// With a controlling index the old contents are read into the buffer to
// evaluate the old key; what reaches the file is still the new record.
TEST_F(WriteTest, WriteWithAControllingIndexWritesTheNewContents) {
  Fill(table_, "OLD");
  ASSERT_EQ(DbfWriteRec(table_, 0), 0);
  const int16_t slot = NdxCreate(table_, dir_.File("NAME.NDX").c_str(), "NAME");
  ASSERT_GE(slot, 0);
  ASSERT_EQ(table_->controllingIndex, slot);
  Fill(table_, "NEW");
  ASSERT_EQ(DbfWriteRec(table_, 1), 0);
  EXPECT_EQ(std::string(table_->recordBuffer, 20), Image("NEW"));
  Fill(table_, "APPENDED");
  ASSERT_EQ(DbfWriteRec(table_, 0), 0);
  EXPECT_EQ(table_->currentRecord, 2);
  const std::vector<unsigned char> b = ReadFileBytes(path_);
  EXPECT_EQ(StoredRecord(b, 1), Image("NEW"));
  EXPECT_EQ(StoredRecord(b, 2), Image("APPENDED"));
}

// ---- Two processes appending ----------------------------------------------

// Appends `count` records named <tag><i>, each under the whole-table lock
// (retried while the other process holds it).  Returns 0 or a failure code.
int AppendUnderLock(const std::string& path, char tag, int count) {
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  if (table == nullptr) return 10;
  for (int i = 0; i < count; ++i) {
    int tries = 0;
    while (DbfLock(table, 0) != 0) {
      if (++tries == 5) return 11;
    }
    if (DbfAppend(table) <= 0) return 12;
    Fill(table, tag + std::to_string(i));
    if (DbfWriteRec(table, DbfRecno(table)) != 0) return 13;
    if (DbfUnlock(table, 0) != 0) return 14;
  }
  return DbfClose(table) == 0 ? 0 : 15;
}

void ExpectEveryRecordOnce(const std::string& path, int perProcess) {
  const std::vector<unsigned char> b = ReadFileBytes(path);
  const int32_t count = tblkit::GetI32(b.data() + 4);
  EXPECT_EQ(count, 2 * perProcess);
  EXPECT_EQ(b.size(), 129u + 20u * static_cast<size_t>(count) + 1);
  std::set<std::string> seen;
  for (int32_t n = 1; n <= count; ++n) seen.insert(StoredRecord(b, n));
  for (char tag : {'P', 'C'}) {
    for (int i = 0; i < perProcess; ++i) EXPECT_EQ(seen.count(Image(tag + std::to_string(i))), 1u) << tag << i;
  }
}

TEST_F(WriteTest, TwoProcessesAppendingUnderTheTableLockKeepEveryRecord) {
  constexpr int kEach = 1000;
  ForkedChild child([&](ParentEnd& ch) {
    if (!AwaitParent(ch, 'G')) return 1;
    return AppendUnderLock(path_, 'C', kEach);
  });
  ASSERT_TRUE(child.Send('G'));
  EXPECT_EQ(AppendUnderLock(path_, 'P', kEach), 0);
  EXPECT_EQ(child.Wait(kWaitMs), 0);
  ExpectEveryRecordOnce(path_, kEach);
}

// Without locks, but strictly in turn: each append still finds the other's.
TEST_F(WriteTest, TwoProcessesAppendingInTurnNeitherOverwriteNorLoseRecords) {
  constexpr int kEach = 50;
  ForkedChild child([&](ParentEnd& ch) {
    DbfTable* table = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    if (table == nullptr) return 1;
    for (int i = 0; i < kEach; ++i) {
      if (!AwaitParent(ch, 'T')) return 2;
      Fill(table, "C" + std::to_string(i));
      if (DbfWriteRec(table, 0) != 0) return 3;
      if (!ch.Send('T')) return 4;
    }
    return DbfClose(table) == 0 ? 0 : 5;
  });
  for (int i = 0; i < kEach; ++i) {
    Fill(table_, "P" + std::to_string(i));
    ASSERT_EQ(DbfWriteRec(table_, 0), 0);
    ASSERT_TRUE(child.Send('T'));
    ASSERT_TRUE(child.Expect('T', kWaitMs));
  }
  EXPECT_EQ(child.Wait(kWaitMs), 0);
  ASSERT_EQ(DbfClose(table_), 0);
  table_ = nullptr;
  ExpectEveryRecordOnce(path_, kEach);
}

}  // namespace
