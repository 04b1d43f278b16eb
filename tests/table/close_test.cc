// A close the system refuses keeps the table record; closing it again
// finishes the job without repeating anything the first close did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

using testing_support::TempDir;
using namespace tblkit;

namespace {

DbfTable* CreateMemoTable(const std::string& path) {
  const std::vector<DbfFieldDesc> fields =
      testing_support::FieldList({{"NAME", 'C', 8}, {"NOTES", 'M', 10}});
  int16_t status = -1;
  DbfTable* table = DbfCreate(path.c_str(), 2, fields.data(), &status);
  EXPECT_EQ(status, 0);
  return table;
}

TEST(CloseTest, RepeatedCloseAfterARefusedCloseTouchesNoOtherFile) {
  TempDir dir;
  DbfTable* first = CreateMemoTable(dir.File("first.dbf"));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(DbfAppend(first), 1);  // the header must be written back at close
  const uint32_t firstFiles[] = {first->tableFile, first->memoFile};
  // The memo file closes, the table file's close is refused: as on Linux,
  // its descriptor is released all the same.
  ArmFault(FaultOp::kClose, 2, kOsInvalidHandle);
  EXPECT_EQ(DbfClose(first), DBF_ERR_FAILED);
  DisarmFaults();

  // Another table takes both descriptors the first table had.
  DbfTable* other = CreateMemoTable(dir.File("other.dbf"));
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(DbfAppend(other), 1);
  for (uint32_t fd : {other->tableFile, other->memoFile}) {
    EXPECT_TRUE(fd == firstFiles[0] || fd == firstFiles[1]) << fd;
  }

  // Closing the kept record again closes neither descriptor again nor redoes
  // the header write-back (a write fault would show it).
  ArmFault(FaultOp::kWrite, 1, kOsWriteFault);
  EXPECT_EQ(DbfClose(first), 0);
  DisarmFaults();
  const char text[] = "still open";
  EXPECT_EQ(MemoWrite(other, 1, 1, text, 10), 10);
  char back[32];
  EXPECT_EQ(MemoRead(other, 1, 1, back, sizeof back), 10);
  EXPECT_STREQ(back, text);
  ASSERT_EQ(FldReplace(other, 0, "KEPT"), 0);
  EXPECT_EQ(DbfWriteRec(other, 1), 0);
  EXPECT_EQ(DbfGo(other, 1), 1);
  EXPECT_EQ(std::string(FldPtr(other, 0), 4), "KEPT");
  EXPECT_EQ(DbfHandle("first"), nullptr);
  EXPECT_EQ(DbfClose(other), 0);
}

TEST(CloseTest, RefusedMemoCloseIsReportedAndTheTableStillCloses) {
  TempDir dir;
  DbfTable* table = CreateMemoTable(dir.File("memo.dbf"));
  ASSERT_NE(table, nullptr);
  ArmFault(FaultOp::kClose, 1, kOsGeneralFailure);  // the memo file closes first
  EXPECT_EQ(DbfClose(table), DBF_ERR_FAILED);
  DisarmFaults();
  EXPECT_EQ(DbfHandle("memo"), nullptr);
  // Nothing of it is left open: the files open exclusively at once.
  int16_t status = -1;
  DbfTable* again = DbfOpen(dir.File("memo.dbf").c_str(), DBF_OPEN_EXCLUSIVE, &status);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(DbfClose(again), 0);
}

}  // namespace
