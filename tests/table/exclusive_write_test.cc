// Writing an exclusive table, which keeps what it knows of its own file
// instead of asking the file: the same bytes as a shared table at every
// step, the record count in the header after every append, and failures
// that lose nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr size_t kHeader = 97;  // two fields
constexpr size_t kRecord = 15;

std::string MakeTable(const TempDir& dir, const std::string& name) {
  const std::vector<DbfFieldDesc> fields = testing_support::FieldList({{"NAME", 'C', 10}, {"QTY", 'N', 4}});
  const std::string path = dir.File(name);
  DbfTable* table = DbfCreate(path.c_str(), 2, fields.data(), nullptr);
  if (table == nullptr) return "";
  DbfClose(table);
  return path;
}

int32_t StoredCount(const std::vector<unsigned char>& file) { return tblkit::GetI32(file.data() + 4); }

std::string StoredRecord(const std::vector<unsigned char>& file, int32_t n) {
  const size_t at = kHeader + static_cast<size_t>(n - 1) * kRecord;
  if (file.size() < at + kRecord) return "<past the end>";
  return std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + kRecord));
}

std::string Buffer(const DbfTable* t) { return std::string(t->recordBuffer, kRecord); }

class ExclusiveWriteTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }
  TempDir dir_;
};

// Appends of every kind, rewrites and deletion marks, on a shared and on an
// exclusive table: after every call the file holds what that call wrote and
// counts every record appended so far, and the two files are the same byte
// for byte, before and after the close.
TEST_F(ExclusiveWriteTest, FileBytesAreTheSharedTablesAtEveryStep) {
  const std::string shared = MakeTable(dir_, "SHARED.DBF");
  const std::string exclusive = MakeTable(dir_, "EXCL.DBF");
  DbfTable* s = DbfOpen(shared.c_str(), DBF_OPEN_SHARED, nullptr);
  DbfTable* x = DbfOpen(exclusive.c_str(), DBF_OPEN_EXCLUSIVE, nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(x, nullptr);
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    for (DbfTable* t : {s, x}) {
      const std::string name = "N" + std::to_string(step);
      const int32_t count = DbfReccount(t);
      switch (step % 6) {
        case 0:
        case 1:
          ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
          ASSERT_EQ(DbfWriteRec(t, 0), 0);
          break;
        case 2:
          ASSERT_EQ(DbfAllocRec(t), count + 1);
          break;
        case 3:
          ASSERT_EQ(DbfAppend(t), count + 1);
          ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
          ASSERT_EQ(DbfWriteRec(t, count + 1), 0);
          break;
        case 4: {
          const int32_t n = 1 + step % count;
          ASSERT_EQ(DbfGo(t, n), n);
          ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
          ASSERT_EQ(DbfWriteRec(t, n), 0);
          break;
        }
        default:
          ASSERT_EQ(DbfDelete(t, 1 + step % count), 0);
          break;
      }
      const std::vector<unsigned char> file = ReadFileBytes(t == s ? shared : exclusive);
      EXPECT_EQ(StoredCount(file), DbfReccount(t));
      if (step % 6 != 5) {
        EXPECT_EQ(StoredRecord(file, DbfRecno(t)), Buffer(t));
      }
      EXPECT_EQ(file.size(), kHeader + kRecord * static_cast<size_t>(DbfReccount(t)) + 1);
    }
    ASSERT_EQ(ReadFileBytes(shared), ReadFileBytes(exclusive));
  }
  ASSERT_EQ(DbfClose(s), 0);
  ASSERT_EQ(DbfClose(x), 0);
  EXPECT_EQ(ReadFileBytes(shared), ReadFileBytes(exclusive));
}

// A refused write of the new record changes nothing; a refused write of the
// count after it leaves the record, counted by the table, and the next
// append goes after it; the close counts it in the file.
TEST_F(ExclusiveWriteTest, FailedAppendWritesLoseNothing) {
  const std::string path = MakeTable(dir_, "FAIL.DBF");
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(FldReplace(t, 0, "FIRST"), 0);
  ASSERT_EQ(DbfWriteRec(t, 0), 0);
  const std::vector<unsigned char> before = ReadFileBytes(path);
  const std::string first = StoredRecord(before, 1);

  for (bool alloc : {true, false}) {
    tblkit::ArmFault(tblkit::FaultOp::kWrite, 1, tblkit::kOsDiskFull);
    ASSERT_EQ(FldReplace(t, 0, "LOST"), 0);
    EXPECT_EQ(alloc ? DbfAllocRec(t) : DbfWriteRec(t, 0), -1);
    tblkit::DisarmFaults();
    EXPECT_EQ(DbfReccount(t), 1);
    EXPECT_EQ(ReadFileBytes(path), before);
  }

  tblkit::ArmFault(tblkit::FaultOp::kWrite, 2, tblkit::kOsDiskFull);
  ASSERT_EQ(FldReplace(t, 0, "KEPT"), 0);
  EXPECT_EQ(DbfWriteRec(t, 0), -1);
  tblkit::DisarmFaults();
  EXPECT_EQ(DbfReccount(t), 2);
  const std::string kept = Buffer(t);
  std::vector<unsigned char> file = ReadFileBytes(path);
  EXPECT_EQ(StoredCount(file), 1);
  EXPECT_EQ(StoredRecord(file, 2), kept);

  ASSERT_EQ(FldReplace(t, 0, "THIRD"), 0);
  ASSERT_EQ(DbfWriteRec(t, 0), 0);
  const std::string third = Buffer(t);
  ASSERT_EQ(DbfClose(t), 0);
  file = ReadFileBytes(path);
  EXPECT_EQ(StoredCount(file), 3);
  EXPECT_EQ(StoredRecord(file, 1), first);
  EXPECT_EQ(StoredRecord(file, 2), kept);
  EXPECT_EQ(StoredRecord(file, 3), third);
}

// A header whose count names more records than the file holds is refused
// on the first append as on a shared table, although the exclusive table
// reads the header only once: nothing is written past the file's end.
TEST_F(ExclusiveWriteTest, DamagedCountIsNotAppendedTo) {
  const std::string path = MakeTable(dir_, "DAMAGED.DBF");
  std::vector<unsigned char> bytes = ReadFileBytes(path);
  tblkit::PutI32(bytes.data() + 4, 400000000);
  WriteFileBytes(path, bytes);
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DbfAllocRec(t), -1);
  EXPECT_EQ(DbfWriteRec(t, 0), -1);
  EXPECT_EQ(DbfAllocRec(t), -1);
  ASSERT_EQ(DbfClose(t), 0);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

}  // namespace
