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
  // The memo file closes, the table file's close is refused.
  ArmFault(FaultOp::kClose, 2, kOsInvalidHandle);
  EXPECT_EQ(DbfClose(first), DBF_ERR_FAILED);
  DisarmFaults();

  // Another table takes the descriptor the first table's memo file had.
  DbfTable* other = CreateMemoTable(dir.File("other.dbf"));
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(DbfAppend(other), 1);

  // Closing the kept record again neither closes that memo descriptor again
  // nor redoes the header write-back (a write fault would show it).
  ArmFault(FaultOp::kWrite, 1, kOsWriteFault);
  EXPECT_EQ(DbfClose(first), 0);
  DisarmFaults();
  const char text[] = "still open";
  EXPECT_EQ(MemoWrite(other, 1, 1, text, 10), 10);
  char back[32];
  EXPECT_EQ(MemoRead(other, 1, 1, back, sizeof back), 10);
  EXPECT_STREQ(back, text);
  EXPECT_EQ(DbfHandle("first"), nullptr);
  EXPECT_EQ(DbfClose(other), 0);
}

}  // namespace
