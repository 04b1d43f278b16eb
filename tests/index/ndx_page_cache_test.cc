// Index pages kept in memory by an open that no other open can write (the
// indexes of an exclusive table): maintenance and searches through them must
// see exactly what the file holds, after every write the open makes and
// after every write that fails; an index others can write keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/ndx_table.h"
#include "index/ndx_walk.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::TableBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

class NdxPageCacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisarmFaults();
    DbfCloseAll();
  }

  // A table of a few records and an index on NAME, opened in `mode`.
  DbfTable* Open(const std::string& name, int16_t mode) {
    TableBytes t({{"NAME", 'C', 8, 0}, {"QTY", 'N', 4, 0}});
    for (int i = 0; i < 5; ++i) t.Add({"A" + std::to_string(i), "1"});
    t.Write(dir_.File(name + ".DBF"));
    DbfTable* table = DbfOpen(dir_.File(name + ".DBF").c_str(), DBF_OPEN_SHARED, nullptr);
    if (table == nullptr || NdxCreate(table, dir_.File(name + ".NDX").c_str(), "NAME") < 0) return nullptr;
    DbfClose(table);
    table = DbfOpen(dir_.File(name + ".DBF").c_str(), mode, nullptr);
    if (table == nullptr || NdxOpen(table, dir_.File(name + ".NDX").c_str()) < 0) return nullptr;
    return table;
  }

  // The keys in index order as the table's navigation reads them.
  static std::vector<std::string> KeyOrder(DbfTable* table) {
    std::vector<std::string> names;
    char name[9];
    if (DbfTop(table) != 0) return names;
    do {
      names.push_back(FldCopy(table, 0, name));
    } while (DbfSkip(table, 1) == 0);
    return names;
  }

  TempDir dir_;
};

// The same appends and rewrites on a shared and on an exclusive table give
// the same index file byte for byte.
TEST_F(NdxPageCacheTest, IndexFileIsTheSharedTablesByteForByte) {
  DbfTable* shared = Open("S", DBF_OPEN_SHARED);
  DbfTable* exclusive = Open("X", DBF_OPEN_EXCLUSIVE);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(exclusive, nullptr);
  std::mt19937 rng(1511);
  for (int step = 0; step < 1500; ++step) {
    const bool append = rng() % 10 < 6;
    const std::string name = "K" + std::to_string(rng() % 400);
    const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(DbfReccount(shared)));
    for (DbfTable* t : {shared, exclusive}) {
      if (!append) {
        ASSERT_EQ(DbfGo(t, n), n);
      }
      ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
      ASSERT_EQ(DbfWriteRec(t, append ? 0 : n), 0);
    }
  }
  EXPECT_EQ(KeyOrder(exclusive), KeyOrder(shared));
  ASSERT_EQ(DbfClose(shared), 0);
  ASSERT_EQ(DbfClose(exclusive), 0);
  EXPECT_TRUE(ReadFileBytes(dir_.File("S.NDX")) == ReadFileBytes(dir_.File("X.NDX")));
}

// Keys above every key, now and then one equal to the last, a smaller one,
// or a rewrite, on a shared and on an exclusive table (whose insertions
// above every key go to the remembered right edge of the tree): the index
// files are the same byte for byte all along.
TEST_F(NdxPageCacheTest, RisingKeysBuildTheSharedTablesTree) {
  DbfTable* shared = Open("S", DBF_OPEN_SHARED);
  DbfTable* exclusive = Open("X", DBF_OPEN_EXCLUSIVE);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(exclusive, nullptr);
  std::mt19937 rng(1513);
  int rising = 0;
  for (int step = 0; step < 3000; ++step) {
    const unsigned kind = rng() % 20;
    std::string name;
    if (kind == 0) {
      name = "K" + std::to_string(rng() % 1000);  // below the rising keys' range
    } else {
      if (kind != 1) ++rising;  // kind 1: the last key again
      name = "R" + std::string(6 - std::to_string(rising).size(), '0') + std::to_string(rising);
    }
    // Rewrites take one of the last records, whose entries lie on the right
    // edge, to a new rising key (kind 2) or a smaller one (kind 3).
    const bool rewrite = kind == 2 || kind == 3;
    if (kind == 3) name = "K" + std::to_string(rng() % 1000);
    const int32_t count = DbfReccount(shared);
    const int32_t n = std::max<int32_t>(1, count - static_cast<int32_t>(rng() % 20));
    for (DbfTable* t : {shared, exclusive}) {
      if (rewrite) {
        ASSERT_EQ(DbfGo(t, n), n);
      }
      ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
      ASSERT_EQ(DbfWriteRec(t, rewrite ? n : 0), 0);
    }
    if (step % 500 == 499) {
      ASSERT_TRUE(ReadFileBytes(dir_.File("S.NDX")) == ReadFileBytes(dir_.File("X.NDX"))) << "step " << step;
    }
  }
  EXPECT_EQ(KeyOrder(exclusive), KeyOrder(shared));
  ASSERT_EQ(DbfClose(shared), 0);
  ASSERT_EQ(DbfClose(exclusive), 0);
  EXPECT_TRUE(ReadFileBytes(dir_.File("S.NDX")) == ReadFileBytes(dir_.File("X.NDX")));
  // The right edge went through splits of the root and of the pages below
  // it: three levels, every leaf at the bottom.
  EXPECT_EQ(std::set<int>{2}, ndx_test::WalkNdx(ReadFileBytes(dir_.File("X.NDX")), false).leafDepths);
}

