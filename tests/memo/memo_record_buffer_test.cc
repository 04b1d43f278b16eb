// Which record image MemoWrite writes back with the new block number: the
// buffer when it holds the current record (unwritten changes included),
// the record as stored when the buffer holds no record at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int16_t kName = 0;
constexpr int16_t kNotes = 1;
// NAME C(10), NOTES M(10): header 97 bytes, records of 21.
constexpr size_t kHeader = 32 + 2 * 32 + 1;
constexpr size_t kRecord = 21;

class MemoRecordBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
    path_ = dir_.File("NOTES.DBF");
    table_ = DbfCreate(path_.c_str(), 2, fields.data(), nullptr);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  std::string Stored(int32_t n) {
    const std::vector<unsigned char> b = ReadFileBytes(path_);
    const size_t at = kHeader + static_cast<size_t>(n - 1) * kRecord;
    if (b.size() < at + kRecord) return "<past the end>";
    return std::string(b.begin() + static_cast<long>(at),
                       b.begin() + static_cast<long>(at + kRecord));
  }

  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

// A table opened empty holds zero bytes in its buffer, on current record 1.
// Once a record is allocated there, its memo must not write those zero
// bytes over the blank record.
TEST_F(MemoRecordBufferTest, FirstRecordAllocatedInAnEmptyTableStaysBlank) {
  ASSERT_EQ(DbfAllocRec(table_), 1);
  ASSERT_EQ(table_->currentRecord, 1);
  ASSERT_EQ(MemoWrite(table_, kNotes, 1, "text", 4), 4);
  EXPECT_EQ(Stored(1), std::string(11, ' ') + "         1");
  EXPECT_EQ(DbfDeleted(table_), 0);
  char buffer[16];
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "text");
}

// After a move past the end, a record written with DbfWriteRec is the
// current record and in the buffer: changes made after it are kept by the
// memo write, as for any current record.
TEST_F(MemoRecordBufferTest, RecordWrittenAfterAMovePastTheEndKeepsLaterChanges) {
  ASSERT_EQ(DbfAppend(table_), 1);
  ASSERT_EQ(DbfSkip(table_, 1), DBF_EOF);
  ASSERT_EQ(FldReplace(table_, kName, "FIRST"), 0);
  ASSERT_EQ(DbfWriteRec(table_, 0), 0);
  ASSERT_EQ(table_->currentRecord, 2);
  ASSERT_EQ(FldReplace(table_, kName, "SECOND"), 0);
  ASSERT_EQ(MemoWrite(table_, kNotes, 2, "text", 4), 4);
  EXPECT_EQ(std::string(table_->fieldPointers[kName], 10), "SECOND    ");
  EXPECT_EQ(Stored(2), " SECOND             1");
}

// A record that cannot be read has no known memo: reading reports the
// failure instead of "no memo", and writing changes neither file.
TEST_F(MemoRecordBufferTest, RecordThatCannotBeReadGetsAndGivesNoMemo) {
  ASSERT_EQ(DbfAppend(table_), 1);
  ASSERT_EQ(DbfAppend(table_), 2);
  ASSERT_EQ(MemoWrite(table_, kNotes, 1, "text", 4), 4);
  const std::vector<unsigned char> dbf = ReadFileBytes(path_);
  const std::vector<unsigned char> memo = ReadFileBytes(dir_.File("NOTES.DBT"));
  char buffer[16];
  tblkit::ArmFault(tblkit::FaultOp::kRead, 1, tblkit::kOsReadFault);
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), DBF_ERR_FAILED);
  tblkit::DisarmFaults();
  // Record 1 is current but was not read: the write reads it again.
  tblkit::ArmFault(tblkit::FaultOp::kRead, 1, tblkit::kOsReadFault);
  EXPECT_EQ(MemoWrite(table_, kNotes, 1, "other", 5), DBF_ERR_FAILED);
  tblkit::DisarmFaults();
  EXPECT_EQ(ReadFileBytes(path_), dbf);
  EXPECT_EQ(ReadFileBytes(dir_.File("NOTES.DBT")), memo);
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "text");
}

}  // namespace
