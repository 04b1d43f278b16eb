// Record navigation in natural order: moves, their result codes, the
// end-of-file state and the record buffer after each move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

using testing_support::FieldSpec;
using testing_support::RecordSpec;
using testing_support::TempDir;

namespace {

// Drives the navigation calls over a small table file and checks the returned code, the current
// record number and the bytes in the record buffer. The fixture writes five records to a temporary
// directory and opens them before each test, so each starts on record 1. Tests that need another
// shape of file open a second table beside it, and the failure tests arm a fault just before the
// call that should meet it.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 6}, {"QTY", 'N', 4}};

// One deletion flag byte plus field widths 6 and 4 make each record 11 bytes; only THREE is marked
// deleted.
std::vector<RecordSpec> FiveRecords() {
  return {{{"ONE", "   1"}},
          {{"TWO", "   2"}},
          {{"THREE", "   3"}, true},
          {{"FOUR", "   4"}},
          {{"FIVE", "   5"}}};
}

class NavigateTest : public ::testing::Test {
 protected:
  void SetUp() override { table_ = Open(FiveRecords()); }
  // Faults are disarmed first, so that one a test left armed cannot hit the closing of the tables.
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  DbfTable* Open(const std::vector<RecordSpec>& records, const char* name = "nav.dbf") {
    std::string path = testing_support::WriteDbf(dir_.File(name), kFields, records);
    // Starting at -1 means that a status of 0 must have been written by DbfOpen.
    int16_t status = -1;
    DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    EXPECT_EQ(status, 0);
    return table;
  }

