// Key search and ordered navigation on indexes the build makes: DbfSeek's
// statuses and the positions they leave, DbfTop/DbfBottom/DbfSkip through
// the controlling index over every shape a build writes, and DbfGo bringing
// the index to the record's own entry among equal keys.  The expected order
// and the navigation path at every leaf come from an independent reader of
// the index file (ndx_walk.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "index/ndx_build.h"
#include "index/ndx_table.h"
#include "index/ndx_walk.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::OrderedName;
using ndx_test::TableBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

class NdxNavigateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NdxSetBuildRunEntriesForTesting(0);
    if (table_ != nullptr) DbfClose(table_);
  }

  // Writes the table, opens it and builds T.NDX over `expression`.
  void Build(const TableBytes& t, const char* expression) {
    if (table_ != nullptr) DbfClose(table_);
    t.Write(dir_.File("T.DBF"));
    int16_t status = -1;
    table_ = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_EQ(0, status);
    ASSERT_EQ(0, NdxCreate(table_, dir_.File("T.NDX").c_str(), expression));
    walk_ = ndx_test::WalkNdx(ReadFileBytes(dir_.File("T.NDX")));
    ASSERT_EQ("", walk_.error);
    pathOf_.clear();
    for (size_t i = 0; i < walk_.leafPages.size(); ++i) pathOf_[walk_.leafPages[i]] = walk_.leafPaths[i];
  }

  const NdxIndex& Index() const { return table_->indexes[table_->controllingIndex]; }

  // The table and the index are on entry `at` of the key order, and the
  // path holds that leaf's ancestors.
  void ExpectOn(size_t at) {
    ASSERT_LT(at, walk_.leaves.size());
    const ndx_test::LeafEntry& e = walk_.leaves[at];
    const NdxIndex& index = Index();
    EXPECT_EQ(e.record, table_->currentRecord) << "entry " << at;
    EXPECT_EQ(e.record, index.entryRecord) << "entry " << at;
    EXPECT_EQ(e.page, index.currentPage) << "entry " << at;
    const std::vector<int32_t>& ancestors = pathOf_[e.page];
    std::vector<int32_t> path(index.path + 1, index.path + 1 + index.pathDepth);
    if (ancestors.empty()) {
      EXPECT_EQ(std::vector<int32_t>{walk_.root}, path) << "entry " << at;
    } else {
      EXPECT_EQ(ancestors, path) << "entry " << at;
      EXPECT_EQ(ancestors.back(), index.parentPage) << "entry " << at;
    }
    for (int32_t s = index.pathDepth + 1; s < index.path[0]; ++s) EXPECT_EQ(0, index.path[s]);
  }

  // Walks the whole index forward by one, then backward by one, then by a
  // few larger strides, checking every position; ends at both ends.
  void WalkBothWays() {
    const size_t n = walk_.leaves.size();
    ASSERT_EQ(0, DbfTop(table_));
    ExpectOn(0);
    for (size_t i = 1; i < n; ++i) {
      ASSERT_EQ(0, DbfSkip(table_, 1)) << i;
      ExpectOn(i);
    }
    EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1));
    ExpectOn(n - 1);  // the index goes to its last key
    ASSERT_EQ(0, DbfBottom(table_));
    ExpectOn(n - 1);
    for (size_t i = n - 1; i-- > 0;) {
      ASSERT_EQ(0, DbfSkip(table_, -1)) << i;
      ExpectOn(i);
    }
    EXPECT_EQ(DBF_BOF, DbfSkip(table_, -1));
    ExpectOn(0);
    for (int32_t stride : {7, 29, 113}) {
      size_t at = 0;
      ASSERT_EQ(0, DbfTop(table_));
      while (at + stride < n) {
        ASSERT_EQ(0, DbfSkip(table_, stride)) << at << " + " << stride;
        at += stride;
        ExpectOn(at);
      }
      EXPECT_EQ(DBF_EOF, DbfSkip(table_, stride));
      ExpectOn(n - 1);
      at = n - 1;
      while (at >= static_cast<size_t>(stride)) {
        ASSERT_EQ(0, DbfSkip(table_, -stride)) << at << " - " << stride;
        at -= stride;
        ExpectOn(at);
      }
      EXPECT_EQ(DBF_BOF, DbfSkip(table_, -stride));
      ExpectOn(0);
    }
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
  ndx_test::NdxWalk walk_;
  std::map<int32_t, std::vector<int32_t>> pathOf_;
};

