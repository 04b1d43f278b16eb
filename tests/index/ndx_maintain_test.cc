// Keeping the controlling index current on record writes: the leaf
// insertion, the split and the three parent updates, duplicates, key
// changes, the old key of the record as stored, shared indexes, failed
// writes, and a whole-tree check after thousands of random writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "index/ndx_maintained.h"
#include "index/ndx_pages.h"
#include "index/ndx_tree_check.h"
#include "index/ndx_walk.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/fault_loop.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using namespace ndx_test;
using ndx_test::CheckTree;
using ndx_test::PageI32;
using ndx_test::TreeCheck;
using testing_support::FieldSpec;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

class NdxMaintainTest : public ::testing::Test {
 protected:
  void TearDown() override { DisarmFaults(); }
  TempDir dir_;
};

// With 100-byte keys a page holds four entries, so a few appends walk the
// index created on an empty table through every kind of split: the root
// leaf, then parents with room (A), a full parent whose last entry splits
// (B), and a full parent whose continuation or inner entry splits (C).
TEST_F(NdxMaintainTest, SplitsGrowTheTreeThroughEveryParentUpdate) {
  Maintained t(dir_, 100);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int n : {10, 20, 30, 40}) t.Append(Numbered(n));
  auto f = ReadFileBytes(t.ndx());
  ASSERT_EQ(2u * 512, f.size());
  EXPECT_EQ(4, Count(f, 1));

  // The full root leaf splits in place: it becomes the parent of two new
  // pages holding 2 and 3 entries, and rootPage stays 1.
  t.Append(Numbered(50));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(4u * 512, f.size());
  EXPECT_EQ(1, PageI32(f, 0, 0));
  EXPECT_EQ(4, PageI32(f, 0, 4));
  EXPECT_EQ(2, Count(f, 1));
  EXPECT_EQ(2, Child100(f, 1, 0));
  EXPECT_EQ("020", Key100(f, 1, 0));
  EXPECT_EQ(3, Child100(f, 1, 1));
  EXPECT_EQ("050", Key100(f, 1, 1));
  EXPECT_EQ(2, Count(f, 2));
  EXPECT_EQ(3, Count(f, 3));

  // A new greatest key goes to the last leaf, and the parent's key follows.
  t.Append(Numbered(60));
  f = ReadFileBytes(t.ndx());
  EXPECT_EQ(4u * 512, f.size());
  EXPECT_EQ("060", Key100(f, 1, 1));

  // A: the parent has room; one page more.
  t.Append(Numbered(70));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(5u * 512, f.size());
  ASSERT_EQ(3, Count(f, 1));
  EXPECT_EQ("040", Key100(f, 1, 1));
  EXPECT_EQ(4, Child100(f, 1, 2));
  EXPECT_EQ("070", Key100(f, 1, 2));
  t.Append(Numbered(80));
  t.Append(Numbered(90));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(6u * 512, f.size());
  ASSERT_EQ(4, Count(f, 1));  // the root is full

  // B: the full parent's last entry splits; the right half becomes its
  // continuation.
  t.Append(Numbered(100));
  t.Append(Numbered(110));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(7u * 512, f.size());
  ASSERT_EQ(4, Count(f, 1));
  EXPECT_EQ("080", Key100(f, 1, 3));
  EXPECT_EQ(6, Child100(f, 1, 4));  // the continuation
  EXPECT_EQ(3, Count(f, 6));

  // The continuation splits under the full root: the root divides, its
  // halves move to two new pages below it (the right one as the root's
  // continuation), and the tree is one level deeper with every leaf at the
  // same depth.  Four pages more: the leaf's right half and the root's two
  // halves.
  t.Append(Numbered(120));
  t.Append(Numbered(130));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(10u * 512, f.size());
  EXPECT_EQ(1, PageI32(f, 0, 0));
  EXPECT_EQ("1(8:040 |9) 8(2:020 3:040) 2[010 020] 3[030 040] "
            "9(4:060 5:080 6:100 |7) 4[050 060] 5[070 080] 6[090 100] 7[110 120 130]",
            Shape100(f));

  // C: the continuation of a parent with room splits: its left half becomes
  // the last keyed entry, the right half the continuation.
  t.Append(Numbered(140));
  t.Append(Numbered(150));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(11u * 512, f.size());
  EXPECT_EQ("1(8:040 |9) 8(2:020 3:040) 2[010 020] 3[030 040] "
            "9(4:060 5:080 6:100 7:120 |10) 4[050 060] 5[070 080] 6[090 100] 7[110 120] "
            "10[130 140 150]",
            Shape100(f));

  // D below the root: the full parent divides like a leaf, its continuation
  // going right, and the root takes the new page as in C.
  t.Append(Numbered(160));
  t.Append(Numbered(170));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(13u * 512, f.size());
  EXPECT_EQ("1(8:040 9:080 |12) 8(2:020 3:040) 2[010 020] 3[030 040] 9(4:060 5:080) "
            "4[050 060] 5[070 080] 12(6:100 7:120 10:140 |11) 6[090 100] 7[110 120] "
            "10[130 140] 11[150 160 170]",
            Shape100(f));

  // Duplicates of the first keys go to the first leaf, whose split the
  // parent with room takes (A).
  for (int n : {12, 14, 16}) t.Append(Numbered(n));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(14u * 512, f.size());
  EXPECT_EQ("8(2:012 13:020 3:040) 2[010 012] 13[014 016 020] 3[030 040]", Shape100(f, 8));
  t.ExpectInStep("after the splits");
  EXPECT_EQ(3, t.Check().depth);
}

