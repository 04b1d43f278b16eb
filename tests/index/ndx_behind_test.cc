// Indexes that hold records under keys they no longer have: an index that
// was not the controlling one while records were rewritten (or was not open
// at all), one that names a record twice, and one whose key maintenance
// failed during a write.  Moves by number (DbfGo, and the calls that use it:
// MemoRead, DbfReadRec, DbfDelete, DbfRecall) bring the index to the
// record's entry wherever it lies, or leave it where it stood; a walk that
// reads each record it lands on visits what a plain walk visits; and the
// next good write leaves the record in the index once, under its key.  The
// expected orders come from an independent reader of the index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "index/ndx_maintained.h"
#include "index/ndx_table.h"
#include "index/ndx_tree_check.h"
#include "index/ndx_walk.h"
#include "os/fault.h"
#include "support/dbf_builder.h"
#include "support/fault_loop.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using testing_support::FailedCall;
using testing_support::FaultLoop;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int16_t kName = 0, kNotes = 1;
constexpr int32_t kRecords = 40;

std::string TwoDigits(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%02d", prefix, n);
  return text;
}

std::string NoteOf(int32_t record) { return "note of record " + std::to_string(record); }

// T.DBF: NAME C(10), NOTES M, records 1 to 40 named N00 to N39 with a memo
// text each; A.NDX and B.NDX both on NAME.
class NdxBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fields = testing_support::FieldList({{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
    int16_t status = -1;
    table_ = DbfCreate(Dbf().c_str(), 2, fields.data(), &status);
    ASSERT_NE(nullptr, table_) << status;
    for (int32_t r = 1; r <= kRecords; ++r) {
      ASSERT_EQ(r, DbfAppend(table_));
      ASSERT_EQ(0, FldReplace(table_, kName, TwoDigits("N", r - 1).c_str()));
      ASSERT_EQ(0, DbfWriteRec(table_, r));
      const std::string note = NoteOf(r);
      ASSERT_EQ(static_cast<int16_t>(note.size()),
                MemoWrite(table_, kNotes, r, note.data(), static_cast<int16_t>(note.size())));
    }
    ASSERT_EQ(0, NdxCreate(table_, Ndx("A").c_str(), "NAME"));
    ASSERT_EQ(1, NdxCreate(table_, Ndx("B").c_str(), "NAME"));
    ASSERT_EQ(0, DbfClose(table_));
    table_ = nullptr;
    for (const std::string& f : Files()) testing_support::CopyFile(f, f + "0");
  }
  void TearDown() override {
    if (table_ != nullptr) DbfClose(table_);
  }

  std::string Dbf() const { return dir_.File("T.DBF"); }
  std::vector<std::string> Files() const { return {Dbf(), dir_.File("T.DBT"), Ndx("A"), Ndx("B")}; }
  // The files as SetUp made them, the table closed.
  void Restore() {
    if (table_ != nullptr) {
      ASSERT_EQ(0, DbfClose(table_));
    }
    table_ = nullptr;
    for (const std::string& f : Files()) testing_support::CopyFile(f + "0", f);
  }
  std::string Ndx(const char* base) const { return dir_.File(std::string(base) + ".NDX"); }

  // Opens the table shared with A.NDX in slot 0 and, unless `aloneA`,
  // B.NDX in slot 1, controlling.
  void Open(bool aloneA = false) {
    int16_t status = -1;
    table_ = DbfOpen(Dbf().c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_NE(nullptr, table_) << status;
    ASSERT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
    if (!aloneA) {
      ASSERT_EQ(1, NdxOpen(table_, Ndx("B").c_str()));
    }
  }

  // Rewrites the names of some records while A.NDX does not follow: B.NDX
  // controls, or (`noIndex`) the table is written with no index open, as
  // another program would.  Odd records get names before every name of
  // A.NDX, every fourth one a name after all of them.  Then A.NDX controls.
  void LeaveABehind(bool noIndex) {
    int16_t status = -1;
    if (noIndex) {
      table_ = DbfOpen(Dbf().c_str(), DBF_OPEN_SHARED, &status);
      ASSERT_NE(nullptr, table_) << status;
    } else {
      Open();
    }
    for (int32_t r = 1; r <= kRecords; ++r) {
      std::string name;
      if (r % 2 == 1) name = TwoDigits("M", kRecords - r);
      if (r % 4 == 0) name = TwoDigits("Z", r);
      if (name.empty()) continue;
      ASSERT_EQ(r, DbfGo(table_, r));
      ASSERT_EQ(0, FldReplace(table_, kName, name.c_str()));
      ASSERT_EQ(0, DbfWriteRec(table_, r));
    }
    if (noIndex) {
      ASSERT_EQ(0, DbfClose(table_));
      Open(true);
    }
    ASSERT_EQ(0, DbfSetIndex(table_, 0));
  }

  // A.NDX's records in key order, as its file holds them.
  std::vector<int32_t> OrderOfA() const {
    const ndx_test::NdxWalk w = ndx_test::WalkNdx(ReadFileBytes(Ndx("A")));
    EXPECT_EQ("", w.error);
    std::vector<int32_t> records;
    for (const auto& e : w.leaves) records.push_back(e.record);
    return records;
  }

  // DbfTop, then `visit` on each record the walk lands on and DbfSkip(1),
  // to the end or for at most twice as many steps as A.NDX has entries.
  std::vector<int32_t> Walk(const std::function<void(int32_t)>& visit) {
    std::vector<int32_t> visited;
    EXPECT_EQ(0, DbfTop(table_));
    const size_t limit = 2 * OrderOfA().size();
    for (;;) {
      visited.push_back(DbfRecno(table_));
      visit(DbfRecno(table_));
      if (visited.size() > limit) break;  // a walk that does not end
      const int16_t step = DbfSkip(table_, 1);
      if (step == DBF_EOF) break;
      EXPECT_EQ(0, step);
      if (step != 0) break;
    }
    return visited;
  }

  // Walks that read what they land on, each beside the plain walk.
  void ExpectReadingWalksVisitWhatAPlainWalkVisits(const std::string& when) {
    const std::vector<int32_t> expected = OrderOfA();
    ASSERT_EQ(expected, Walk([](int32_t) {})) << when;
    DbfTable* t = table_;
    struct Reader {
      const char* name;
      std::function<void(int32_t)> visit;
    };
    const std::vector<Reader> readers = {
        {"DbfGo", [t](int32_t r) { EXPECT_EQ(r, DbfGo(t, r)); }},
        {"MemoRead",
         [t](int32_t r) {
           char text[64] = {};
           const int16_t length = MemoRead(t, kNotes, r, text, sizeof text);
           EXPECT_EQ(NoteOf(r), std::string(text, length > 0 ? length : 0));
         }},
        {"DbfReadRec",
         [t](int32_t r) {
           std::vector<char> image(static_cast<size_t>(t->recordLength));
           EXPECT_EQ(0, DbfReadRec(t, r, image.data()));
         }},
        {"DbfDelete", [t](int32_t r) { EXPECT_EQ(0, DbfDelete(t, r)); }},
        {"DbfRecall", [t](int32_t r) { EXPECT_EQ(0, DbfRecall(t, r)); }},
    };
    for (const Reader& reader : readers) {
      EXPECT_EQ(expected, Walk(reader.visit)) << when << ", " << reader.name;
    }
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TEST_F(NdxBehindTest, WalksThatReadEachRecordVisitWhatAPlainWalkVisits) {
  for (const bool noIndex : {false, true}) {
    Restore();
    LeaveABehind(noIndex);
    ExpectReadingWalksVisitWhatAPlainWalkVisits(noIndex ? "written without an index"
                                                        : "written under another index");
  }
}

// A damaged index that names record 11 twice, under N10 and N29 (record 30
// has no entry): the second entry leads back to the first under the record's
// own key, so a walk that read its records would come back there forever.
TEST_F(NdxBehindTest, WalksThatReadEachRecordPassARecordNamedTwiceTwice) {
  std::vector<unsigned char> bytes = ReadFileBytes(Ndx("A"));
  const ndx_test::NdxWalk w = ndx_test::WalkNdx(bytes);
  ASSERT_EQ("", w.error);
  bool changed = false;
  for (const ndx_test::LeafEntry& e : w.leaves) {
    if (e.key.compare(0, 3, "N29") != 0) continue;
    const size_t page = static_cast<size_t>(e.page) * 512;
    const uint32_t count = static_cast<uint32_t>(ndx_test::I32(&bytes[page]));
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = page + 4 + i * (w.keyLength + 8u);
      if (ndx_test::I32(&bytes[at + 4]) != 30) continue;
      bytes[at + 4] = 11;
      changed = true;
    }
  }
  ASSERT_TRUE(changed);
  testing_support::WriteFileBytes(Ndx("A"), bytes);
  Open(true);
  std::vector<int32_t> order = OrderOfA();
  ASSERT_EQ(2, std::count(order.begin(), order.end(), 11));
  ExpectReadingWalksVisitWhatAPlainWalkVisits("record 11 named twice");
}

// DbfGo to a record held under an earlier key puts the index on that
// entry: DbfSkip goes on from it in both directions.
TEST_F(NdxBehindTest, MoveToARecordUnderAnEarlierKeyLandsOnItsEntry) {
  LeaveABehind(false);
  const std::vector<int32_t> order = OrderOfA();
  ASSERT_EQ(static_cast<size_t>(kRecords), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(order[i]));
    ASSERT_EQ(order[i], DbfGo(table_, order[i]));
    if (i + 1 < order.size()) {
      ASSERT_EQ(0, DbfSkip(table_, 1));
      EXPECT_EQ(order[i + 1], DbfRecno(table_));
    }
    ASSERT_EQ(order[i], DbfGo(table_, order[i]));
    if (i > 0) {
      ASSERT_EQ(0, DbfSkip(table_, -1));
      EXPECT_EQ(order[i - 1], DbfRecno(table_));
    }
  }
}

// A record the index lacks has no place in its order: DbfGo and DbfAppend
// move the table and leave the index on the entry it stood on.
TEST_F(NdxBehindTest, MoveToARecordTheIndexLacksLeavesTheIndexWhereItStood) {
  Open();
  // Record 41, N20A, is appended while B.NDX controls: A.NDX lacks it.
  ASSERT_EQ(0, FldReplace(table_, kName, "N20A"));
  ASSERT_EQ(0, DbfWriteRec(table_, 0));
  ASSERT_EQ(0, DbfSetIndex(table_, 0));
  ASSERT_EQ(NDX_SEEK_PARTIAL, DbfSeek(table_, "N05"));
  ASSERT_EQ(6, DbfRecno(table_));
  ASSERT_EQ(41, DbfGo(table_, 41));
  ASSERT_EQ(0, DbfSkip(table_, 1));
  EXPECT_EQ(7, DbfRecno(table_));  // N06
  // Record 42 is appended blank: no index learns of it until it is written.
  ASSERT_EQ(42, DbfAppend(table_));
  ASSERT_EQ(0, DbfSkip(table_, 1));
  EXPECT_EQ(8, DbfRecno(table_));
}

// Appending with DbfAppend and then writing the record searches the index
// a few pages deep, not through every page, though the blank record's key
// is not in the index.
TEST_F(NdxBehindTest, OnlyARecordMissingUnderItsStoredKeyCostsAWalkOfTheIndex) {
  Open();
  ASSERT_EQ(0, DbfSetIndex(table_, 0));
  for (int i = 0; i < 2000; ++i) {
    ASSERT_GT(DbfAppend(table_), 0);
    ASSERT_EQ(0, FldReplace(table_, kName, TwoDigits("K", i % 100).c_str()));
    ASSERT_EQ(0, DbfWriteRec(table_, DbfRecno(table_)));
  }
  const uint64_t before = FaultCallCount();
  const int32_t record = DbfAppend(table_);
  ASSERT_GT(record, 0);
  ASSERT_EQ(0, FldReplace(table_, kName, "K50"));
  ASSERT_EQ(0, DbfWriteRec(table_, record));
  const uint64_t appendCalls = FaultCallCount() - before;
  const size_t pages = ReadFileBytes(Ndx("A")).size() / 512;
  // A walk of the index would read each of its pages.
  EXPECT_LT(appendCalls, pages) << appendCalls << " calls, " << pages << " pages";
}

// An index of 100-byte keys, four to a page, whose interior pages form a
// chain 25 levels deep: the walk of every leaf for a record held under an
// earlier key follows the path that deep.  With the slot of the leaf of the
// last key led back to the root, that walk stops at the root instead of
// going round: DbfGo still moves the table and leaves the index where it
// stood, and key maintenance, which cannot search the whole index for the
// record's entry, writes nothing rather than index the record twice.
TEST(NdxDeepBehindTest, SearchOfTheWholeIndexFollowsADeepChainAndStopsAtACycle) {
  TempDir dir;
  const std::string dbf = dir.File("T.DBF"), ndx = dir.File("T.NDX");
  ndx_test::TableBytes bytes({{"NAME", 'C', 100, 0}});
  for (int i = 1; i <= 400; ++i) bytes.Add({ndx_test::OrderedName(i)});
  bytes.Write(dbf);
  int16_t status = -1;
  DbfTable* t = DbfOpen(dbf.c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, NdxCreate(t, ndx.c_str(), "NAME"));
  ASSERT_EQ(0, NdxClose(t, 0));
  const int32_t moved[] = {1, 100, 200, 399, 400};
  for (const int32_t r : moved) {  // names before every name of the index
    ASSERT_EQ(r, DbfGo(t, r));
    ASSERT_EQ(0, FldReplace(t, 0, ("A" + ndx_test::OrderedName(r)).c_str()));
    ASSERT_EQ(0, DbfWriteRec(t, r));
  }
  ASSERT_EQ(0, NdxOpen(t, ndx.c_str()));
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(ReadFileBytes(ndx));
  ASSERT_EQ("", walk.error);
  ASSERT_GE(*walk.leafDepths.rbegin(), 20);
  for (size_t at = 0; at < walk.leaves.size(); ++at) {
    const int32_t r = walk.leaves[at].record;
    if (std::find(std::begin(moved), std::end(moved), r) == std::end(moved)) continue;
    SCOPED_TRACE("record " + std::to_string(r));
    ASSERT_EQ(r, DbfGo(t, r));
    if (at + 1 < walk.leaves.size()) {
      ASSERT_EQ(0, DbfSkip(t, 1));
      EXPECT_EQ(walk.leaves[at + 1].record, DbfRecno(t));
    } else {
      ASSERT_EQ(0, DbfSkip(t, -1));
      EXPECT_EQ(walk.leaves[at - 1].record, DbfRecno(t));
    }
  }
  ASSERT_EQ(0, DbfClose(t));

  std::vector<unsigned char> file = ReadFileBytes(ndx);
  ASSERT_EQ(400, walk.leaves.back().record);
  // The leaf of record 400's entry, and the page that leads to it.
  const int32_t last = walk.leaves.back().page;
  const size_t leafAt = static_cast<size_t>(
      std::find(walk.leafPages.begin(), walk.leafPages.end(), last) - walk.leafPages.begin());
  ASSERT_LT(leafAt, walk.leafPaths.size());
  const int32_t parent = walk.leafPaths[leafAt].back();
  const size_t page = static_cast<size_t>(parent) * 512;
  const uint32_t count = static_cast<uint32_t>(ndx_test::I32(&file[page]));
  bool led = false;
  for (uint32_t slot = 0; slot <= count; ++slot) {
    unsigned char* child = &file[page + 4 + slot * 108];
    if (ndx_test::I32(child) != last) continue;
    for (int b = 0; b < 4; ++b) child[b] = static_cast<unsigned char>(walk.root >> (8 * b));
    led = true;
  }
  ASSERT_TRUE(led);
  testing_support::WriteFileBytes(ndx, file);
  t = DbfOpen(dbf.c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, NdxOpen(t, ndx.c_str()));
  ASSERT_EQ(NDX_SEEK_PARTIAL, DbfSeek(t, "N000000002"));
  ASSERT_EQ(400, DbfGo(t, 400));  // its entry lies in the leaf no longer led to
  ASSERT_EQ(0, DbfSkip(t, 1));
  EXPECT_EQ(3, DbfRecno(t));
  ASSERT_EQ(400, DbfGo(t, 400));
  ASSERT_EQ(0, FldReplace(t, 0, "B"));
  ASSERT_EQ(0, DbfWriteRec(t, 400));
  EXPECT_EQ(file, ReadFileBytes(ndx));
  ASSERT_EQ(0, DbfClose(t));
}

// Key maintenance that fails at any call of a write that changes a key
// leaves the record under its old key or none (the write does not report
// it); the next good rewrite leaves it once, under its new key, whether
// that rewrite gives the key the failed write meant or another.
TEST(NdxStaleEntryTest, GoodRewriteAfterAFailedOneLeavesTheRecordOnceUnderItsKey) {
  using ndx_test::KeyKind;
  using ndx_test::Maintained;
  using ndx_test::Named;
  TempDir dir;
  std::vector<ndx_test::Row> rows;
  {
    Maintained source(dir, 10, "S");
    source.Create();
    source.Index(KeyKind::kCharacter);
    for (int i = 0; i < 100; ++i) source.Append(Named("N" + std::to_string(i)));
    rows = source.rows();
  }
  constexpr int32_t kRecord = 5;
  for (const int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE}) {
    for (const char* second : {"CHANGED", "LATER"}) {
      SCOPED_TRACE(std::string("then ") + second +
                   (mode == DBF_OPEN_EXCLUSIVE ? ", exclusive" : ""));
      std::unique_ptr<Maintained> t;
      FaultLoop loop;
      loop.prepare = [&] {
        t.reset();
        testing_support::CopyFile(dir.File("S.DBF"), dir.File("W.DBF"));
        testing_support::CopyFile(dir.File("S.NDX"), dir.File("W.NDX"));
        t = std::make_unique<Maintained>(dir, 10, "W");
        t->Open(mode);
        t->rows() = rows;
        ASSERT_EQ(kRecord, DbfGo(t->table(), kRecord));
        t->Fill(Named("CHANGED"));
      };
      loop.operation = [&](const FailedCall&) { return DbfWriteRec(t->table(), kRecord); };
      loop.check = [&](const FailedCall& call, int) {
        // A page rewritten in place and cut short leaves a damaged tree,
        // which only NdxReindex mends.
        if (!t->Check().error.empty()) {
          ASSERT_TRUE(call.shortWrite) << t->Check().error;
          return;
        }
        t->Rewrite(kRecord, Named(second));
        t->ExpectInStep(call.Describe());
      };
      EXPECT_GT(loop.Run(), 10);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tblkit