TableBytes Names(int count) {
  TableBytes t({{"NAME", 'C', 10, 0}});
  for (int i = 1; i <= count; ++i) t.Add({OrderedName(i)});
  return t;
}

// Every shape a build writes: a root leaf; a chain of full leaves; a chain
// whose full interior root is continued by an empty page (784 entries of 28
// to a page); a tree of leaves under parents; 100-byte keys (4 to a page),
// as a chain whose interior pages lie 25 levels deep and as a tree with
// grandparents.
TEST_F(NdxNavigateTest, WalksEveryBuiltShapeInKeyOrderBothWaysWithThePathOfEachLeaf) {
  struct Case { int records; int width; size_t minDepth; };
  const Case cases[] = {{5, 10, 0}, {50, 10, 1}, {784, 10, 1}, {5000, 10, 2}, {400, 100, 20}, {1000, 100, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, key length " + std::to_string(c.width));
    TableBytes t({{"NAME", 'C', c.width, 0}});
    // Keys in an order other than the records'.
    for (int i = 1; i <= c.records; ++i) t.Add({OrderedName((i * 7919) % c.records)});
    Build(t, "NAME");
    ASSERT_EQ(static_cast<size_t>(c.records), walk_.leaves.size());
    ASSERT_GE(*walk_.leafDepths.rbegin(), static_cast<int>(c.minDepth));
    ExpectOn(0);  // the new index is on its first key
    WalkBothWays();
  }
}

// Writes that move every key of the first and of the last leaf elsewhere
// leave those leaves empty (pages are never freed): DbfTop and DbfBottom
// step on to the nearest key, and walks step over the empty leaves.
TEST_F(NdxNavigateTest, WritesThatEmptyTheFirstAndLastLeavesLeaveTopAndBottomOnTheNearestKeys) {
  Build(Names(84), "NAME");  // three leaves of 28
  ASSERT_EQ(3u, walk_.leafPages.size());
  for (int r = 1; r <= 84; ++r) {
    if (r > 28 && r <= 56) continue;
    ASSERT_EQ(r, DbfGo(table_, r));
    ASSERT_EQ(0, FldReplace(table_, 0, OrderedName(r <= 28 ? 40 : 41).c_str()));
    ASSERT_EQ(0, DbfWriteRec(table_, r));
  }
  walk_ = ndx_test::WalkNdx(ReadFileBytes(dir_.File("T.NDX")), false);
  ASSERT_EQ("", walk_.error);
  ASSERT_EQ(84u, walk_.leaves.size());
  pathOf_.clear();
  for (size_t i = 0; i < walk_.leafPages.size(); ++i) pathOf_[walk_.leafPages[i]] = walk_.leafPaths[i];
  const std::vector<unsigned char> file = ReadFileBytes(dir_.File("T.NDX"));
  auto entries = [&file](int32_t page) { return ndx_test::PageI32(file, page, 0); };
  ASSERT_EQ(0, entries(walk_.leafPages.front()));  // the first leaf is empty
  ASSERT_EQ(0, entries(walk_.leafPages.back()));   // and so is the last
  WalkBothWays();
}

TEST_F(NdxNavigateTest, SkipsPastEitherEndStopOnTheEndKeyAndZeroRereadsNothing) {
  Build(Names(10), "NAME");
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1000));
  ExpectOn(9);
  EXPECT_EQ(DBF_BOF, DbfSkip(table_, -1000));
  ExpectOn(0);
  ASSERT_EQ(0, DbfSkip(table_, 4));
  EXPECT_EQ(0, DbfSkip(table_, 0));
  ExpectOn(4);
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, INT32_MAX));
  EXPECT_EQ(DBF_BOF, DbfSkip(table_, INT32_MIN));
  ExpectOn(0);
}