// Appends and rewrites on an exclusive table, some with a write the system
// refuses or cuts short: what the table's navigation reads through its kept
// pages is what a fresh open reads from the file.
TEST_F(NdxPageCacheTest, KeptPagesAreWhatTheFileHoldsAfterFailedWrites) {
  DbfTable* t = Open("X", DBF_OPEN_EXCLUSIVE);
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(1512);
  int failed = 0;
  for (int step = 0; step < 1500; ++step) {
    const bool append = rng() % 10 < 6;
    const std::string name = "K" + std::to_string(rng() % 400);
    const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(DbfReccount(t)));
    if (!append) {
      ASSERT_EQ(DbfGo(t, n), n);
    }
    ASSERT_EQ(FldReplace(t, 0, name.c_str()), 0);
    if (rng() % 4 != 0) {
      ASSERT_EQ(DbfWriteRec(t, append ? 0 : n), 0);
      continue;
    }
    ArmNthCall(1 + static_cast<int>(rng() % 16), kOsDiskFull, rng() % 2 == 0);
    DbfWriteRec(t, append ? 0 : n);
    const bool writeFailed = LastFaultOp() == FaultOp::kWrite;
    DisarmFaults();
    if (!writeFailed) continue;
    ++failed;
    // A fresh reader of the files: the exclusive open must be closed first.
    const std::vector<std::string> kept = KeyOrder(t);
    ASSERT_EQ(DbfClose(t), 0);
    DbfTable* fresh = DbfOpen(dir_.File("X.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(fresh, nullptr);
    ASSERT_GE(NdxOpen(fresh, dir_.File("X.NDX").c_str()), 0);
    ASSERT_EQ(KeyOrder(fresh), kept) << "step " << step;
    ASSERT_EQ(DbfClose(fresh), 0);
    t = DbfOpen(dir_.File("X.DBF").c_str(), DBF_OPEN_EXCLUSIVE, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_GE(NdxOpen(t, dir_.File("X.NDX").c_str()), 0);
  }
  EXPECT_GT(failed, 10);
}

// An index that others can write keeps nothing: a key another open inserts
// is found by the next search.
TEST_F(NdxPageCacheTest, SharedIndexSeesAnotherOpensInsertsAtOnce) {
  DbfTable* reader = Open("T", DBF_OPEN_SHARED);
  ASSERT_NE(reader, nullptr);
  DbfTable* writer = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(NdxOpen(writer, dir_.File("T.NDX").c_str()), 0);
  for (int i = 0; i < 300; ++i) {
    std::string name = "N" + std::to_string(i * 7919 % 1000);
    name.resize(8, ' ');
    EXPECT_NE(DbfSeek(reader, name.c_str()), NDX_SEEK_EXACT) << name;
    ASSERT_EQ(FldReplace(writer, 0, name.c_str()), 0);
    ASSERT_EQ(DbfWriteRec(writer, 0), 0);
    EXPECT_EQ(DbfSeek(reader, name.c_str()), NDX_SEEK_EXACT) << name;
  }
}

}  // namespace
}  // namespace tblkit
