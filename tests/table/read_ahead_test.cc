// What a move reads, whatever the table's open mode: an exclusive table reads
// its records ahead, and must still see every write it makes itself; a shared
// table must see a record another open wrote at the very next move.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

using testing_support::FieldSpec;
using testing_support::RecordSpec;
using testing_support::TempDir;

namespace {

// Wide records, so that the table spans several read-ahead windows.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 90}, {"QTY", 'N', 9}};
constexpr int kRecords = 2500;
constexpr size_t kRecordLength = 100;

// The record image as the fixture builder stores it: the name and the
// quantity left-aligned in their fields.
std::string Image(const std::string& name, const std::string& qty) {
  std::string image(kRecordLength, ' ');
  image.replace(1, name.size(), name);
  image.replace(91, qty.size(), qty);
  return image;
}

// `image` with another name.
std::string Renamed(std::string image, const std::string& name) {
  image.replace(1, 90, std::string(90, ' '));
  image.replace(1, name.size(), name);
  return image;
}

class ReadAheadTest : public ::testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override {
    std::vector<RecordSpec> records;
    for (int i = 1; i <= kRecords; ++i) {
      records.push_back({{"R" + std::to_string(i), std::to_string(i)}});
      model_.push_back(Image("R" + std::to_string(i), std::to_string(i)));
    }
    path_ = testing_support::WriteDbf(dir_.File("ahead.dbf"), kFields, records);
  }
  void TearDown() override { DbfCloseAll(); }

  std::string Buffer(const DbfTable* t) const { return std::string(t->recordBuffer, kRecordLength); }

  TempDir dir_;
  std::string path_;
  std::vector<std::string> model_;  // record n at [n - 1]
};

// Random moves both ways, near and far, between the table's own rewrites,
// deletion marks and appends: after every move the buffer holds the record
// as last written.
TEST_P(ReadAheadTest, EveryMoveReadsTheRecordAsLastWritten) {
  DbfTable* t = DbfOpen(path_.c_str(), GetParam(), nullptr);
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(15);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t count = static_cast<int32_t>(model_.size());
    const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(count));
    switch (rng() % 8) {
      case 0:
        ASSERT_EQ(DbfGo(t, n), n);
        break;
      case 1:
      case 2:
      case 3: {  // mostly short skips, forward and back
        const int32_t k = static_cast<int32_t>(rng() % 7) - 3;
        const int32_t target = DbfRecno(t) + k;
        if (target < 1 || target > count) continue;
        ASSERT_EQ(DbfSkip(t, k), 0);
        break;
      }
      case 4: {  // rewrite a record, then read its neighbours and itself
        if (GetParam() == DBF_OPEN_READONLY) continue;
        const std::string name = "W" + std::to_string(step);
        ASSERT_EQ(DbfGo(t, n), n);
        ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
        ASSERT_EQ(DbfWriteRec(t, n), 0);
        model_[n - 1] = Renamed(model_[n - 1], name);
        if (n > 1) {
          ASSERT_EQ(DbfSkip(t, -1), 0);
        }
        break;
      }
      case 5: {  // a deletion mark rewrites the record in place
        if (GetParam() == DBF_OPEN_READONLY) continue;
        ASSERT_EQ(DbfDelete(t, n), 0);
        model_[n - 1][0] = '*';
        ASSERT_EQ(DbfGo(t, n > 1 ? n - 1 : n), n > 1 ? n - 1 : n);
        break;
      }
      case 6: {  // append after reading the last record
        if (GetParam() == DBF_OPEN_READONLY) continue;
        ASSERT_EQ(DbfBottom(t), 0);
        const std::string name = "A" + std::to_string(step);
        ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
        ASSERT_EQ(DbfWriteRec(t, 0), 0);
        model_.push_back(Renamed(model_.back(), name));
        ASSERT_EQ(DbfGo(t, count), count);
        break;
      }
      default: {  // an appended blank record, reached by a skip
        if (GetParam() == DBF_OPEN_READONLY) continue;
        ASSERT_EQ(DbfGo(t, count), count);
        ASSERT_EQ(DbfAllocRec(t), count + 1);
        model_.push_back(std::string(kRecordLength, ' '));
        ASSERT_EQ(DbfSkip(t, 1), 0);
        break;
      }
    }
    ASSERT_EQ(Buffer(t), model_[DbfRecno(t) - 1]) << "record " << DbfRecno(t);
  }
  ASSERT_EQ(DbfClose(t), 0);
}

