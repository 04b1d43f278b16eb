// A table whose header claims far more records than the file holds (a
// damaged count) still opens and reads: the records the file holds as they
// are, the missing ones as blanks.  Work over every record stops at the
// file's real end after a few calls instead of reading hundreds of millions
// of missing records, and nothing is written on the header's word.  Nor is
// anything written on the word of an index header whose page count runs
// past the file's end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/fault.h"
#include "support/dbf_builder.h"
#include "support/table_state.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::ReadFileBytes;

constexpr int32_t kClaimed = 400000000;

class DamagedCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing_support::WriteDbf(dir_.File("T.DBF"), {{"NAME", 'C', 8}},
                                      {{{"CARL"}}, {{"ANNA"}}, {{"BERT"}}});
  }
  void TearDown() override { DbfCloseAll(); }

  void DamageCount() {
    std::vector<unsigned char> bytes = ReadFileBytes(path_);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(kClaimed >> (8 * i));
    testing_support::WriteFileBytes(path_, bytes);
  }

  DbfTable* Open() {
    int16_t status = -1;
    DbfTable* t = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, &status);
    EXPECT_EQ(status, 0);
    return t;
  }

  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(DamagedCountTest, OpensAndReadsTheMissingRecordsAsBlanks) {
  DamageCount();
  DbfTable* t = Open();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DbfReccount(t), kClaimed);
  char name[9] = {};
  ASSERT_EQ(DbfGo(t, 2), 2);
  FldCopy(t, 0, name);
  EXPECT_STREQ(name, "ANNA    ");
  for (int32_t missing : {4, 1000, kClaimed}) {
    EXPECT_EQ(DbfGo(t, missing), missing);
    FldCopy(t, 0, name);
    EXPECT_STREQ(name, "        ") << missing;
  }
}

TEST_F(DamagedCountTest, IndexBuildsStopAtTheFilesEndAndKeepTheOldIndex) {
  DbfTable* t = Open();
  ASSERT_NE(t, nullptr);
  const std::string ndx = dir_.File("T.NDX");
  ASSERT_EQ(NdxCreate(t, ndx.c_str(), "NAME"), 0);
  ASSERT_EQ(DbfClose(t), 0);
  const std::vector<unsigned char> index = ReadFileBytes(ndx);
  DamageCount();
  const std::vector<unsigned char> table = ReadFileBytes(path_);

  t = Open();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(NdxOpen(t, ndx.c_str()), 0);
  // The operating-system calls a build makes: a handful, not one per
  // record the header claims.
  uint64_t before = tblkit::FaultCallCount();
  EXPECT_LT(NdxReindex(t, 0), 0);
  EXPECT_LT(tblkit::FaultCallCount() - before, 100u);
  EXPECT_TRUE(ReadFileBytes(ndx) == index) << "the old index was lost";

  const std::string fresh = dir_.File("NEW.NDX");
  before = tblkit::FaultCallCount();
  EXPECT_LT(NdxCreate(t, fresh.c_str(), "NAME"), 0);
  EXPECT_LT(tblkit::FaultCallCount() - before, 100u);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_EQ(DbfClose(t), 0);
  EXPECT_TRUE(ReadFileBytes(path_) == table) << "the table file changed";
}

TEST_F(DamagedCountTest, SearchAndPackStopAtTheFilesEnd) {
  DamageCount();
  const std::vector<unsigned char> table = ReadFileBytes(path_);
  DbfTable* t = Open();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(DbfTop(t), 0);
  uint64_t before = tblkit::FaultCallCount();
  EXPECT_EQ(DbfLocate(t, 0, "BERT    "), 3);
  EXPECT_EQ(DbfLocate(t, 0, "NOBODY  "), 0);  // ends at the first missing record
  EXPECT_LT(tblkit::FaultCallCount() - before, 100u);
  ASSERT_EQ(DbfClose(t), 0);

  before = tblkit::FaultCallCount();
  EXPECT_LT(DbfPack(path_.c_str(), 0), 0);
  EXPECT_LT(tblkit::FaultCallCount() - before, 200u);
  EXPECT_TRUE(ReadFileBytes(path_) == table) << "the table file changed";
}

TEST_F(DamagedCountTest, KeyMaintenanceAddsNoPageFarPastTheIndexFilesEnd) {
  // Keys of 100 bytes: four to a page, so the appends below split pages.
  path_ = testing_support::WriteDbf(dir_.File("W.DBF"), {{"NAME", 'C', 100}}, {{{"B"}}, {{"D"}}, {{"F"}}});
  const std::string ndx = dir_.File("W.NDX");
  DbfTable* t = Open();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(NdxCreate(t, ndx.c_str(), "NAME"), 0);
  ASSERT_EQ(DbfClose(t), 0);
  std::vector<unsigned char> index = ReadFileBytes(ndx);
  const int32_t claimedPages = 1116667904;
  for (int i = 0; i < 4; ++i) index[4 + i] = static_cast<unsigned char>(claimedPages >> (8 * i));
  testing_support::WriteFileBytes(ndx, index);

  t = Open();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(NdxOpen(t, ndx.c_str()), 0);
  for (char c = 'G'; c <= 'Z'; ++c) {
    std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
    FldReplace(t, 0, std::string(1, c).c_str());
    ASSERT_EQ(DbfWriteRec(t, 0), 0);  // the key maintenance's failure is not the write's
  }
  ASSERT_EQ(DbfClose(t), 0);
  EXPECT_LT(std::filesystem::file_size(ndx), 64u * 1024) << "pages were written past the file's end";
  EXPECT_EQ(testing_support::RebuiltIndexMismatch(
                path_, ndx, [](const std::string& image) { return image.substr(1, 100); }),
            "");
}

}  // namespace
