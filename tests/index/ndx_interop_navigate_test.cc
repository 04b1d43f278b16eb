// Indexes another tool wrote (tests/data/interop: XB.DBF with XBNAME.NDX on
// NAME, XBAMT.NDX on AMOUNT as doubles, XBBORN.NDX on BORN as 8 characters)
// are walked both ways in the order the table's data gives, computed here
// from the table's bytes, and every record's own value is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/ndx_interop.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct Row {
  int32_t record;
  std::string name, born;
  double amount;
};

// The records of XB.DBF straight from its bytes.
std::vector<Row> ReadRows(const std::string& path) {
  const std::vector<unsigned char> f = ReadFileBytes(path);
  const uint32_t count = f[4] | f[5] << 8 | f[6] << 16 | static_cast<uint32_t>(f[7]) << 24;
  const size_t header = f[8] | f[9] << 8, length = f[10] | f[11] << 8;
  std::vector<Row> rows;
  for (uint32_t r = 0; r < count; ++r) {
    const char* p = reinterpret_cast<const char*>(f.data() + header + r * length);
    rows.push_back({static_cast<int32_t>(r + 1), std::string(p + 1, 10), std::string(p + 11, 8),
                    std::strtod(std::string(p + 19, 10).c_str(), nullptr)});
  }
  return rows;
}

class NdxInteropNavigateTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    int16_t status = -1;
    table_ = ndx_test::OpenInteropCopy(dir_, DBF_OPEN_READONLY, &status);
    ASSERT_EQ(0, status);
    rows_ = ReadRows(dir_.File("XB.DBF"));
    ASSERT_EQ(400u, rows_.size());
  }
  void TearDown() override {
    if (table_ != nullptr) DbfClose(table_);
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
  std::vector<Row> rows_;
};

TEST_P(NdxInteropNavigateTest, WalksBothWaysInDataOrderAndSeeksEveryRecordsValue) {
  const std::string file = GetParam();
  const bool amount = file == "XBAMT.NDX";
  const bool born = file == "XBBORN.NDX";
  // Equal keys are in record-number order in these files.
  std::vector<Row> order = rows_;
  std::stable_sort(order.begin(), order.end(), [&](const Row& a, const Row& b) {
    if (amount) return a.amount < b.amount;
    return born ? a.born < b.born : a.name < b.name;
  });
  auto sameKey = [&](const Row& a, const Row& b) {
    return amount ? a.amount == b.amount : (born ? a.born == b.born : a.name == b.name);
  };

  ASSERT_EQ(0, NdxOpen(table_, dir_.File(file).c_str()));
  EXPECT_EQ(order.front().record, DbfRecno(table_));  // opened on the first key
  ASSERT_EQ(0, DbfTop(table_));
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(order[i].record, DbfRecno(table_)) << i;
    ASSERT_EQ(i + 1 < order.size() ? 0 : DBF_EOF, DbfSkip(table_, 1)) << i;
  }
  ASSERT_EQ(0, DbfBottom(table_));
  for (size_t i = order.size(); i-- > 0;) {
    ASSERT_EQ(order[i].record, DbfRecno(table_)) << i;
    ASSERT_EQ(i > 0 ? 0 : DBF_BOF, DbfSkip(table_, -1)) << i;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const Row& row = order[i];
    SCOPED_TRACE(row.record);
    size_t first = i;
    while (first > 0 && sameKey(order[first - 1], row)) --first;
    const int16_t status = amount ? DbfSeek(table_, &row.amount)
                                  : DbfSeek(table_, (born ? row.born : row.name).c_str());
    EXPECT_EQ(NDX_SEEK_EXACT, status);
    EXPECT_EQ(order[first].record, DbfRecno(table_));
    // Moving by number puts the index on the record's own entry.
    ASSERT_EQ(row.record, DbfGo(table_, row.record));
    EXPECT_EQ(i + 1 < order.size() ? 0 : DBF_EOF, DbfSkip(table_, 1));
    EXPECT_EQ(order[std::min(i + 1, order.size() - 1)].record, DbfRecno(table_));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NdxInteropNavigateTest, ::testing::Values("XBNAME.NDX", "XBAMT.NDX", "XBBORN.NDX"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace tblkit