// Rising keys through a tree of three levels whose root is full and whose
// last parent is full: the next split divides the leaf, the parent and the
// root, and the tree gets its fourth level.
TEST_F(NdxMaintainTest, SplitAtEveryLevelOfAThreeLevelTree) {
  Maintained t(dir_, 100);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int n = 10; n <= 280; n += 10) t.Append(Numbered(n));
  auto f = ReadFileBytes(t.ndx());
  ASSERT_EQ(20u * 512, f.size());
  ASSERT_EQ("1(8:040 9:080 12:120 15:160 |18) 8(2:020 3:040) 2[010 020] 3[030 040] "
            "9(4:060 5:080) 4[050 060] 5[070 080] 12(6:100 7:120) 6[090 100] 7[110 120] "
            "15(10:140 11:160) 10[130 140] 11[150 160] "
            "18(13:180 14:200 16:220 17:240 |19) 13[170 180] 14[190 200] 16[210 220] "
            "17[230 240] 19[250 260 270 280]",
            Shape100(f));
  t.Append(Numbered(290));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(24u * 512, f.size());
  EXPECT_EQ(1, PageI32(f, 0, 0));
  EXPECT_EQ("1(22:080 |23) 22(8:040 9:080) 8(2:020 3:040) 2[010 020] 3[030 040] "
            "9(4:060 5:080) 4[050 060] 5[070 080] 23(12:120 15:160 18:200 |21) "
            "12(6:100 7:120) 6[090 100] 7[110 120] 15(10:140 11:160) 10[130 140] 11[150 160] "
            "18(13:180 14:200) 13[170 180] 14[190 200] 21(16:220 17:240 19:260 |20) "
            "16[210 220] 17[230 240] 19[250 260] 20[270 280 290]",
            Shape100(f));
  t.ExpectInStep("after the split at every level");
  t.ExpectNavigationAgrees("after the split at every level");
  EXPECT_EQ(4, t.Check().depth);
}

// The root divides whatever the order of the keys: falling keys keep the
// new entry on the left (15 and 14 in a leaf of 28, here 3 and 2), random
// ones where they sort.
TEST_F(NdxMaintainTest, FullRootDividesUnderRisingFallingAndRandomKeys) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* shape;
  } cases[] = {
      {"falling",
       {900, 890, 880, 870, 860, 850, 840, 830, 820, 810, 800},
       "1(7:860 |8) 7(2:820 6:840 5:860) 2[800 810 820] 6[830 840] 5[850 860] "
       "8(4:880 3:900) 4[870 880] 3[890 900]"},
      {"random",
       {50, 20, 80, 10, 60, 30, 90, 40, 70, 15, 85, 55, 25, 65, 35},
       "1(7:030 |8) 7(2:020 3:030) 2[010 015 020] 3[025 030] 8(6:050 4:070 5:090) "
       "6[035 040 050] 4[055 060 065 070] 5[080 085 090]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Maintained t(dir, 100);
    t.Create();
    t.Index(KeyKind::kCharacter);
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) t.Append(Numbered(c.keys[i]));
    EXPECT_EQ(2, t.Check().depth) << c.name;
    t.Append(Numbered(c.keys.back()));
    const auto f = ReadFileBytes(t.ndx());
    EXPECT_EQ(9u * 512, f.size()) << c.name;
    EXPECT_EQ(1, PageI32(f, 0, 0)) << c.name;
    EXPECT_EQ(c.shape, Shape100(f)) << c.name;
    t.ExpectInStep(c.name);
    t.ExpectNavigationAgrees(c.name);
  }
}