// A record cut short by the end of the file reads as what the file holds of
// it and blanks, and DbfReadRec reports it, also where records are read
// ahead.
TEST_P(ReadAheadTest, RecordCutShortByTheEndOfTheFileReadsBlank) {
  std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path_);
  bytes.resize(bytes.size() - 1 - kRecordLength / 2);  // half of the last record, no end-of-file byte
  testing_support::WriteFileBytes(path_, bytes);
  DbfTable* t = DbfOpen(path_.c_str(), GetParam(), nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(DbfGo(t, kRecords - 1), kRecords - 1);
  EXPECT_EQ(Buffer(t), model_[kRecords - 2]);
  EXPECT_EQ(DbfSkip(t, 1), 0);
  EXPECT_EQ(Buffer(t), model_[kRecords - 1].substr(0, kRecordLength / 2) + std::string(kRecordLength / 2, ' '));
  std::vector<char> buffer(kRecordLength, '?');
  EXPECT_EQ(DbfReadRec(t, kRecords, buffer.data()), -1);
  EXPECT_EQ(buffer, std::vector<char>(kRecordLength, '?'));
  EXPECT_EQ(DbfReadRec(t, 1, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.data(), kRecordLength), model_[0]);
}

INSTANTIATE_TEST_SUITE_P(OpenModes, ReadAheadTest,
                         ::testing::Values(DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY),
                         [](const ::testing::TestParamInfo<int16_t>& info) {
                           return info.param == DBF_OPEN_SHARED      ? std::string("Shared")
                                  : info.param == DBF_OPEN_EXCLUSIVE ? std::string("Exclusive")
                                                                     : std::string("ReadOnly");
                         });

// A table that others may write reads each record when it moves there: a
// rewrite or an append by another open of the file is seen by the next
// move, however near the record just read lies.
TEST(ReadAheadSharedTest, AnotherOpensWriteIsSeenByTheNextMove) {
  TempDir dir;
  std::vector<RecordSpec> records;
  for (int i = 1; i <= 50; ++i) records.push_back({{"R" + std::to_string(i), "1"}});
  const std::string path = testing_support::WriteDbf(dir.File("seen.dbf"), kFields, records);
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_READONLY}) {
    DbfTable* reader = DbfOpen(path.c_str(), mode, nullptr);
    DbfTable* writer = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    for (int32_t n = 2; n <= 50; ++n) {
      ASSERT_EQ(DbfGo(reader, n - 1), n - 1);
      const std::string name = "NEW" + std::to_string(n) + "-" + std::to_string(mode);
      ASSERT_EQ(DbfGo(writer, n), n);
      ASSERT_EQ(FldReplace(writer, 0, name.c_str()), 0);
      ASSERT_EQ(DbfWriteRec(writer, n), 0);
      ASSERT_EQ(DbfSkip(reader, 1), 0);
      EXPECT_EQ(std::string(reader->recordBuffer, kRecordLength), Image(name, "1")) << n;
      ASSERT_EQ(DbfGo(reader, n - 1), n - 1);
      ASSERT_EQ(DbfGo(reader, n), n);
      EXPECT_EQ(std::string(reader->recordBuffer, kRecordLength), Image(name, "1")) << n;
    }
    ASSERT_EQ(DbfClose(writer), 0);
    ASSERT_EQ(DbfClose(reader), 0);
  }
}

}  // namespace
