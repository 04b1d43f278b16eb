// Sequential search: matching by field type from the current record on in
// record-number order, the end-of-table state it leaves, and images that
// hold no record (an empty table, the blank image past the end) never
// matching.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::RecordSpec;
using testing_support::TempDir;

// NAME C 8, AMOUNT N 6.2, OK L 1, BORN D 8.
const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 8}, {"AMOUNT", 'N', 6, 2}, {"OK", 'L', 1}, {"BORN", 'D', 8}};
const std::vector<RecordSpec> kRecords = {
    {{"ALPHA", "  1.50", "N", "20200101"}},       {{"BETA", "  3.00", "Y", "20210202"}},
    {{"GAMMA", "     3", " ", "20220303"}, true}, {{"DELTA", " 10.00", "t", "20230404"}},
    {{"DELTA", "-10.00", "1", "        "}},
};

enum Field : int16_t { kName = 0, kAmount = 1, kOk = 2, kBorn = 3 };

class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing_support::WriteDbf(dir_.File("PEOPLE.DBF"), kFields, kRecords);
    table_ = DbfUse(path_.c_str());
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override { DbfCloseAll(); }

  // The end-of-table state: on the last record, the buffer all blanks.
  void ExpectEndOfTable() {
    EXPECT_EQ(DbfRecno(table_), 5);
    EXPECT_EQ(DbfDeleted(table_), 0);
    EXPECT_EQ(std::string(table_->recordBuffer, table_->recordLength),
              std::string(table_->recordLength, ' '));
  }

  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

struct Case {
  const char* what;
  int32_t start;
  int16_t field;
  const void* value;
  int32_t found;  // 0: none from start to the end
};

const double kThree = 3.0;
const double kTen = 10.0;
const double kMinusTen = -10.0;
const double kHalf = 1.5;
const int16_t kTrue = 7;
const int16_t kFalse = 0;

// From the case's start the search returns the expected record (0: none),
// and the table is on the record it found.
void ExpectLocateFromStart(DbfTable* table, const Case& c) {
  ASSERT_EQ(DbfGo(table, c.start), c.start);
  EXPECT_EQ(DbfLocate(table, c.field, c.value), c.found);
  if (c.found != 0) {
    EXPECT_EQ(DbfRecno(table), c.found);
  }
}

TEST_F(LocateTest, FindsTheFirstMatchFromTheCurrentRecordByFieldType) {
  const Case cases[] = {
      {"padded text further on", 1, kName, "DELTA   ", 4},
      {"current record matches: no move", 4, kName, "DELTA   ", 4},
      {"second of two equal texts", 5, kName, "DELTA   ", 5},
      {"text without its padding", 1, kName, "DELTA", 0},
      {"text longer than the field", 1, kName, "ALPHA   X", 1},
      {"number 3.00 equals 3.0", 1, kAmount, &kThree, 2},
      {"right-justified 3 equals 3.0, marked record tested", 3, kAmount, &kThree, 3},
      {"number exactly", 1, kAmount, &kHalf, 1},
      {"negative number", 1, kAmount, &kMinusTen, 5},
      {"no such number", 5, kAmount, &kTen, 0},
      {"logical Y matches any nonzero", 1, kOk, &kTrue, 2},
      {"logical t and 1 are true", 3, kOk, &kTrue, 4},
      {"logical N and blank match 0", 2, kOk, &kFalse, 3},
      {"date as stored", 1, kBorn, "20230404", 4},
      {"blank date", 1, kBorn, "        ", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ExpectLocateFromStart(table_, c));
    if (c.found == 0) ExpectEndOfTable();
  }
}

TEST_F(LocateTest, InvalidFieldWalksToTheEndAndNullValueDoesNotMove) {
  for (int16_t field : {int16_t{-1}, int16_t{4}}) {
    ASSERT_EQ(DbfGo(table_, 2), 2);
    EXPECT_EQ(DbfLocate(table_, field, "ALPHA   "), 0) << field;
    ExpectEndOfTable();
  }
  ASSERT_EQ(DbfGo(table_, 2), 2);
  EXPECT_EQ(DbfLocate(table_, kName, nullptr), 0);
  EXPECT_EQ(DbfRecno(table_), 2);
  EXPECT_EQ(std::string(FldPtr(table_, kName), 8), "BETA    ");
}