// An index that earlier releases grew (a full parent put a two-entry page
// in place of the leaf that split, so leaves lie at two depths) keeps
// working: writes split its pages by the same rules, and it stays sound,
// exact and walked and searched in order, its leaves at the depths they
// had or below.
TEST_F(NdxMaintainTest, IndexGrownByEarlierReleasesKeepsWorking) {
  Maintained t(dir_, 100);
  t.Create();
  for (int n = 10; n <= 130; n += 10) t.Append(Numbered(n));
  t.Close();
  NdxLayout old;
  old.keyLength = 100;
  auto key = [](int n) { return Numbered(n).name; };
  old.pages = {
      Interior({{key(20), 2}, {key(40), 3}, {key(60), 4}, {key(80), 5}}, 8),
      Leaf({{key(10), 1}, {key(20), 2}}),
      Leaf({{key(30), 3}, {key(40), 4}}),
      Leaf({{key(50), 5}, {key(60), 6}}),
      Leaf({{key(70), 7}, {key(80), 8}}),
      Leaf({{key(90), 9}, {key(100), 10}}),
      Leaf({{key(110), 11}, {key(120), 12}, {key(130), 13}}),
      Interior({{key(100), 6}, {key(130), 7}}),
  };
  testing_support::WriteFileBytes(t.ndx(), MakeNdx(old));
  t.Open();
  t.set_even_depth(false);
  ASSERT_EQ(2, t.Check().shallowest);
  t.ExpectInStep("as grown before");
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    const int n = static_cast<int>(rng() % 999) + 1;
    if (i % 3 == 2) {
      t.Rewrite(1 + static_cast<int32_t>(rng() % t.rows().size()), Numbered(n));
    } else {
      t.Append(Numbered(n));
    }
  }
  t.ExpectInStep("after the writes");
  t.ExpectNavigationAgrees("after the writes");
  const TreeCheck c = t.Check();
  EXPECT_LT(c.shallowest, c.depth);
}

// A built leaf of 28 ten-byte keys splits into 14 and 15 entries, or 15 and
// 14 when the new key sorts before the 14th; its parent has room, so the
// file grows by one page.
TEST_F(NdxMaintainTest, FullLeafOf28SplitsInto14And15) {
  struct Case {
    const char* key;
    int32_t left, right;
  } cases[] = {{"K29", 14, 15}, {"K99", 14, 15}, {"K27", 15, 14}, {"K00", 15, 14}};
  for (const Case& c : cases) {
    TempDir dir;
    Maintained t(dir, 10);
    t.Create();
    for (int i = 1; i <= 28; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "K%02d", 2 * i);  // K02 .. K56; the 14th is K28
      t.Append(Named(name));
    }
    t.Index(KeyKind::kCharacter);
    auto before = ReadFileBytes(t.ndx());
    ASSERT_EQ(3u * 512, before.size());
    ASSERT_EQ(28, Count(before, 1));
    t.Append(Named(c.key));
    auto f = ReadFileBytes(t.ndx());
    ASSERT_EQ(4u * 512, f.size()) << c.key;
    EXPECT_EQ(c.left, Count(f, 1)) << c.key;
    EXPECT_EQ(c.right, Count(f, 3)) << c.key;
    EXPECT_EQ(2, Count(f, 2)) << c.key;  // the root gained the right page
    t.ExpectInStep(c.key);
  }
}

// Duplicates: after equal keys of the leaf the search found; at the end of
// the leaf before when the equal keys start that leaf, the parent's key for
// it then becoming the new key; and never where a smaller key would follow.
TEST_F(NdxMaintainTest, DuplicatesKeepEveryLeafInOrder) {
  Maintained t(dir_, 100);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int n : {10, 20, 30, 40, 50, 60, 70}) t.Append(Numbered(n));
  auto f = ReadFileBytes(t.ndx());
  // Leaves [10 20] [30 40] [50 60 70] under the root.
  ASSERT_EQ(3, Count(f, 1));
  ASSERT_EQ(4, Child100(f, 1, 2));

  const int32_t dup50 = t.Append(Numbered(50));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(3, Count(f, 3));  // went to the end of the leaf before
  EXPECT_EQ(dup50, PageI32(f, 3, 4 + 2 * 108 + 4));
  EXPECT_EQ("050", Key100(f, 1, 1));
  t.ExpectInStep("duplicate at the start of a leaf");

  // 60 lies after a smaller key (50) in its leaf: it stays there.
  const int32_t dup60 = t.Append(Numbered(60));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(3, Count(f, 3));
  ASSERT_EQ(4, Count(f, 4));
  EXPECT_EQ(dup60, PageI32(f, 4, 4 + 2 * 108 + 4));  // after the first 60
  t.ExpectInStep("duplicate in the middle of a leaf");

  // In the first leaf: after the equal key.
  const int32_t dup20 = t.Append(Numbered(20));
  f = ReadFileBytes(t.ndx());
  ASSERT_EQ(3, Count(f, 2));
  EXPECT_EQ(dup20, PageI32(f, 2, 4 + 2 * 108 + 4));
  t.ExpectInStep("duplicate in the first leaf");
}

TEST_F(NdxMaintainTest, ChangedKeyMovesTheEntryAndUnchangedKeyWritesNothing) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int i = 0; i < 60; ++i) t.Append(Named("N" + std::to_string(i % 20)));
  t.Rewrite(7, Named("MOVED"));
  t.Rewrite(45, Named("A"));
  t.ExpectInStep("after the key changes");

  const auto before = ReadFileBytes(t.ndx());
  Row same = t.rows()[9];
  same.amount = 77;  // not part of the key
  t.Rewrite(10, same);
  t.Rewrite(11, t.rows()[10]);
  EXPECT_EQ(before, ReadFileBytes(t.ndx()));
  t.ExpectInStep("after the unchanged keys");
}

