// The open modes of tables as share modes: an exclusive open excludes every
// other open of the file, before and after it; shared and read-only opens
// coexist.  Between two opens of one process and between two processes.
#include <gtest/gtest.h>

#include <string>

#include "support/forked_child.h"
#include "table/open_test_util.h"
#include "table/raw_dbf.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

struct ModePair {
  int16_t first, second;
  bool coexist;
};

const ModePair kModePairs[] = {
    {DBF_OPEN_EXCLUSIVE, DBF_OPEN_EXCLUSIVE, false}, {DBF_OPEN_EXCLUSIVE, DBF_OPEN_SHARED, false},
    {DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY, false},  {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, false},
    {DBF_OPEN_READONLY, DBF_OPEN_EXCLUSIVE, false},  {DBF_OPEN_SHARED, DBF_OPEN_SHARED, true},
    {DBF_OPEN_SHARED, DBF_OPEN_READONLY, true},      {DBF_OPEN_READONLY, DBF_OPEN_SHARED, true},
    {DBF_OPEN_READONLY, DBF_OPEN_READONLY, true},
};

class OpenShareTest : public TableFilesTest {
 protected:
  // A table with a memo file, so both files' share modes are exercised.
  std::string MemoTable() {
    testing_support::RawDbf raw = testing_support::PeopleTable();
    raw.version = 0x83;
    raw.fields.push_back({"NOTES", 'M', 10});
    for (std::string& r : raw.records) r += "          ";
    testing_support::WriteFileBytes(dir_.File("people.dbt"), std::vector<unsigned char>(512, 0));
    return Write("people.dbf", raw);
  }
};

TEST_F(OpenShareTest, TwoOpensInOneProcess) {
  const std::string path = MemoTable();
  for (const ModePair& p : kModePairs) {
    DbfTable* first = DbfOpen(path.c_str(), p.first, nullptr);
    ASSERT_NE(first, nullptr);
    int16_t status = 99;
    DbfTable* second = DbfOpen(path.c_str(), p.second, &status);
    EXPECT_EQ(second != nullptr, p.coexist) << p.first << " then " << p.second;
    // A share conflict is an operating-system error outside the named ones.
    EXPECT_EQ(status, p.coexist ? 0 : DBF_ERR_OS);
    if (second != nullptr) {
      EXPECT_EQ(DbfClose(second), 0);
    }
    EXPECT_EQ(DbfClose(first), 0);
    EXPECT_EQ(DbfRegistryCount(), 0);
  }
  // The memo file alone held by another open also refuses an exclusive open.
  uint32_t dbt;
  ASSERT_EQ(OsOpen(dir_.File("people.dbt").c_str(), kOpenIfExists, kModeSharedRead, &dbt), kOsOk);
  int16_t status = 99;
  EXPECT_EQ(DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_OS);
  EXPECT_TRUE(NobodyHasOpen(path));
  OsClose(dbt);
}

TEST_F(OpenShareTest, TwoProcesses) {
  const std::string path = MemoTable();
  for (const ModePair& p : kModePairs) {
    testing_support::ForkedChild child([&](testing_support::ParentEnd& parent) {
      DbfTable* t = DbfOpen(path.c_str(), p.first, nullptr);
      if (t == nullptr) return 1;
      parent.Send('O');
      char c;
      parent.Receive(&c, 10000);
      return DbfClose(t) == 0 ? 0 : 2;
    });
    ASSERT_TRUE(child.Expect('O', 10000));
    int16_t status = 99;
    DbfTable* second = DbfOpen(path.c_str(), p.second, &status);
    EXPECT_EQ(second != nullptr, p.coexist) << p.first << " then " << p.second;
    EXPECT_EQ(status, p.coexist ? 0 : DBF_ERR_OS);
    if (second != nullptr) DbfClose(second);
    child.Send('X');
    EXPECT_EQ(child.Wait(10000), 0);
    // Once the other process closed, the refused mode opens.
    DbfTable* after = DbfOpen(path.c_str(), p.second, nullptr);
    EXPECT_NE(after, nullptr);
    if (after != nullptr) DbfClose(after);
  }
}

}  // namespace
}  // namespace tblkit