TEST_F(NdxNavigateTest, IndexOfAnEmptyTableHasNoKeyToMoveTo) {
  Build(Names(0), "NAME");
  EXPECT_EQ(0, Index().entryRecord);
  EXPECT_EQ(0, DbfTop(table_));
  EXPECT_EQ(0, DbfBottom(table_));
  EXPECT_EQ(1, DbfRecno(table_));
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1));
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, -1));
  EXPECT_EQ(NDX_SEEK_EOF, DbfSeek(table_, "A"));
}

TEST_F(NdxNavigateTest, CallsWithoutControllingIndexFail) {
  Build(Names(3), "NAME");
  ASSERT_EQ(0, NdxClose(table_, 0));
  EXPECT_EQ(NDX_ERR_NO_INDEX, DbfSeek(table_, "N"));
  EXPECT_EQ(DBF_ERR_FAILED, NdxTop(table_));
  EXPECT_EQ(DBF_ERR_FAILED, NdxBottom(table_));
  EXPECT_EQ(DBF_ERR_FAILED, NdxSkip(table_, 1));
  EXPECT_EQ(0, NdxSkip(table_, 0));
  // Natural order again.
  EXPECT_EQ(0, DbfBottom(table_));
  EXPECT_EQ(3, DbfRecno(table_));
}

class NdxSeekTest : public NdxNavigateTest {
 protected:
  size_t PositionOf(int32_t record) const {
    for (size_t i = 0; i < walk_.leaves.size(); ++i) {
      if (walk_.leaves[i].record == record) return i;
    }
    ADD_FAILURE() << "record " << record << " not in the index";
    return 0;
  }
};

// A character index of length 10: a five-letter name with five blanks.
TEST_F(NdxSeekTest, CharacterSearchReportsExactPartialAfterAndEndWithThePositionsTheyLeave) {
  TableBytes t({{"NAME", 'C', 10, 0}});
  for (const char* name : {"WHITE", "BAKER", "SMITHSON", "SMITH", "ADAMS", "SMITH", "Smith"}) t.Add({name});
  Build(t, "NAME");
  struct Case { std::string key; int16_t status; int32_t record; };
  const Case cases[] = {
      {"SMITH", NDX_SEEK_PARTIAL, 4},       // the first of the two, by a prefix
      {"SMITH     ", NDX_SEEK_EXACT, 4},    // the whole key length
      {"SMITH     AND MORE", NDX_SEEK_EXACT, 4},  // compared over the key length only
      {"SMITHA", NDX_SEEK_AFTER, 3},        // after "SMITH     ", before "SMITHSON  "
      {"", NDX_SEEK_PARTIAL, 5},            // every key begins with the empty key
      {"A", NDX_SEEK_PARTIAL, 5},
      {"0", NDX_SEEK_AFTER, 5},             // below every key
      {"Sm", NDX_SEEK_PARTIAL, 7},          // lower case sorts after upper case
      {"WHITE     ", NDX_SEEK_EXACT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.status, DbfSeek(table_, c.key.c_str()));
    ExpectOn(PositionOf(c.record));
    EXPECT_EQ(walk_.leaves[PositionOf(c.record)].key, std::string(table_->recordBuffer + 1, 10));
  }
  // Above every key: the table stays, the index is on no entry.
  ASSERT_EQ(3, DbfGo(table_, 3));
  EXPECT_EQ(NDX_SEEK_EOF, DbfSeek(table_, "x"));
  EXPECT_EQ(3, DbfRecno(table_));
  EXPECT_EQ(0, Index().entryRecord);
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1));
  EXPECT_EQ(3, DbfRecno(table_));
  EXPECT_EQ(DBF_EOF, DbfSkip(table_, -1));
  // A search that found a key continues in key order from it.
  ASSERT_EQ(NDX_SEEK_PARTIAL, DbfSeek(table_, "SMITH"));
  ASSERT_EQ(0, DbfSkip(table_, 1));
  EXPECT_EQ(6, DbfRecno(table_));
  ASSERT_EQ(0, DbfSkip(table_, 1));
  EXPECT_EQ(3, DbfRecno(table_));
}