// Only the controlling index follows the writes; NdxReindex brings another
// one back in step.
TEST_F(NdxMaintainTest, OtherIndexesStayAsTheyWereUntilReindexed) {
  Maintained t(dir_, 10);
  t.Create();
  for (int i = 0; i < 40; ++i) t.Append(Row{"N" + std::to_string(i), i, "20240101"});
  const std::string other = dir_.File("AMOUNT.NDX");
  const int16_t otherSlot = NdxCreate(t.table(), other.c_str(), "AMOUNT");
  ASSERT_GE(otherSlot, 0);
  t.Index(KeyKind::kCharacter);  // NAME, controlling
  const auto otherBefore = ReadFileBytes(other);
  t.Rewrite(3, Row{"Z", 1000, "20240101"});
  t.Append(Row{"NEW", -5, "20240101"});
  t.ExpectInStep("controlling index");
  EXPECT_EQ(otherBefore, ReadFileBytes(other));

  ASSERT_EQ(0, DbfSetIndex(t.table(), otherSlot));
  ASSERT_EQ(0, NdxReindex(t.table(), otherSlot));
  t.set_kind(KeyKind::kNumeric);
  const TreeCheck c = CheckTree(ReadFileBytes(other));
  ASSERT_EQ("", c.error);
  ASSERT_EQ(41u, c.entries.size());
  std::map<int32_t, std::string> keys;
  for (const auto& [key, record] : c.entries) keys[record] = key;
  EXPECT_EQ(DoubleBytes(1000), keys[3]);
  EXPECT_EQ(DoubleBytes(-5), keys[41]);
}

// The old key is the key of the record as stored, evaluated on that record:
// a key using RECNO() finds its old entry also when the buffer written came
// from another record.
TEST_F(NdxMaintainTest, OldKeyIsEvaluatedOnTheRecordWritten) {
  TempDir dir;
  Maintained t(dir, 10);
  t.Create();
  for (int i = 0; i < 5; ++i) t.Append(Named("R" + std::to_string(i)));
  ASSERT_GE(NdxCreate(t.table(), t.ndx().c_str(), "STR(RECNO(),4)+NAME"), 0);
  ASSERT_EQ(1, DbfGo(t.table(), 1));
  ASSERT_EQ(0, FldReplace(t.table(), kName, "COPY"));
  ASSERT_EQ(0, DbfWriteRec(t.table(), 4));  // record 1's buffer, changed, into record 4
  const TreeCheck c = t.Check();
  ASSERT_EQ("", c.error);
  ASSERT_EQ(5u, c.entries.size());
  int fours = 0;
  for (const auto& [key, record] : c.entries) {
    if (record == 4) {
      ++fours;
      EXPECT_NE(std::string::npos, key.find("COPY")) << key;
    }
  }
  EXPECT_EQ(1, fours);
}

// When the stored record cannot be read, its entry is looked for in the
// whole index instead of a key being made of a half-read record.
TEST_F(NdxMaintainTest, UnreadableStoredRecordStillLosesItsOldEntry) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int i = 0; i < 80; ++i) t.Append(Named("N" + std::to_string(i)));
  ASSERT_EQ(12, DbfGo(t.table(), 12));
  t.Fill(Named("CHANGED"));
  t.rows()[11] = Named("CHANGED");
  ArmFault(FaultOp::kRead, 1, kOsReadFault);  // the read of the stored record
  ASSERT_EQ(0, DbfWriteRec(t.table(), 12));
  DisarmFaults();
  t.ExpectInStep("after the unreadable record");
}

TEST_F(NdxMaintainTest, MaintenanceFailureLeavesTheWriteSucceeding) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  t.Append(Named("A"));
  auto bytes = ReadFileBytes(t.ndx());
  bytes.resize(512);  // the root page is gone
  testing_support::WriteFileBytes(t.ndx(), bytes);
  t.Fill(Named("B"));
  EXPECT_EQ(0, DbfWriteRec(t.table(), 0));
  EXPECT_EQ(0, DbfWriteRec(t.table(), 1));
  EXPECT_EQ(512u, ReadFileBytes(t.ndx()).size());
}

// A damaged index whose page leads back to itself is refused, not looped
// through, and nothing is written.
TEST_F(NdxMaintainTest, CycleInTheFileIsRefusedWithoutWriting) {
  Maintained t(dir_, 100);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int n : {10, 20, 30, 40, 50}) t.Append(Numbered(n));
  auto bytes = ReadFileBytes(t.ndx());
  // The root's second entry now leads to the root.
  bytes[512 + 4 + 108] = 1;
  testing_support::WriteFileBytes(t.ndx(), bytes);
  t.Fill(Numbered(90));
  EXPECT_EQ(0, DbfWriteRec(t.table(), 0));
  EXPECT_EQ(bytes, ReadFileBytes(t.ndx()));
}