  std::string Name() const {
    char buffer[7];
    return FldCopy(table_, 0, buffer);
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TEST_F(NavigateTest, OpenReadsFirstRecord) {
  EXPECT_EQ(DbfRecno(table_), 1);
  EXPECT_EQ(DbfReccount(table_), 5);
  EXPECT_EQ(Name(), "ONE   ");
}

TEST_F(NavigateTest, GoReadsRecordAndRejectsOutOfRange) {
  EXPECT_EQ(DbfGo(table_, 4), 4);
  EXPECT_EQ(Name(), "FOUR  ");
  // Records 1 to 5 are valid, so these numbers lie outside on both sides; a refused move leaves
  // the record number and the buffer as they were.
  for (int32_t bad : {0, -1, 6}) {
    EXPECT_EQ(DbfGo(table_, bad), -1) << bad;
    EXPECT_EQ(DbfRecno(table_), 4);
    EXPECT_EQ(Name(), "FOUR  ");
  }
}

TEST_F(NavigateTest, SkipPastEndBlanksBufferAndStaysOnLast) {
  ASSERT_EQ(DbfGo(table_, 5), 5);
  EXPECT_EQ(DbfSkip(table_, 1), DBF_EOF);
  EXPECT_EQ(DbfRecno(table_), 5);
  EXPECT_EQ(std::string(table_->recordBuffer, static_cast<size_t>(table_->recordLength)),
            std::string(11, ' '));
  EXPECT_EQ(Name(), "      ");
  // The end-of-file state still counts from record 5, so -1 lands on 4 and not back on 5.
  EXPECT_EQ(DbfSkip(table_, -1), 0);
  EXPECT_EQ(DbfRecno(table_), 4);
  EXPECT_EQ(Name(), "FOUR  ");
}

TEST_F(NavigateTest, SkipResultsByTarget) {
  // The target is from plus count: 2 - 5 = -3 lies before record 1 and gives DBF_BOF there, 4 - 3
  // = 1 is a plain move, and 3 + 1000 gives DBF_EOF on record 5.
  struct Case {
    int32_t from, count;
    int16_t result;
    int32_t landsOn;
  } cases[] = {
      {2, -5, DBF_BOF, 1}, {2, 0, 0, 2},          {1, 2, 0, 3},
      {4, -3, 0, 1},       {3, 1000, DBF_EOF, 5}, {1, -1, DBF_BOF, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(DbfGo(table_, c.from), c.from);
    EXPECT_EQ(DbfSkip(table_, c.count), c.result) << c.from << " + " << c.count;
    EXPECT_EQ(DbfRecno(table_), c.landsOn) << c.from << " + " << c.count;
  }
  // Unlike the end of file, the stop at the top leaves record 1 in the buffer, not blanks.
  ASSERT_EQ(DbfGo(table_, 2), 2);
  ASSERT_EQ(DbfSkip(table_, -5), DBF_BOF);
  EXPECT_EQ(Name(), "ONE   ");
}

TEST_F(NavigateTest, SkipZeroRereadsTheRecord) {
  ASSERT_EQ(DbfGo(table_, 2), 2);
  // FldReplace changes only the buffer, so the reread brings the stored value back and the
  // unwritten edit is lost.
  ASSERT_EQ(FldReplace(table_, 0, "XXXXXX"), 0);
  EXPECT_EQ(DbfSkip(table_, 0), 0);
  EXPECT_EQ(Name(), "TWO   ");
}

TEST_F(NavigateTest, TopBottomAndDeletedRecordsAreVisited) {
  EXPECT_EQ(DbfBottom(table_), 0);
  EXPECT_EQ(DbfRecno(table_), 5);
  EXPECT_EQ(DbfTop(table_), 0);
  EXPECT_EQ(DbfRecno(table_), 1);
  ASSERT_EQ(DbfSkip(table_, 2), 0);
  EXPECT_EQ(DbfRecno(table_), 3);
  EXPECT_EQ(table_->recordBuffer[0], '*');
  EXPECT_EQ(Name(), "THREE ");
}

TEST_F(NavigateTest, ReadRecCopiesStoredImageAndStaysThere) {
  std::vector<char> buffer(static_cast<size_t>(table_->recordLength), '?');
  ASSERT_EQ(DbfReadRec(table_, 3, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "*THREE    3");
  EXPECT_EQ(DbfRecno(table_), 3);
  std::vector<char> untouched(buffer.size(), '?');
  EXPECT_EQ(DbfReadRec(table_, 6, untouched.data()), -1);
  EXPECT_EQ(untouched, std::vector<char>(buffer.size(), '?'));
  EXPECT_EQ(DbfRecno(table_), 3);
}

TEST_F(NavigateTest, EmptyTableRefusesEveryMove) {
  DbfTable* empty = Open({}, "empty.dbf");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(DbfRecno(empty), 1);
  // With no record to read, the buffer holds zeros, unlike the blanks of the end-of-file state.
  EXPECT_EQ(std::string(empty->recordBuffer, 11), std::string(11, '\0'));
  EXPECT_EQ(DbfTop(empty), -1);
  EXPECT_EQ(DbfBottom(empty), -1);
  EXPECT_EQ(DbfSkip(empty, 1), -1);
  EXPECT_EQ(DbfSkip(empty, -1), -1);
  EXPECT_EQ(DbfGo(empty, 1), -1);
  EXPECT_EQ(DbfRecno(empty), 1);
}

TEST_F(NavigateTest, FailedSeekLeavesTableWhereItWas) {
  ASSERT_EQ(DbfGo(table_, 2), 2);
  // The next seek fails; TWO must survive it, so the buffer may not be touched before the seek has
  // succeeded.
  tblkit::ArmFault(tblkit::FaultOp::kSeek, 1, tblkit::kOsInvalidHandle);
  EXPECT_EQ(DbfGo(table_, 4), -1);
  EXPECT_EQ(DbfRecno(table_), 2);
  EXPECT_EQ(Name(), "TWO   ");
  tblkit::ArmFault(tblkit::FaultOp::kSeek, 1, tblkit::kOsInvalidHandle);
  EXPECT_EQ(DbfSkip(table_, 1), -1);
  EXPECT_EQ(DbfRecno(table_), 2);
  std::vector<char> buffer(11, '?');
  tblkit::ArmFault(tblkit::FaultOp::kRead, 1, tblkit::kOsReadFault);
  EXPECT_EQ(DbfReadRec(table_, 4, buffer.data()), -1);
  EXPECT_EQ(buffer, std::vector<char>(11, '?'));
}

// A header that counts more records than the file holds: the missing record
// reads as blanks (never as the record read before it), and DbfReadRec
// reports the short read.
TEST_F(NavigateTest, RecordMissingFromFileReadsBlankAndReadRecFails) {
  std::vector<unsigned char> bytes = testing_support::BuildDbf(kFields, FiveRecords());
  // The record count starts at byte 4, low byte first, so this turns 5 into 7 while the file still
  // holds five records.
  bytes[4] = 7;  // claims 7 records
  bytes.pop_back();  // and has no end-of-file byte
  testing_support::WriteFileBytes(dir_.File("short.dbf"), bytes);
  int16_t status;
  DbfTable* table = DbfOpen(dir_.File("short.dbf").c_str(), DBF_OPEN_READONLY, &status);
  ASSERT_NE(table, nullptr);
  // Record 5 is loaded first, so that stale bytes would show up as FIVE when record 7 is read.
  ASSERT_EQ(DbfGo(table, 5), 5);
  EXPECT_EQ(DbfGo(table, 7), 7);
  EXPECT_EQ(std::string(table->recordBuffer, 11), std::string(11, ' '));
  std::vector<char> buffer(11, '?');
  EXPECT_EQ(DbfReadRec(table, 7, buffer.data()), -1);
  EXPECT_EQ(buffer, std::vector<char>(11, '?'));
  EXPECT_EQ(DbfReadRec(table, 5, buffer.data()), 0);
}

}  // namespace