TEST_F(NdxSeekTest, NumericAndDateSearchesTakeDoubles) {
  TableBytes t({{"AMOUNT", 'N', 9, 2}, {"BORN", 'D', 8, 0}});
  t.Add({"12.50", "19991231"});
  t.Add({"-3.00", "20000101"});
  t.Add({"7.25", ""});
  t.Add({"12.50", "19000228"});
  Build(t, "AMOUNT");
  struct Case { double key; int16_t status; int32_t record; };
  const Case amounts[] = {{-100, NDX_SEEK_AFTER, 2}, {-3, NDX_SEEK_EXACT, 2}, {0, NDX_SEEK_AFTER, 3},
                          {12.5, NDX_SEEK_EXACT, 1}, {12.49, NDX_SEEK_AFTER, 1}};
  for (const Case& c : amounts) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.status, DbfSeek(table_, &c.key));
    ExpectOn(PositionOf(c.record));
  }
  const double above = 12.51;
  ASSERT_EQ(3, DbfGo(table_, 3));
  EXPECT_EQ(NDX_SEEK_EOF, DbfSeek(table_, &above));
  EXPECT_EQ(3, DbfRecno(table_));

  Build(t, "BORN");
  double day = 0;
  ASSERT_EQ(0, CvtDateToIndex("20000101", &day));
  EXPECT_EQ(NDX_SEEK_EXACT, DbfSeek(table_, &day));
  ExpectOn(PositionOf(2));
  ASSERT_EQ(0, CvtDateToIndex("19990101", &day));
  EXPECT_EQ(NDX_SEEK_AFTER, DbfSeek(table_, &day));
  ExpectOn(PositionOf(1));
  day = 1.0E+100;  // the blank date sorts last
  EXPECT_EQ(NDX_SEEK_EXACT, DbfSeek(table_, &day));
  ExpectOn(PositionOf(3));
  ASSERT_EQ(0, DbfTop(table_));
  EXPECT_EQ(4, DbfRecno(table_));
  ASSERT_EQ(0, DbfBottom(table_));
  EXPECT_EQ(3, DbfRecno(table_));
}

// Equal keys spread over many leaves, and over several parents and
// grandparents: DbfSeek finds the first of them, and DbfGo puts the index
// on the record's own entry, so that DbfSkip continues from that record.
TEST_F(NdxSeekTest, EqualKeysAcrossLeavesAndParentsKeepEachRecordsOwnPlace) {
  struct Case { int records; int width; int distinct; };
  const Case cases[] = {{5000, 10, 50}, {1000, 100, 9}, {300, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, key length " + std::to_string(c.width));
    TableBytes t({{"NAME", 'C', c.width, 0}});
    for (int i = 1; i <= c.records; ++i) t.Add({"K" + std::to_string((i * 7919) % c.distinct + 10)});
    Build(t, "NAME");
    const size_t n = walk_.leaves.size();
    for (size_t at = 0; at < n; ++at) {
      const int32_t record = walk_.leaves[at].record;
      ASSERT_EQ(record, DbfGo(table_, record));
      ExpectOn(at);
      if (at + 1 < n) {
        ASSERT_EQ(0, DbfSkip(table_, 1)) << at;
        ExpectOn(at + 1);
        ASSERT_EQ(0, DbfSkip(table_, -1)) << at;
      } else {
        EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1));
      }
      ExpectOn(at);
      if (at == 0 || walk_.leaves[at - 1].key != walk_.leaves[at].key) {
        EXPECT_EQ(NDX_SEEK_EXACT, DbfSeek(table_, walk_.leaves[at].key.c_str()));
        ExpectOn(at);
      }
    }
  }
}

}  // namespace
}  // namespace tblkit