// The blank image past the end holds blank fields, but no record: a search
// for blanks from there finds nothing, and a real blank record is found.
TEST_F(LocateTest, EndOfTableImageNeverMatches) {
  ASSERT_EQ(DbfGo(table_, 5), 5);
  ASSERT_EQ(DbfSkip(table_, 1), DBF_EOF);
  EXPECT_EQ(DbfLocate(table_, kBorn, "        "), 0);
  EXPECT_EQ(DbfLocate(table_, kName, "        "), 0);
  EXPECT_EQ(DbfLocate(table_, kOk, &kFalse), 0);
  ExpectEndOfTable();
  // Moving back to a real record searches again.
  ASSERT_EQ(DbfGo(table_, 1), 1);
  EXPECT_EQ(DbfLocate(table_, kBorn, "        "), 5);
}

TEST(LocateEmptyTableTest, EmptyTableFindsNothingEvenWhereZeroBytesWouldCompareEqual) {
  TempDir dir;
  const std::string path = testing_support::WriteDbf(dir.File("EMPTY.DBF"), kFields, {});
  DbfTable* table = DbfUse(path.c_str());
  ASSERT_NE(table, nullptr);
  // The buffer of a table opened empty holds zero bytes: an empty text
  // would compare equal with them.
  EXPECT_EQ(DbfLocate(table, kName, ""), 0);
  const double zero = 0.0;
  EXPECT_EQ(DbfLocate(table, kAmount, &zero), 0);
  EXPECT_EQ(DbfLocate(table, kOk, &kFalse), 0);
  EXPECT_EQ(DbfRecno(table), 1);
  DbfClose(table);
}

TEST(LocateMemoTest, MemoFieldIsNotSearchedAndDoesNotMove) {
  TempDir dir;
  const std::vector<DbfFieldDesc> fields =
      testing_support::FieldList({{"NAME", 'C', 4}, {"NOTES", 'M', 10}});
  const std::string path = dir.File("MEMO.DBF");
  DbfTable* table = DbfCreate(path.c_str(), 2, fields.data(), nullptr);
  ASSERT_NE(table, nullptr);
  for (const char* name : {"A", "B", "C"}) {
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    ASSERT_EQ(FldReplace(table, 0, name), 0);
    ASSERT_EQ(DbfWriteRec(table, 0), 0);
  }
  ASSERT_EQ(DbfGo(table, 2), 2);
  EXPECT_EQ(DbfLocate(table, 1, "          "), 0);
  EXPECT_EQ(DbfRecno(table), 2);
  EXPECT_EQ(std::string(FldPtr(table, 0), 4), "B   ");
  DbfClose(table);
}

}  // namespace

