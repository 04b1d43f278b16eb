// Search and navigation over index files written page by page: tree shapes
// a build never makes (leaves at different depths, single-child pages, empty
// leaves anywhere, keys beyond the last bound) and damaged files (pages that
// name themselves or an ancestor, continuation cycles, entry counts that do
// not fit, page numbers outside the file), which must fail without looping
// or reading outside a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/ndx_pages.h"
#include "index/ndx_table.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::Interior;
using ndx_test::Leaf;
using ndx_test::NdxLayout;
using ndx_test::PageLayout;
using ndx_test::TableBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr int kRecords = 30;

// Record i holds the key K + two digits of i.
std::string Key(int i) {
  std::string s = std::to_string(i);
  return "K" + std::string(2 - s.size(), '0') + s;
}

// A leaf of the records first..last, in key order.
PageLayout Records(int first, int last) {
  std::vector<std::pair<std::string, int32_t>> items;
  for (int i = first; i <= last; ++i) items.push_back({Key(i), i});
  return Leaf(items);
}

class NdxPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TableBytes t({{"NAME", 'C', 10, 0}});
    for (int i = 1; i <= kRecords; ++i) t.Add({Key(i)});
    t.Write(dir_.File("T.DBF"));
    int16_t status = -1;
    table_ = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_EQ(0, status);
  }
  void TearDown() override {
    if (table_ != nullptr) DbfClose(table_);
  }

  // Attaches the file the layout describes as the controlling index.
  void Attach(const NdxLayout& layout) {
    NdxCloseAll(table_);
    WriteFileBytes(dir_.File("T.NDX"), ndx_test::MakeNdx(layout));
    ASSERT_EQ(0, NdxOpen(table_, dir_.File("T.NDX").c_str()));
  }
  const NdxIndex& Index() const { return table_->indexes[table_->controllingIndex]; }

  // Records reached by DbfTop and DbfSkip(1) up to DBF_EOF, and checks that
  // DbfBottom and DbfSkip(-1) give them in reverse up to DBF_BOF.
  std::vector<int32_t> WalkBothWays() {
    std::vector<int32_t> forward;
    EXPECT_EQ(0, DbfTop(table_));
    if (Index().entryRecord == 0) return forward;
    for (int16_t r = 0; r == 0 && forward.size() <= kRecords; r = DbfSkip(table_, 1)) {
      forward.push_back(DbfRecno(table_));
    }
    std::vector<int32_t> backward;
    EXPECT_EQ(0, DbfBottom(table_));
    for (int16_t r = 0; r == 0 && backward.size() <= kRecords; r = DbfSkip(table_, -1)) {
      backward.insert(backward.begin(), DbfRecno(table_));
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }

  static std::vector<int32_t> Iota(int first, int last) {
    std::vector<int32_t> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
};

// Page 1 the root: leaves at depths 1, 2 and 3, a page of one child (no
// entries, a continuation), a keyed subtree under the root's continuation.
TEST_F(NdxPagesTest, UnbalancedTreesWithSingleChildPagesWalkAndSearchInKeyOrder) {
  NdxLayout layout;
  layout.pages = {
      Interior({{Key(3), 2}, {Key(9), 3}}, 4),  // 1 root
      Records(1, 3),                            // 2 leaf at depth 1
      Interior({{Key(6), 5}}, 6),               // 3
      Interior({}, 7),                          // 4 one child only
      Records(4, 6),                            // 5 leaf at depth 2
      Interior({}, 8),                          // 6 one child only
      Interior({{Key(12), 9}, {Key(20), 10}}),  // 7 no continuation: its last bound is not a limit
      Records(7, 9),                            // 8 leaf at depth 3
      Records(10, 12),                          // 9
      Records(13, 25),                          // 10 holds keys above its bound
  };
  Attach(layout);
  EXPECT_EQ(Iota(1, 25), WalkBothWays());
  for (int i = 1; i <= 25; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(NDX_SEEK_EXACT, DbfSeek(table_, (Key(i) + "       ").c_str()));
    EXPECT_EQ(i, DbfRecno(table_));
    ASSERT_EQ(i, DbfGo(table_, i));
    EXPECT_EQ(i, Index().entryRecord);
    EXPECT_EQ(i < 25 ? 0 : DBF_EOF, DbfSkip(table_, 1));
    EXPECT_EQ(i < 25 ? i + 1 : 25, DbfRecno(table_));
  }
  EXPECT_EQ(NDX_SEEK_AFTER, DbfSeek(table_, "K095"));
  EXPECT_EQ(10, DbfRecno(table_));
  EXPECT_EQ(NDX_SEEK_EOF, DbfSeek(table_, "K26"));
}

// Hundreds of levels, the shape insertions of ever-increasing keys grow:
// level p is interior page 2p - 1 with one keyed entry for the leaf 2p and
// its continuation to the next level.  Every twentieth leaf holds a record,
// the others are empty.  The path grows on the heap; nothing recurses.
TEST_F(NdxPagesTest, TreesHundredsOfLevelsDeepAreSearchedAndWalked) {
  constexpr int kLevels = 20 * kRecords;
  NdxLayout layout;
  for (int level = 1; level <= kLevels; ++level) {
    const int record = level % 20 == 0 ? level / 20 : 0;
    layout.pages.push_back(Interior({{Key(level / 20), 2 * level}}, level < kLevels ? 2 * level + 1 : 0));
    layout.pages.push_back(record != 0 ? Records(record, record) : PageLayout{});
  }
  Attach(layout);
  EXPECT_EQ(Iota(1, kRecords), WalkBothWays());
  EXPECT_GE(Index().path[0], kLevels);
  for (int i = 1; i <= kRecords; ++i) {
    ASSERT_EQ(NDX_SEEK_PARTIAL, DbfSeek(table_, Key(i).c_str()));
    EXPECT_EQ(i, DbfRecno(table_));
    EXPECT_EQ(20 * i, Index().pathDepth);
  }
}

// Leaves that maintenance emptied (and the empty page a built chain can end
// in) are stepped over in both directions; NdxTop and NdxBottom step on to
// the nearest key.
TEST_F(NdxPagesTest, EmptyLeavesAreSteppedOverAndTheEndsReachTheNearestKey) {
  const PageLayout empty;
  struct Case { const char* name; NdxLayout layout; std::vector<int32_t> order; };
  std::vector<Case> cases;
  {
    NdxLayout s;  // empty first and last leaves, two empty leaves in the middle
    s.pages = {Interior({{Key(0), 2}, {Key(3), 3}, {Key(3), 4}, {Key(3), 5}, {Key(9), 6}}, 7),
               empty, Records(1, 3), empty, empty, Records(4, 9), empty};
    cases.push_back({"flat", s, Iota(1, 9)});
  }
  {
    NdxLayout s;  // the empty leaves under other parents than the keys next to them
    s.pages = {Interior({{Key(0), 2}, {Key(5), 3}}, 4),
               Interior({{Key(0), 5}}, 6),       // 2: an empty leaf, then an empty page of one child
               Interior({{Key(5), 7}}, 8),       // 3
               Interior({{Key(9), 9}}, 10),      // 4
               empty, Interior({}, 11),          // 5, 6
               Records(1, 5), empty,             // 7, 8
               Records(6, 9), empty,             // 9, 10
               empty};                           // 11
    cases.push_back({"nested", s, Iota(1, 9)});
  }
  {
    NdxLayout s;  // a full root whose continuation is an empty page, as a build writes
    s.pages = {Interior({{Key(2), 2}, {Key(4), 3}}, 4), Records(1, 2), Records(3, 4), empty};
    cases.push_back({"chain end", s, Iota(1, 4)});
  }
  {
    NdxLayout s;  // no key at all
    s.pages = {Interior({{Key(0), 2}}, 3), empty, empty};
    cases.push_back({"no key", s, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach(c.layout);
    EXPECT_EQ(c.order, WalkBothWays());
    if (c.order.empty()) {
      EXPECT_EQ(0, Index().entryRecord);
      EXPECT_EQ(0, DbfBottom(table_));
      EXPECT_EQ(0, Index().entryRecord);
      EXPECT_EQ(DBF_EOF, DbfSkip(table_, 1));
      continue;
    }
    ASSERT_EQ(0, DbfTop(table_));
    EXPECT_EQ(c.order.front(), DbfRecno(table_));
    EXPECT_EQ(DBF_EOF, DbfSkip(table_, 100));
    EXPECT_EQ(c.order.back(), DbfRecno(table_));
    EXPECT_EQ(0, DbfSkip(table_, -static_cast<int32_t>(c.order.size()) + 1));
    EXPECT_EQ(c.order.front(), DbfRecno(table_));
    // A search whose key lies in an emptied leaf's range ends on the next key.
    EXPECT_EQ(NDX_SEEK_AFTER, DbfSeek(table_, "K035"));
    EXPECT_EQ(4, DbfRecno(table_));
  }
}

// Damaged files: every search and walk fails or ends, and none loops.
TEST_F(NdxPagesTest, DamagedPagesMakeSearchesAndWalksFailWithoutLooping) {
  struct Case { const char* name; NdxLayout layout; };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, std::vector<PageLayout> pages, int32_t pageCount = -1) {
    NdxLayout s;
    s.pages = std::move(pages);
    s.pageCount = pageCount;
    cases.push_back({name, s});
  };
  add("root names itself", {Interior({{Key(5), 1}})});
  add("root continues into itself", {Interior({}, 1)});
  add("child names the root", {Interior({{Key(5), 2}}), Interior({{Key(5), 1}})});
  add("interior page continues into itself", {Interior({{Key(5), 2}}), Interior({}, 2)});
  add("continuation cycle", {Interior({}, 2), Interior({}, 3), Interior({}, 2)});
  add("child past the page count", {Interior({{Key(5), 9}})});
  add("negative child", {Interior({{Key(5), -4}})});
  add("child counted in the header but not in the file", {Interior({{Key(5), 2}})}, 3);
  {
    PageLayout tooMany = Records(1, 3);
    tooMany.storedCount = 29;  // 29 entries of 18 bytes and a continuation need 530 bytes
    add("entry count above what fits", {tooMany});
    PageLayout huge = Records(1, 3);
    huge.storedCount = 0xFFFFFFFFLL;
    add("entry count of -1", {Interior({{Key(5), 2}}), huge});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach(c.layout);
    ASSERT_EQ(1, DbfGo(table_, 1));
    EXPECT_EQ(DBF_ERR_FAILED, DbfTop(table_));
    EXPECT_EQ(DBF_ERR_FAILED, DbfBottom(table_));
    EXPECT_EQ(DBF_ERR_FAILED, DbfSeek(table_, "K05"));
    EXPECT_EQ(1, DbfRecno(table_));
    const int16_t skip = DbfSkip(table_, 1);
    EXPECT_TRUE(skip == DBF_ERR_FAILED || skip == DBF_EOF) << skip;
    EXPECT_EQ(1, DbfRecno(table_));
  }
}

// Another program rewrites the file between two steps: the leaf the walk
// stands on keeps its place, but a page now lies between it and its parent,
// with the keys that followed it in a new leaf.  The path the walk kept no
// longer leads to its leaf; going up it would pass over that new leaf and
// the rest of the parent's subtree.
TEST_F(NdxPagesTest, WalkWhosePathNoLongerLeadsToItsLeafGoesOnWithTheNextKey) {
  NdxLayout before;
  before.pages = {
      Interior({{Key(10), 2}, {Key(20), 3}}),  // 1 root
      Interior({{Key(5), 4}, {Key(10), 5}}),   // 2
      Interior({{Key(15), 6}, {Key(20), 7}}),  // 3
      Records(1, 5),                           // 4, the walk's leaf
      Records(6, 10),                          // 5
      Records(11, 15),                         // 6
      Records(16, 20),                         // 7
  };
  NdxLayout after = before;
  after.pages[1] = Interior({{Key(8), 8}, {Key(10), 5}});
  after.pages[4] = Records(9, 10);
  after.pages.push_back(Interior({{Key(5), 4}, {Key(8), 9}}));  // 8, between page 2 and leaf 4
  after.pages.push_back(Records(6, 8));                         // 9
  Attach(before);
  ASSERT_EQ(NDX_SEEK_PARTIAL, DbfSeek(table_, Key(5).c_str()));
  ASSERT_EQ(5, DbfRecno(table_));
  WriteFileBytes(dir_.File("T.NDX"), ndx_test::MakeNdx(after));
  std::vector<int32_t> walked;
  int16_t r = 0;
  while ((r = DbfSkip(table_, 1)) == 0 && walked.size() <= kRecords) walked.push_back(DbfRecno(table_));
  EXPECT_EQ(DBF_EOF, r);
  EXPECT_EQ(Iota(6, 20), walked);
}

// A leaf naming a record twice, or a page naming a child twice: each
// position is a page and a record number, so a client stepping on in one
// direction must still reach the end instead of coming round again.
TEST_F(NdxPagesTest, RepeatedRecordsAndChildrenDoNotMakeStepsComeRound) {
  NdxLayout repeatedRecord;
  repeatedRecord.pages = {Leaf({{Key(1), 1}, {Key(2), 2}, {Key(3), 1}, {Key(4), 4}})};
  NdxLayout repeatedChild;
  repeatedChild.pages = {Interior({{Key(2), 2}, {Key(4), 3}, {Key(6), 2}}), Records(1, 2), Records(3, 4)};
  for (const NdxLayout* layout : {&repeatedRecord, &repeatedChild}) {
    Attach(*layout);
    for (int32_t direction : {1, -1}) {
      ASSERT_EQ(0, direction > 0 ? DbfTop(table_) : DbfBottom(table_));
      int steps = 0;
      int16_t r = 0;
      while (r == 0 && steps < 100) {
        r = DbfSkip(table_, direction);
        ++steps;
      }
      EXPECT_EQ(direction > 0 ? DBF_EOF : DBF_BOF, r);
      EXPECT_LE(steps, 4);
    }
  }
}

// Damage met part way: the walk fails where it meets the bad page and the
// table stays on the last record it reached.
TEST_F(NdxPagesTest, DamageMetWhileSteppingFailsTheStepAndKeepsTheTable) {
  PageLayout bad = Records(4, 6);
  bad.storedCount = 40;
  NdxLayout layout;
  layout.pages = {Interior({{Key(3), 2}, {Key(6), 3}}, 4), Records(1, 3), bad, Records(7, 9)};
  Attach(layout);
  ASSERT_EQ(0, DbfTop(table_));
  ASSERT_EQ(0, DbfSkip(table_, 2));
  EXPECT_EQ(3, DbfRecno(table_));
  EXPECT_EQ(DBF_ERR_FAILED, DbfSkip(table_, 1));
  EXPECT_EQ(3, DbfRecno(table_));
  EXPECT_EQ(DBF_ERR_FAILED, DbfSeek(table_, "K05"));
  ASSERT_EQ(0, DbfBottom(table_));
  EXPECT_EQ(9, DbfRecno(table_));
  ASSERT_EQ(0, DbfSkip(table_, -2));
  EXPECT_EQ(DBF_ERR_FAILED, DbfSkip(table_, -1));
  EXPECT_EQ(7, DbfRecno(table_));

  // A leaf entry naming a record the table does not have.
  layout.pages = {Leaf({{Key(1), 1}, {Key(2), 99}, {Key(3), 3}})};
  Attach(layout);
  ASSERT_EQ(0, DbfTop(table_));
  EXPECT_EQ(DBF_ERR_FAILED, DbfSkip(table_, 1));
  EXPECT_EQ(1, DbfRecno(table_));
  EXPECT_EQ(99, Index().entryRecord);  // the index moved on; the table could not
  EXPECT_EQ(0, DbfSkip(table_, 1));
  EXPECT_EQ(3, DbfRecno(table_));
}

}  // namespace
}  // namespace tblkit
