// The memo file's name: the first ".DBF" of the file's own name, in any
// case, becomes ".DBT" in the same case and ends the name; else ".DBT" is
// appended; a ".DBF" in a directory's name stays; a missing file is found
// in its directory without regard to case.
#include "memo/memo_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "table/open_test_util.h"
#include "table/raw_dbf.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

TEST(MemoNameTest, FirstDbfBecomesDbtInTheSameCaseAndEndsTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"DATA.DBF", "DATA.DBT"},
      {"data.dbf", "data.dbt"},
      {"Data.Dbf", "Data.Dbt"},
      {"data.dbF", "data.dbT"},
      {"DATA", "DATA.DBT"},
      {"data", "data.DBT"},
      {"DATA.DBF.OLD", "DATA.DBT"},
      {"table.dbfx", "table.dbt"},
      {"/srv/old.dbf.d/people.dbf", "/srv/old.dbf.d/people.dbt"},
      {"/srv/old.dbf.d/people", "/srv/old.dbf.d/people.DBT"},
      {"old.dbf/DATA.DBF.OLD", "old.dbf/DATA.DBT"},
      {"/srv/x/people.db", "/srv/x/people.db.DBT"},
      {"C:\\DATA\\CUSTOMER.DBF", "C:\\DATA\\CUSTOMER.DBT"},
      {".dbf", ".dbt"},
      {"", ".DBT"},
  };
  for (const auto& [table, memo] : cases) EXPECT_EQ(MemoFileName(table), memo) << table;
}

class MemoLocateTest : public TableFilesTest {
 protected:
  // A memo table file named `table` (and a memo file named `memo` when given).
  std::string MakeMemoTable(const std::string& table, const std::string& memo) {
    testing_support::RawDbf raw;
    raw.version = 0x83;
    raw.fields = {{"NOTES", 'M', 10}};
    raw.records = {"          1"};
    const std::string path = Write(table, raw);
    if (!memo.empty()) testing_support::WriteFileBytes(dir_.File(memo), std::vector<unsigned char>(512, 0));
    return path;
  }
  // The memo file the open table holds, found by comparing file identities.
  static bool HoldsMemo(const DbfTable* t, const std::string& path) {
    struct stat held, wanted;
    return fstat(static_cast<int>(t->memoFile), &held) == 0 && stat(path.c_str(), &wanted) == 0 &&
           held.st_ino == wanted.st_ino && held.st_dev == wanted.st_dev;
  }
};

TEST_F(MemoLocateTest, TablesOpenTheirMemoFiles) {
  ASSERT_EQ(mkdir(dir_.File("old.dbf.d").c_str(), 0755), 0);
  // Another table's memo file beside the directory whose name holds ".DBF".
  testing_support::WriteFileBytes(dir_.File("old.dbt"), std::vector<unsigned char>(512, 2));
  struct Case {
    std::string table, memo;
  };
  const Case cases[] = {
      {"data.dbf", "data.dbt"},
      {"DATA", "DATA.DBT"},
      {"DATA.DBF.OLD", "DATA.DBT"},
      {"old.dbf.d/people.dbf", "old.dbf.d/people.dbt"},
      {"PERL.DBF", "perl.dbt"},    // found without regard to case
      {"lower", "LOWER.dbt"},      // "lower.DBT" is missing: found as well
      {"Mixed.Dbf", "mixed.DBT"},
  };
  for (const Case& c : cases) {
    const std::string path = MakeMemoTable(c.table, c.memo);
    int16_t status = 99;
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_NE(t, nullptr) << c.table << " status " << status;
    EXPECT_TRUE(HoldsMemo(t, dir_.File(c.memo))) << c.table;
    EXPECT_EQ(DbfClose(t), 0);
    ASSERT_EQ(unlink(dir_.File(c.memo).c_str()), 0);
  }
}

TEST_F(MemoLocateTest, CreationInADirectoryNamedLikeATableLeavesTheFileBesideItAlone) {
  ASSERT_EQ(mkdir(dir_.File("old.dbf.d").c_str(), 0755), 0);
  const std::vector<unsigned char> other(512, 2);
  testing_support::WriteFileBytes(dir_.File("old.dbt"), other);
  DbfFieldDesc notes = {};
  std::snprintf(notes.name, sizeof notes.name, "NOTES");
  notes.type = 'M';
  notes.width = 10;
  int16_t status = 99;
  DbfTable* t = DbfCreate(dir_.File("old.dbf.d/new.dbf").c_str(), 1, &notes, &status);
  ASSERT_NE(t, nullptr) << status;
  EXPECT_TRUE(HoldsMemo(t, dir_.File("old.dbf.d/new.dbt")));
  EXPECT_EQ(DbfClose(t), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(dir_.File("old.dbt")), other);
}

TEST_F(MemoLocateTest, ExactNameWinsOverOtherCases) {
  const std::string path = MakeMemoTable("data.dbf", "DATA.DBT");
  testing_support::WriteFileBytes(dir_.File("data.dbt"), std::vector<unsigned char>(512, 1));
  EXPECT_EQ(LocateMemoFile(path), dir_.File("data.dbt"));
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(HoldsMemo(t, dir_.File("data.dbt")));
}

TEST_F(MemoLocateTest, RelativeNamesAreLookedUpInTheCurrentDirectory) {
  MakeMemoTable("rel.dbf", "REL.DBT");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(LocateMemoFile("rel.dbf"), "REL.DBT");
  EXPECT_EQ(LocateMemoFile("gone.dbf"), "gone.dbt");  // nothing matches: the built name
  DbfTable* t = DbfOpen("rel.dbf", DBF_OPEN_SHARED, nullptr);
  EXPECT_NE(t, nullptr);
  DbfCloseAll();
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
}  // namespace tblkit