namespace {

// With a controlling index the search moves in key order: NAME gives
// ALPHA 1, BETA 2, DELTA 4, DELTA 5, GAMMA 3.
TEST_F(LocateTest, SearchMovesInKeyOrderWithAControllingIndex) {
  ASSERT_EQ(NdxCreate(table_, dir_.File("NAME.NDX").c_str(), "NAME"), 0);
  const Case cases[] = {
      {"after record 4 in key order come 5 and 3", 4, kAmount, &kThree, 3},
      {"blank date: record 5 comes before 3", 1, kBorn, "        ", 5},
      {"last key", 1, kName, "GAMMA   ", 3},
      {"nothing after the last key", 3, kName, "DELTA   ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ExpectLocateFromStart(table_, c));
  }
  // Past the last key the index is on the last key's record again, whose
  // image is a real record: it is tested like any other.
  EXPECT_EQ(DbfRecno(table_), 3);
  EXPECT_EQ(DbfLocate(table_, kName, "        "), 0);
  EXPECT_EQ(DbfLocate(table_, kOk, &kFalse), 3);
  // After a seek past every key the index is on no entry: nothing is found.
  EXPECT_EQ(DbfSeek(table_, "ZZZ"), NDX_SEEK_EOF);
  EXPECT_EQ(DbfLocate(table_, kName, "ALPHA   "), 0);
}

}  // namespace

namespace {

// A table of more records than one block of the scan holds, and one whose
// header counts records the file does not hold.
TEST(LocateScanTest, FindsMatchesAcrossBlocksAndAfterAFailedBlockRead) {
  TempDir dir;
  std::vector<RecordSpec> records;
  for (int i = 1; i <= 30000; ++i)
    records.push_back({{"N" + std::to_string(i), std::to_string(i % 97)}});
  const std::string path =
      testing_support::WriteDbf(dir.File("MANY.DBF"), {{"NAME", 'C', 8}, {"QTY", 'N', 5}}, records);
  DbfTable* t = DbfUse(path.c_str());
  ASSERT_NE(t, nullptr);
  for (int32_t wanted : {2, 10922, 10923, 21845, 25000, 30000}) {
    char name[9];
    std::snprintf(name, sizeof name, "%-8s", ("N" + std::to_string(wanted)).c_str());
    ASSERT_EQ(DbfTop(t), 0);
    EXPECT_EQ(DbfLocate(t, 0, name), wanted) << wanted;
    EXPECT_EQ(DbfRecno(t), wanted);
    EXPECT_EQ(std::string(FldPtr(t, 0), 8), name);
  }
  // From record 100 on, the next QTY of 5 is record 102 (102 % 97).
  ASSERT_EQ(DbfGo(t, 100), 100);
  const double five = 5;
  EXPECT_EQ(DbfLocate(t, 1, &five), 102);
  // A block that cannot be read: the search goes on record by record.
  ASSERT_EQ(DbfTop(t), 0);
  tblkit::ArmFault(tblkit::FaultOp::kRead, 1, tblkit::kOsReadFault);
  EXPECT_EQ(DbfLocate(t, 0, "N25000  "), 25000);
  tblkit::DisarmFaults();
  ASSERT_EQ(DbfTop(t), 0);
  EXPECT_EQ(DbfLocate(t, 0, "NONE    "), 0);
  EXPECT_EQ(DbfRecno(t), 30000);
  EXPECT_EQ(FldPtr(t, 0)[0], ' ');
  DbfClose(t);
}

TEST(LocateScanTest, RecordsTheFileDoesNotHoldEndTheSearch) {
  TempDir dir;
  const std::string path = testing_support::WriteDbf(dir.File("SHORT.DBF"), {{"NAME", 'C', 4}},
                                                     {{{"A"}}, {{"B"}}, {{"C"}}, {{"D"}}, {{"E"}}});
  std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
  bytes[4] = 10;  // the header counts 10 records
  bytes.pop_back();
  testing_support::WriteFileBytes(path, bytes);
  DbfTable* t = DbfUse(path.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DbfLocate(t, 0, "D   "), 4);
  EXPECT_EQ(DbfLocate(t, 0, "Z   "), 0);
  EXPECT_EQ(DbfLocate(t, 0, "    "), 0);
  DbfClose(t);
}

}  // namespace

namespace {

// A header counting INT32_MAX records over a sparse file: a search from
// near the last record ends there without stepping past the count.
TEST(LocateScanTest, SearchNearACountOfInt32MaxEndsAtTheLastRecord) {
  TempDir dir;
  const std::string path =
      testing_support::WriteDbf(dir.File("HUGE.DBF"), {{"A", 'C', 1}}, {{{"a"}}});
  std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
  bytes[4] = bytes[5] = bytes[6] = 0xFF;
  bytes[7] = 0x7F;
  testing_support::WriteFileBytes(path, bytes);
  const off_t size = 32 + 32 + 1 + off_t{INT32_MAX} * 2;
  if (truncate(path.c_str(), size) != 0)
    GTEST_SKIP() << "no sparse file of " << size << " bytes here";
  DbfTable* t = DbfUse(path.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(DbfReccount(t), INT32_MAX);
  ASSERT_EQ(DbfGo(t, INT32_MAX - 3), INT32_MAX - 3);
  EXPECT_EQ(DbfLocate(t, 0, "x"), 0);
  EXPECT_EQ(DbfRecno(t), INT32_MAX);
  DbfClose(t);
}

}  // namespace