// Character keys compare over their whole length, zero bytes included: a
// key with a zero byte goes where its bytes put it, not where its first
// bytes alone would.
TEST_F(NdxMaintainTest, KeysWithZeroBytesKeepTheirOrder) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  std::mt19937 rng(99);
  for (int i = 0; i < 400; ++i) {
    std::string name = "AB";
    if (rng() % 2 == 0) name += std::string(1, '\0');
    name += static_cast<char>('A' + rng() % 26);
    name += static_cast<char>('A' + rng() % 26);
    t.Append(Named(name));
  }
  for (int i = 0; i < 100; ++i) {
    t.Rewrite(1 + static_cast<int32_t>(rng() % 400), Named(std::string("AB\0", 3) + static_cast<char>('A' + rng() % 26)));
  }
  t.ExpectInStep("keys with zero bytes");
}

// A failed write while a key changes never leaves the record in the index
// twice: when the old entry cannot be removed, the new one is not inserted.
TEST_F(NdxMaintainTest, FailedWriteDuringAKeyChangeNeverIndexesTheRecordTwice) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  for (int i = 0; i < 100; ++i) t.Append(Named("N" + std::to_string(i)));
  struct Case {
    int failingWrite;  // 1 is the record itself
    int32_t record;
    bool keepsOldEntry;
  } cases[] = {{2, 5, true}, {3, 6, false}};
  for (const Case& c : cases) {
    const std::string oldKey = t.KeyOf(t.rows()[static_cast<size_t>(c.record - 1)]);
    ASSERT_EQ(c.record, DbfGo(t.table(), c.record));
    t.Fill(Named("CHANGED"));
    t.rows()[static_cast<size_t>(c.record - 1)] = Named("CHANGED");
    ArmFault(FaultOp::kWrite, c.failingWrite, kOsWriteFault);
    ASSERT_EQ(0, DbfWriteRec(t.table(), c.record));
    DisarmFaults();
    const TreeCheck check = t.Check();
    ASSERT_EQ("", check.error);
    std::vector<std::string> keys;
    for (const auto& [key, record] : check.entries) {
      if (record == c.record) keys.push_back(key);
    }
    if (c.keepsOldEntry) {
      EXPECT_EQ(std::vector<std::string>{oldKey}, keys);
    } else {
      EXPECT_TRUE(keys.empty());
    }
  }
  ASSERT_EQ(0, NdxReindex(t.table(), 0));
  t.ExpectInStep("reindexed");
}

struct RandomCase {
  KeyKind kind;
  bool builtFirst;  // the index is built over 300 records, else created on the empty table
  const char* name;
};

// Named in messages by its name: the default printer dumps the bytes,
// padding included, which valgrind reports as read uninitialised.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class NdxRandomWritesTest : public ::testing::TestWithParam<RandomCase> {};

// Thousands of appends, key changes and rewrites through DbfWriteRec with a
// controlling index; every few hundred the whole tree is checked against
// the records.  Names, amounts and dates come from small sets, so most keys
// have many duplicates.
TEST_P(NdxRandomWritesTest, TreeStaysExactUnderRandomWrites) {
  const RandomCase& rc = GetParam();
  constexpr uint32_t kSeed = 20261225;
  std::mt19937 rng(kSeed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto randomRow = [&]() {
    Row row;
    row.name = "NM" + std::to_string(pick(60));
    if (pick(10) == 0) row.name = "";
    row.amount = pick(80) - 20;
    char date[32];
    std::snprintf(date, sizeof date, "2024%02d%02d", 1 + pick(3), 1 + pick(28));
    row.born = pick(15) == 0 ? "        " : date;
    return row;
  };
  TempDir dir;
  Maintained t(dir, 10);
  t.Create();
  t.set_kind(rc.kind);
  if (rc.builtFirst) {
    for (int i = 0; i < 300; ++i) t.Append(randomRow());
  }
  t.Index(rc.kind);
  t.ExpectInStep("after the build");
  for (int op = 1; op <= 3000; ++op) {
    const int what = pick(20);
    const int32_t count = static_cast<int32_t>(t.rows().size());
    if (count == 0 || what < 9) {
      t.Append(randomRow());
    } else if (what < 16) {
      t.Rewrite(1 + pick(count), randomRow());
    } else if (what < 18) {
      const int32_t record = 1 + pick(count);
      t.Rewrite(record, t.rows()[static_cast<size_t>(record - 1)]);
    } else {
      t.AppendThenWrite(randomRow());
    }
    if (op % 300 == 0) {
      const std::string when = "seed " + std::to_string(kSeed) + " op " + std::to_string(op);
      t.ExpectInStep(when);
      if (HasFatalFailure()) return;
      t.ExpectNavigationAgrees(when);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NdxRandomWritesTest,
    ::testing::Values(RandomCase{KeyKind::kCharacter, false, "CharacterFromEmpty"},
                      RandomCase{KeyKind::kNumeric, false, "NumericFromEmpty"},
                      RandomCase{KeyKind::kDate, false, "DateFromEmpty"},
                      RandomCase{KeyKind::kCharacter, true, "CharacterBuilt"},
                      RandomCase{KeyKind::kNumeric, true, "NumericBuilt"}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

// A failed page write at any point of a split leaves a tree that is sound
// (nothing past pageCount, no cycle, keys in order), holding only right
// entries; NdxReindex then brings it back in step.
TEST_F(NdxMaintainTest, FailedWriteDuringASplitLeavesASoundTree) {
  Maintained base(dir_, 100, "BASE");
  base.Create();
  base.Index(KeyKind::kCharacter);
  for (int n : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}) base.Append(Numbered(n));
  const std::vector<Row> rows = base.rows();
  base.Close();
  // The next key greater than all splits the last leaf, the root's
  // continuation, and the full root; 15 splits the first leaf (a keyed
  // entry of the root) after 12 and 14, and the root with it.
  for (const int added : {130, 15}) {
    for (int failing = 1; failing <= 10; ++failing) {
      const std::string when = "key " + std::to_string(added) + ", write " + std::to_string(failing);
      TempDir dir;
      Maintained t(dir, 100);
      testing_support::CopyFile(base.dbf(), t.dbf());
      testing_support::CopyFile(base.ndx(), t.ndx());
      t.Open();
      t.rows() = rows;
      if (added == 15) {
        t.Append(Numbered(12));
        t.Append(Numbered(14));
      }
      t.Fill(Numbered(added));
      t.rows().push_back(Numbered(added));
      // The table's own writes come first: the blank record, the header and
      // the record; the index writes follow.
      ArmFault(FaultOp::kWrite, failing + 3, kOsWriteFault);
      ASSERT_EQ(0, DbfWriteRec(t.table(), 0)) << when;
      DisarmFaults();
      t.ExpectSoundSubset(when);
      t.ExpectWalksFinish(when);
      ASSERT_EQ(0, NdxReindex(t.table(), 0)) << when;
      t.ExpectInStep(when + ", reindexed");
      t.ExpectNavigationAgrees(when + ", reindexed");
    }
  }
}

// A split at every level of a three-level tree (SplitAtEveryLevelOfAThreeLevelTree),
// stopped at each of its system calls by a failure, or by a write cut short:
// the tree is sound with every leaf at the same depth, and what it holds is
// right and found by searches.  Of the older keys it lacks at most those the
// split moves to new pages that nothing leads to yet: the leaf's right half
// (270 and 280) once the leaf is rewritten, with the parent's right half
// (210 to 280) once the parent is, until the root leads to both; a page
// rewritten in place and cut short may be damaged.  NdxReindex mends each.
TEST_F(NdxMaintainTest, InterruptedSplitAtEveryLevelLosesOnlyWhatItMoves) {
  Maintained base(dir_, 100, "BASE");
  base.Create();
  base.Index(KeyKind::kCharacter);
  for (int n = 10; n <= 280; n += 10) base.Append(Numbered(n));
  const std::vector<Row> rows = base.rows();
  base.Close();
  std::set<std::string> leafHalf, parentHalf;
  for (int n = 210; n <= 280; n += 10) {
    parentHalf.insert(Numbered(n).name);
    if (n >= 270) leafHalf.insert(Numbered(n).name);
  }
  TempDir dir;
  std::unique_ptr<Maintained> t;
  testing_support::FaultLoop loop;
  loop.prepare = [&] {
    t.reset();
    t = std::make_unique<Maintained>(dir, 100);
    testing_support::CopyFile(base.dbf(), t->dbf());
    testing_support::CopyFile(base.ndx(), t->ndx());
    t->Open();
    t->rows() = rows;
    t->Fill(Numbered(290));
  };
  loop.operation = [&](const testing_support::FailedCall&) { return DbfWriteRec(t->table(), 0); };
  std::set<size_t> lossesSeen;
  loop.check = [&](const testing_support::FailedCall& call, int result) {
    // A failed append may leave its record blank: the model is what it holds.
    const int32_t added = static_cast<int32_t>(rows.size()) + 1;
    if (DbfReccount(t->table()) == added) {
      ASSERT_EQ(added, DbfGo(t->table(), added));
      char name[101] = {};
      FldCopy(t->table(), kName, name);
      t->rows().push_back(Named(std::string(name).substr(0, std::string(name).find(' '))));
    }
    const TreeCheck c = t->Check(false);
    if (call.shortWrite && call.op == FaultOp::kWrite && !c.error.empty()) {
      t->ExpectWalksFinish("cut short");
    } else {
      ASSERT_EQ("", c.error);
      t->ExpectSoundSubset("stopped");
      std::set<std::string> missing;
      for (const Row& row : rows) missing.insert(row.name);
      for (const auto& [key, record] : c.entries) missing.erase(key.substr(0, 3));
      EXPECT_TRUE(missing.empty() || missing == leafHalf || missing == parentHalf)
          << missing.size() << " older keys missing";
      lossesSeen.insert(missing.size());
      for (const auto& [key, record] : c.entries) {
        ASSERT_EQ(NDX_SEEK_EXACT, DbfSeek(t->table(), key.c_str()));
        ASSERT_EQ(record, DbfRecno(t->table()));
      }
      if (call.nth == 0) {
        EXPECT_EQ(0, result);
        t->ExpectInStep("nothing failing");
        EXPECT_EQ(4, c.depth);
      }
    }
    ASSERT_EQ(0, NdxReindex(t->table(), 0));
    t->set_even_depth(false);  // the build of one chunk writes a chain
    t->ExpectInStep("reindexed");
  };
  EXPECT_GT(loop.Run(), 8);
  // Stops before the rewrites in place, after the leaf's and after the
  // parent's.
  EXPECT_EQ((std::set<size_t>{0, leafHalf.size(), parentHalf.size()}), lossesSeen);
  t.reset();
}

// Two opens of one shared table in one process take turns in appending and
// rewriting under the whole-table lock, each through its own open of the
// index: each split writes its page where the other's new pages end.
TEST_F(NdxMaintainTest, TwoOpensOfASharedIndexTakeTurns) {
  Maintained first(dir_, 10);
  first.Create();
  first.Index(KeyKind::kCharacter);
  first.Close();
  first.Open();
  int16_t status = -1;
  DbfTable* second = DbfOpen(first.dbf().c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(nullptr, second);
  ASSERT_GE(NdxOpen(second, first.ndx().c_str()), 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 600; ++i) {
    DbfTable* table = (i % 2 == 0) ? first.table() : second;
    const Row row = Named("S" + std::to_string(rng() % 97));
    ASSERT_EQ(0, DbfLock(table, 0));
    ASSERT_EQ(0, FldReplace(table, kName, row.name.c_str()));
    ASSERT_EQ(0, DbfWriteRec(table, 0));
    ASSERT_EQ(0, DbfUnlock(table, 0));
    first.rows().push_back(row);
  }
  DbfClose(second);
  first.ExpectInStep("after the turns");
  first.Close();  // its record count does not know the other open's records
  first.Open();
  first.ExpectNavigationAgrees("after the turns");
}

// The same between two processes: they take turns in appending and
// rewriting, each under the whole-table lock; afterwards the index holds
// every record once under its key as stored.
TEST_F(NdxMaintainTest, TwoProcessesShareOneIndex) {
  Maintained t(dir_, 10);
  t.Create();
  t.Index(KeyKind::kCharacter);
  t.Close();
  constexpr int kTurns = 300;
  struct Writer {
    DbfTable* table = nullptr;
    std::mt19937 rng;
    explicit Writer(uint32_t seed) : rng(seed) {}
    bool Open(const Maintained& t) {
      int16_t status = -1;
      table = DbfOpen(t.dbf().c_str(), DBF_OPEN_SHARED, &status);
      return table != nullptr && NdxOpen(table, t.ndx().c_str()) >= 0;
    }
    bool Turn() {
      if (DbfLock(table, 0) != 0) return false;
      const std::string name = "P" + std::to_string(rng() % 150);
      int32_t record = 0;
      const int32_t count = DbfReccount(table);
      if (rng() % 3 == 0 && count > 0) {
        record = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
        if (DbfGo(table, record) != record) return false;
      }
      const bool ok = FldReplace(table, kName, name.c_str()) == 0 && DbfWriteRec(table, record) == 0;
      return DbfUnlock(table, 0) == 0 && ok;
    }
  };
  testing_support::ForkedChild child([&](testing_support::ParentEnd& parent) {
    Writer w(11);
    if (!w.Open(t)) return 1;
    for (int i = 0; i < kTurns; ++i) {
      if (!testing_support::AwaitParent(parent, 'g')) return 2;
      if (!w.Turn()) return 3;
      parent.Send('d');
    }
    DbfClose(w.table);
    return 0;
  });
  Writer w(12);
  ASSERT_TRUE(w.Open(t));
  for (int i = 0; i < kTurns; ++i) {
    ASSERT_TRUE(w.Turn()) << "turn " << i;
    ASSERT_TRUE(child.Send('g'));
    ASSERT_TRUE(child.Expect('d', testing_support::kChildWaitMs)) << "turn " << i;
  }
  DbfClose(w.table);
  ASSERT_EQ(0, child.Wait(testing_support::kChildWaitMs));

  // The records as stored are the model.
  t.Open();
  const int32_t count = DbfReccount(t.table());
  EXPECT_GE(count, 300);
  for (int32_t r = 1; r <= count; ++r) {
    ASSERT_EQ(r, DbfGo(t.table(), r));
    char name[16] = {};
    FldCopy(t.table(), kName, name);
    t.rows().push_back(Named(name));
  }
  t.ExpectInStep("after two processes");
  t.ExpectNavigationAgrees("after two processes");
}


// Two processes rewrite records at the same time, each its own records under
// their record locks, as the locking rules allow: the maintenance lock of
// the index file keeps their changes to the shared pages apart.
TEST_F(NdxMaintainTest, TwoProcessesRewritingTheirOwnRecordsAtOnce) {
  Maintained t(dir_, 10);
  t.Create();
  for (int i = 0; i < 200; ++i) t.Append(Named("R" + std::to_string(i)));
  t.Index(KeyKind::kCharacter);
  t.Close();
  auto rewrite = [&](uint32_t parity, int rounds) {
    int16_t status = -1;
    DbfTable* table = DbfOpen(t.dbf().c_str(), DBF_OPEN_SHARED, &status);
    if (table == nullptr || NdxOpen(table, t.ndx().c_str()) < 0) return 1;
    std::mt19937 rng(parity + 5);
    for (int i = 0; i < rounds; ++i) {
      const int32_t record = static_cast<int32_t>(2 * (rng() % 100) + parity + 1);
      const std::string name = "W" + std::to_string(rng() % 60);
      if (DbfLock(table, record) != 0) return 2;
      if (DbfGo(table, record) != record || FldReplace(table, kName, name.c_str()) != 0 ||
          DbfWriteRec(table, record) != 0) {
        return 3;
      }
      if (DbfUnlock(table, record) != 0) return 4;
    }
    DbfClose(table);
    return 0;
  };
  testing_support::ForkedChild child([&](testing_support::ParentEnd& parent) {
    if (!testing_support::AwaitParent(parent, 'g')) return 9;
    return rewrite(1, 1500);
  });
  ASSERT_TRUE(child.Send('g'));
  EXPECT_EQ(0, rewrite(0, 1500));
  ASSERT_EQ(0, child.Wait(testing_support::kChildWaitMs));

  t.Open();
  for (int32_t r = 1; r <= 200; ++r) {
    ASSERT_EQ(r, DbfGo(t.table(), r));
    char name[16] = {};
    FldCopy(t.table(), kName, name);
    t.rows()[static_cast<size_t>(r - 1)] = Named(name);
  }
  t.ExpectInStep("after the rewrites at once");
  t.ExpectNavigationAgrees("after the rewrites at once");
}

// A writer killed at any moment leaves an index that searches and walks
// finish, with no record twice and at most the record under way under an
// old key; NdxReindex brings it back in step.
TEST_F(NdxMaintainTest, KilledWriterLeavesASoundIndex) {
  for (int round = 0; round < 6; ++round) {
    TempDir dir;
    Maintained t(dir, 10);
    t.Create();
    t.Index(KeyKind::kCharacter);
    t.Close();
    testing_support::ForkedChild child([&](testing_support::ParentEnd& parent) {
      int16_t status = -1;
      DbfTable* table = DbfOpen(t.dbf().c_str(), DBF_OPEN_SHARED, &status);
      if (table == nullptr || NdxOpen(table, t.ndx().c_str()) < 0) return 1;
      std::mt19937 rng(static_cast<uint32_t>(round));
      for (int i = 0; i < 1000000; ++i) {
        if (i == 60) parent.Send('r');  // the kill comes after this many writes
        const std::string name = "K" + std::to_string(rng() % 400);
        int32_t record = 0;
        if (i > 50 && rng() % 3 == 0) {
          record = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(DbfReccount(table)));
          DbfGo(table, record);
        }
        FldReplace(table, kName, name.c_str());
        DbfWriteRec(table, record);
      }
      return 0;
    });
    char ready = 0;
    ASSERT_TRUE(child.Receive(&ready, testing_support::kChildWaitMs));
    EXPECT_EQ(-1, child.Wait(5 + 37 * round));  // killed while it writes
    const std::string when = "round " + std::to_string(round);

    t.Open();
    const int32_t count = DbfReccount(t.table());
    ASSERT_GT(count, 50) << when;
    for (int32_t r = 1; r <= count; ++r) {
      ASSERT_EQ(r, DbfGo(t.table(), r));
      char name[16] = {};
      FldCopy(t.table(), kName, name);
      t.rows().push_back(Named(name));
    }
    const TreeCheck c = t.Check(false);
    ASSERT_EQ("", c.error) << when;
    std::map<int32_t, int> times;
    int stale = 0;
    for (const auto& [key, record] : c.entries) {
      ASSERT_LE(record, count) << when;
      ASSERT_EQ(1, ++times[record]) << when << ": record " << record << " twice";
      if (key != t.KeyOf(t.rows()[static_cast<size_t>(record - 1)])) ++stale;
    }
    EXPECT_LE(stale, 1) << when;
    // A record the index lacks is the one under way, or one whose entry a
    // split under way had moved to a page nothing leads to yet.
    const auto moved = UnreachedLeafEntries(ReadFileBytes(t.ndx()), c);
    int lost = 0;
    for (int32_t r = 1; r <= count; ++r) {
      if (times.count(r) == 0 &&
          moved.count({t.KeyOf(t.rows()[static_cast<size_t>(r - 1)]), r}) == 0) {
        ++lost;
      }
    }
    EXPECT_LE(lost, 1) << when;
    t.ExpectWalksFinish(when);
    ASSERT_EQ(0, NdxReindex(t.table(), 0)) << when;
    t.set_even_depth(false);  // a build of one chunk of this many keys is a chain
    t.ExpectInStep(when + ", reindexed");
  }
}

}  // namespace
}  // namespace tblkit
