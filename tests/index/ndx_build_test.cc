// Building indexes over tables: NdxCreate and NdxReindex end to end, checked
// by reading the files they write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/ndx_build.h"
#include "index/ndx_table.h"
#include "index/ndx_walk.h"
#include "os/c_file.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/temp_dir.h"
#include "table/registry.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::Field;
using ndx_test::OrderedName;
using ndx_test::TableBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

class NdxBuildTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisarmFaults();
    NdxSetBuildRunEntriesForTesting(0);
    if (table_ != nullptr) DbfClose(table_);
  }

  DbfTable* Open(const TableBytes& t, int16_t mode = DBF_OPEN_SHARED) {
    t.Write(dir_.File("T.DBF"));
    int16_t status = -1;
    table_ = DbfOpen(dir_.File("T.DBF").c_str(), mode, &status);
    EXPECT_EQ(0, status);
    return table_;
  }
  std::string Ndx(const std::string& name = "T.NDX") const { return dir_.File(name); }
  ndx_test::NdxWalk Walk(const std::string& name = "T.NDX") {
    return ndx_test::WalkNdx(ReadFileBytes(Ndx(name)));
  }

  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TableBytes Names(int count) {
  TableBytes t({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}});
  for (int i = 1; i <= count; ++i) t.Add({OrderedName(i), std::to_string(i)});
  return t;
}

std::vector<int32_t> Records(const ndx_test::NdxWalk& w) {
  std::vector<int32_t> v;
  for (const auto& e : w.leaves) v.push_back(e.record);
  return v;
}

std::vector<int32_t> Iota(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i + 1;
  return v;
}

TEST_F(NdxBuildTest, TablesThatFitOneChunkAreWrittenAsAChainAndLargerOnesAsATree) {
  struct Case { int records; int32_t root, pageCount; int leafDepth; };
  // 50: leaves 1-2, root 3.  784: leaves 1-28, full root 29 continued by the
  // empty page 30.  4678 (one chunk): a chain still.  5000: 179 leaves under
  // seven parents under the root, page 187.
  const Case cases[] = {{50, 3, 4, 1}, {784, 29, 31, 1}, {5000, 187, 188, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    Open(Names(c.records));
    ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
    auto f = ReadFileBytes(Ndx());
    EXPECT_EQ(static_cast<size_t>(c.pageCount) * 512, f.size());
    auto w = ndx_test::WalkNdx(f);
    EXPECT_EQ("", w.error);
    EXPECT_EQ(c.root, w.root);
    EXPECT_EQ(c.pageCount, w.pageCount);
    EXPECT_EQ(10, w.keyLength);
    EXPECT_EQ(28, w.keysPerPage);
    EXPECT_EQ(0, w.keyType);
    EXPECT_EQ(18, ndx_test::PageI32(f, 0, 18));
    EXPECT_EQ(std::set<int>{c.leafDepth}, w.leafDepths);
    EXPECT_EQ(Iota(c.records), Records(w));
    EXPECT_EQ(1, table_->currentRecord);  // the new index is opened on its first key
    DbfClose(table_);
    table_ = nullptr;
  }
}

TEST_F(NdxBuildTest, OneChunkOf4678RecordsIsAChainAndOneMoreRecordMakesATree) {
  Open(Names(4679));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  auto tree = Walk();
  EXPECT_EQ("", tree.error);
  EXPECT_EQ(std::set<int>{2}, tree.leafDepths);
  DbfClose(table_);
  Open(Names(4678));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  auto chain = Walk();
  EXPECT_EQ("", chain.error);
  EXPECT_GT(chain.leafDepths.size(), 1u);  // the chain's leaves hang at many depths
  EXPECT_EQ(4678u, chain.leaves.size());
}

TEST_F(NdxBuildTest, EqualCharacterKeysFollowRecordBytesWithinAChunkAndChunksAcross) {
  // 5000 equal keys: chunk 1 holds records 1-4678, ordered by their stored
  // record-number bytes, then chunk 2 with 4679-5000.
  TableBytes t({{"NAME", 'C', 10, 0}});
  for (int i = 1; i <= 5000; ++i) t.Add({"SAME"});
  Open(t);
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  std::vector<int32_t> expect = Iota(5000);
  auto byBytes = [](int32_t a, int32_t b) {
    unsigned char x[4], y[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = static_cast<unsigned char>(a >> (8 * i));
      y[i] = static_cast<unsigned char>(b >> (8 * i));
    }
    return std::memcmp(x, y, 4) < 0;
  };
  std::sort(expect.begin(), expect.begin() + 4678, byBytes);
  std::sort(expect.begin() + 4678, expect.end(), byBytes);
  EXPECT_EQ(expect, Records(w));
  EXPECT_EQ(256, w.leaves[0].record);  // stored bytes 00 01 00 00 come first
}

TEST_F(NdxBuildTest, EmptyTableGivesAHeaderAndOneZeroPageAndIsAttached) {
  TableBytes t({{"AMOUNT", 'N', 10, 2}});
  Open(t);
  EXPECT_EQ(0, NdxCreate(table_, Ndx().c_str(), "AMOUNT"));
  auto f = ReadFileBytes(Ndx());
  ASSERT_EQ(1024u, f.size());
  EXPECT_EQ(1, ndx_test::PageI32(f, 0, 0));
  EXPECT_EQ(2, ndx_test::PageI32(f, 0, 4));
  EXPECT_EQ(8, f[12]);
  EXPECT_EQ(31, f[14]);
  EXPECT_EQ(1, f[16]);
  EXPECT_TRUE(std::all_of(f.begin() + 512, f.end(), [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(1, table_->indexCount);
  EXPECT_EQ(0, table_->controllingIndex);
}

TEST_F(NdxBuildTest, DateKeysAreDayNumbersInCalendarOrderWithBlankDatesLast) {
  TableBytes t({{"BORN", 'D', 8, 0}});
  for (const char* d : {"20000101", "        ", "19991231", "19000131", "20201207"}) t.Add({d});
  Open(t);
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "BORN"));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  EXPECT_EQ(8, w.keyLength);
  EXPECT_EQ(1, w.keyType);
  EXPECT_EQ((std::vector<int32_t>{4, 3, 1, 5, 2}), Records(w));
  auto day = [&](size_t i) { return ndx_test::Dbl(reinterpret_cast<const unsigned char*>(w.leaves[i].key.data())); };
  EXPECT_EQ(2451544.0, day(1));
  EXPECT_EQ(2451545.0, day(2));  // the next day: adjacent keys
  EXPECT_EQ(1.0e100, day(4));
}

TEST_F(NdxBuildTest, NumericKeysOverMoreThanOneChunkComeOutNegativeFirst) {
  TableBytes t({{"AMOUNT", 'N', 10, 2}});
  // Q = 65504 / 12 = 5458 entries a chunk.
  for (int i = 1; i <= 12000; ++i) t.Add({std::to_string((i * 7919) % 20001 - 10000) + ".00"});
  Open(t);
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "AMOUNT"));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  ASSERT_EQ(12000u, w.leaves.size());
  EXPECT_EQ(std::set<int>{2}, w.leafDepths);
  EXPECT_LT(ndx_test::Dbl(reinterpret_cast<const unsigned char*>(w.leaves.front().key.data())), -9990);
  EXPECT_GT(ndx_test::Dbl(reinterpret_cast<const unsigned char*>(w.leaves.back().key.data())), 9990);
}

TEST_F(NdxBuildTest, CreateRefusesWhatAnIndexCannotHold) {
  TableBytes t({{"NAME", 'C', 10, 0}, {"ACTIVE", 'L', 1, 0}, {"WIDE", 'C', 101, 0}, {"OK100", 'C', 100, 0}});
  t.Add({"A", "T", "W", "X"});
  Open(t);
  struct Case { const char* what; std::string expression; int16_t status; };
  const Case cases[] = {
      {"missing field", "NOSUCH", NDX_ERR_EXPRESSION},
      {"logical", "ACTIVE", NDX_ERR_KEY_TYPE},
      {"logical comparison", "NAME = 'A'", NDX_ERR_KEY_TYPE},
      {"no value for the current record", "NAME + 1", NDX_ERR_KEY_TYPE},
      {"key of 101 bytes", "WIDE", NDX_ERR_KEY_TYPE},
      {"expression of 488 characters", "NAME" + std::string(484, ' '), NDX_ERR_EXPRESSION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, NdxCreate(table_, Ndx().c_str(), c.expression.c_str())) << c.what;
    EXPECT_FALSE(FileExists(Ndx().c_str())) << c.what;
  }
  EXPECT_EQ(-1, table_->indexCount);
  // The compiler itself takes texts of up to 254 characters.
  EXPECT_EQ(0, NdxCreate(table_, Ndx().c_str(), ("NAME" + std::string(250, ' ')).c_str()));
  EXPECT_EQ(1, NdxCreate(table_, Ndx("B.NDX").c_str(), "OK100"));
  EXPECT_EQ(100, NdxKeyLen(table_, 1));
  EXPECT_EQ(NDX_ERR_CREATE, NdxCreate(table_, dir_.File("no/such/dir/X.NDX").c_str(), "NAME"));
}

TEST_F(NdxBuildTest, FailedBuildRemovesTheIndexFileAndAttachesNothing) {
  Open(Names(5000));
  ArmFault(FaultOp::kWrite, 3, kOsWriteFault);
  EXPECT_EQ(NDX_ERR_WRITE, NdxCreate(table_, Ndx().c_str(), "NAME"));
  EXPECT_FALSE(FileExists(Ndx().c_str()));
  EXPECT_EQ(-1, table_->indexCount);

  // The work file is needed only beyond the in-memory runs.
  NdxSetBuildRunEntriesForTesting(1000);
  ArmFault(FaultOp::kOpen, 2, kOsTooManyOpenFiles);  // 1: the index file, 2: the work file
  EXPECT_EQ(NDX_ERR_WORK_FILE, NdxCreate(table_, Ndx().c_str(), "NAME"));
  EXPECT_FALSE(FileExists(Ndx().c_str()));
  ArmFault(FaultOp::kWrite, 2, kOsWriteFault);  // the second run
  EXPECT_EQ(NDX_ERR_WORK_FILE, NdxCreate(table_, Ndx().c_str(), "NAME"));
  DisarmFaults();
  EXPECT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
}

TEST_F(NdxBuildTest, ValuesShorterThanTheCreatedKeyLengthArePaddedWithBlanks) {
  Open(Names(30));  // record 1 is current: its value of 10 characters sets the key length
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "IIF(AMOUNT < 20, UPPER(NAME), 'x')"));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  EXPECT_EQ(10, w.keyLength);
  ASSERT_EQ(30u, w.leaves.size());
  EXPECT_EQ(OrderedName(1), w.leaves[0].key);
  EXPECT_EQ("x         ", w.leaves.back().key);
  EXPECT_EQ(30, w.leaves.back().record);  // equal keys: stored record bytes, 20 (0x14) to 30 (0x1E)
  EXPECT_EQ(20, w.leaves[19].record);
}

TEST_F(NdxBuildTest, EmptyCharacterKeysGiveAnIndexOfEqualKeys) {
  Open(Names(100));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "''"));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  EXPECT_EQ(0, w.keyLength);
  EXPECT_EQ(63, w.keysPerPage);
  EXPECT_EQ(100u, w.leaves.size());
}

TEST_F(NdxBuildTest, TableFileShorterThanItsRecordCountFailsTheBuild) {
  Open(Names(300));
  DbfClose(table_);
  table_ = nullptr;
  // The header still counts 300 records; the file now ends inside record 200.
  auto bytes = ReadFileBytes(dir_.File("T.DBF"));
  bytes.resize(bytes.size() - 1 - 101 * 21);
  testing_support::WriteFileBytes(dir_.File("T.DBF"), bytes);
  int16_t status = -1;
  table_ = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(nullptr, table_);
  EXPECT_EQ(DBF_ERR_FAILED, NdxCreate(table_, Ndx().c_str(), "NAME"));
  EXPECT_FALSE(FileExists(Ndx().c_str()));
}

// The names in the test directory, to see that a failed build leaves no
// file of its own behind.
std::vector<std::string> DirectoryNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An index built again over its own name replaces the old file only once
// the new one is complete: a build that fails at any step leaves the old
// index as it was and nothing else behind.
TEST_F(NdxBuildTest, FailedBuildOverAnExistingIndexKeepsTheOldIndex) {
  Open(Names(5000));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  ASSERT_EQ(0, NdxClose(table_, 0));
  ASSERT_EQ(0, ::chmod(Ndx().c_str(), 0640));
  const std::vector<unsigned char> old = ReadFileBytes(Ndx());
  const std::vector<std::string> files = DirectoryNames(dir_);
  const int16_t slots = table_->indexCount;
  struct Case {
    const char* what;
    bool spill;  // runs of 1000 entries go to a work file
    FaultOp op;
    int nth;
    int16_t status;
  };
  // Opens: 1 the old index (held), 2 the new file, 3 the work file.
  const Case cases[] = {
      {"old index cannot be held", false, FaultOp::kOpen, 1, NDX_ERR_CREATE},
      {"new file cannot be created", false, FaultOp::kOpen, 2, NDX_ERR_CREATE},
      {"work file cannot be created", true, FaultOp::kOpen, 3, NDX_ERR_WORK_FILE},
      {"disk full in the work file", true, FaultOp::kWrite, 2, NDX_ERR_WORK_FILE},
      {"disk full in the new index", false, FaultOp::kWrite, 3, NDX_ERR_WRITE},
      {"rename refused", false, FaultOp::kRename, 1, NDX_ERR_CREATE},
  };
  for (const Case& c : cases) {
    NdxSetBuildRunEntriesForTesting(c.spill ? 1000 : 0);
    ArmFault(c.op, c.nth, kOsDiskFull);
    EXPECT_EQ(c.status, NdxCreate(table_, Ndx().c_str(), "AMOUNT")) << c.what;
    DisarmFaults();
    EXPECT_TRUE(old == ReadFileBytes(Ndx())) << c.what;
    EXPECT_EQ(files, DirectoryNames(dir_)) << c.what;
    EXPECT_EQ(slots, table_->indexCount) << c.what;
    EXPECT_EQ(-1, table_->indexes[0].indexFile) << c.what;  // nothing attached
  }
  NdxSetBuildRunEntriesForTesting(0);

  // A record that cannot be read: the table file ends inside record 4900.
  DbfClose(table_);
  auto bytes = ReadFileBytes(dir_.File("T.DBF"));
  bytes.resize(bytes.size() - 1 - 101 * 21);
  testing_support::WriteFileBytes(dir_.File("T.DBF"), bytes);
  table_ = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(nullptr, table_);
  EXPECT_EQ(DBF_ERR_FAILED, NdxCreate(table_, Ndx().c_str(), "AMOUNT"));
  EXPECT_TRUE(old == ReadFileBytes(Ndx()));
  EXPECT_EQ(files, DirectoryNames(dir_));
}

// A build that succeeds takes the old file's place, keeping its permission
// bits; through a symbolic link it replaces the file the link names.
TEST_F(NdxBuildTest, SuccessfulBuildReplacesTheOldIndexAndKeepsItsPermissions) {
  Open(Names(300));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  ASSERT_EQ(0, NdxClose(table_, 0));
  ASSERT_EQ(0, ::chmod(Ndx().c_str(), 0640));
  ASSERT_EQ(0, ::symlink("T.NDX", dir_.File("LINK.NDX").c_str()));
  const std::vector<std::string> files = DirectoryNames(dir_);
  for (const char* name : {"T.NDX", "LINK.NDX"}) {
    const std::string expression = name[0] == 'T' ? "AMOUNT" : "-AMOUNT";
    ASSERT_EQ(0, NdxCreate(table_, Ndx(name).c_str(), expression.c_str())) << name;
    ASSERT_EQ(0, NdxClose(table_, 0));
    auto w = Walk();
    ASSERT_EQ("", w.error) << name;
    ASSERT_EQ(300u, w.leaves.size()) << name;
    EXPECT_EQ(name[0] == 'T' ? 1 : 300, w.leaves.front().record) << name;
    EXPECT_EQ(NDX_KEY_NUMERIC, w.keyType) << name;
    struct stat st;
    ASSERT_EQ(0, ::lstat(Ndx("LINK.NDX").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    ASSERT_EQ(0, ::stat(Ndx().c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777) << name;
    EXPECT_EQ(files, DirectoryNames(dir_)) << name;
  }
}

// What the randomized builds are checked against: each record's own key.
struct ModelEntry {
  std::string key;
  double value;
  int32_t record;
};

TEST_F(NdxBuildTest, RandomTablesGiveEveryRecordOnceInKeyOrderWhateverTheRunSize) {
  std::mt19937 rng(424242);
  struct Case { char type; int records; };
  // Chunks: 4678 entries of character keys, 5458 of numeric and date keys.
  const Case cases[] = {{'C', 3000}, {'C', 9500}, {'N', 5000}, {'N', 11000}, {'D', 400}, {'D', 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.records) + " seed 424242");
    TableBytes t({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 9, 2}, {"BORN", 'D', 8, 0}});
    std::vector<ModelEntry> model;
    for (int32_t rec = 1; rec <= c.records; ++rec) {
      std::string name(10, ' ');
      const int len = 1 + static_cast<int>(rng() % 4);  // short names: many duplicates
      for (int i = 0; i < len; ++i) name[static_cast<size_t>(i)] = static_cast<char>("ABCz\xC8"[rng() % 5]);
      const int cents = static_cast<int>(rng() % 2001) - 1000;
      char amount[16];
      std::snprintf(amount, sizeof amount, "%.2f", cents / 100.0);
      std::string born = "        ";
      if (rng() % 10 != 0) {
        char d[9];
        std::snprintf(d, sizeof d, "%04d%02d%02d", 1990 + static_cast<int>(rng() % 3),
                      1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
        born = d;
      }
      t.Add({name, amount, born});
      model.push_back({c.type == 'C' ? name : (c.type == 'N' ? std::string(amount) : born),
                       c.type == 'N' ? cents / 100.0 : 0, rec});
    }
    std::vector<unsigned char> reference;
    for (uint32_t runEntries : {0u, 1000u}) {
      NdxSetBuildRunEntriesForTesting(runEntries);
      Open(t);
      const char* expression = c.type == 'C' ? "NAME" : (c.type == 'N' ? "AMOUNT" : "BORN");
      ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), expression));
      auto bytes = ReadFileBytes(Ndx());
      auto w = ndx_test::WalkNdx(bytes);
      ASSERT_EQ("", w.error);
      ASSERT_EQ(static_cast<size_t>(c.records), w.leaves.size());
      std::vector<int> seen(static_cast<size_t>(c.records) + 1, 0);
      for (const auto& e : w.leaves) {
        ASSERT_GE(e.record, 1);
        ASSERT_LE(e.record, c.records);
        ++seen[static_cast<size_t>(e.record)];
        const ModelEntry& m = model[static_cast<size_t>(e.record - 1)];
        if (c.type == 'C') {
          ASSERT_EQ(m.key, e.key);
        } else if (c.type == 'N') {
          ASSERT_EQ(m.value, ndx_test::Dbl(reinterpret_cast<const unsigned char*>(e.key.data())));
        }
      }
      for (int32_t rec = 1; rec <= c.records; ++rec) ASSERT_EQ(1, seen[static_cast<size_t>(rec)]) << rec;
      // Equal numeric and date keys are in record order.
      for (size_t i = 1; c.type != 'C' && i < w.leaves.size(); ++i) {
        if (w.leaves[i].key == w.leaves[i - 1].key) {
          ASSERT_LT(w.leaves[i - 1].record, w.leaves[i].record);
        }
      }
      if (c.type == 'D') {
        // Blank dates last; the others in calendar (text) order.
        for (size_t i = 1; i < w.leaves.size(); ++i) {
          const std::string& a = model[static_cast<size_t>(w.leaves[i - 1].record - 1)].key;
          const std::string& b = model[static_cast<size_t>(w.leaves[i].record - 1)].key;
          const bool aBlank = a[0] == ' ', bBlank = b[0] == ' ';
          ASSERT_TRUE(bBlank || (!aBlank && a <= b)) << a << " then " << b;
        }
      }
      // The run size of the build does not change a byte of the file.
      if (runEntries == 0) {
        reference = bytes;
      } else {
        EXPECT_TRUE(bytes == reference);
      }
      DbfClose(table_);
      table_ = nullptr;
    }
  }
}

TEST_F(NdxBuildTest, ReindexBringsASlotBackInStepWithTheTable) {
  Open(Names(60));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  ASSERT_EQ(1, NdxCreate(table_, Ndx("A.NDX").c_str(), "AMOUNT"));
  EXPECT_EQ(NDX_ERR_NOT_OPEN, NdxReindex(table_, 2));
  EXPECT_EQ(NDX_ERR_NOT_OPEN, NdxReindex(table_, -1));

  // Another program renames record 1 to sort last and adds 5000 records.
  DbfClose(table_);
  table_ = nullptr;
  TableBytes grown({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}});
  grown.Add({"ZZZZZZZZZZ", "1"});
  for (int i = 2; i <= 5060; ++i) grown.Add({OrderedName(i), std::to_string(i)});
  Open(grown);
  ASSERT_EQ(0, NdxOpen(table_, Ndx().c_str()));
  const int32_t before = table_->indexes[0].header.pageCount;
  ASSERT_EQ(0, NdxReindex(table_, 0));
  auto w = Walk();
  ASSERT_EQ("", w.error);
  EXPECT_EQ(5060u, w.leaves.size());
  EXPECT_EQ(1, w.leaves.back().record);
  EXPECT_EQ(w.root, table_->indexes[0].header.rootPage);
  EXPECT_EQ(w.pageCount, table_->indexes[0].header.pageCount);
  EXPECT_NE(before, w.pageCount);
  EXPECT_EQ(0, NdxReindex(table_, 0));  // the slot stays usable
  NdxClose(table_, 0);
  EXPECT_EQ(NDX_ERR_NOT_OPEN, NdxReindex(table_, 0));
}

// A rebuild refused before the file is touched (a read-only table cannot
// write its index; a table that cannot be read) leaves the slot as it was.
TEST_F(NdxBuildTest, ReindexThatCannotReadTheTableOrEmptyTheFileKeepsTheSlotAndItsFile) {
  Open(Names(100));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  const std::vector<unsigned char> file = ReadFileBytes(Ndx());
  const int32_t root = table_->indexes[0].header.rootPage;
  const int32_t pages = table_->indexes[0].header.pageCount;
  // Every key is read and sorted before the file is emptied.
  const struct {
    FaultOp op;
    int nth;
    uint32_t runEntries;  // 0: one run in memory
    int16_t result;
  } cases[] = {{FaultOp::kRead, 1, 0, DBF_ERR_FAILED},
               {FaultOp::kWrite, 1, 0, NDX_ERR_WRITE},        // the header written over the old one
               {FaultOp::kOpen, 1, 30, NDX_ERR_WORK_FILE},    // the work file for the runs
               {FaultOp::kWrite, 4, 30, NDX_ERR_WORK_FILE}};  // the last run
  for (const auto& c : cases) {
    NdxSetBuildRunEntriesForTesting(c.runEntries);
    ArmFault(c.op, c.nth, kOsInvalidParameter);
    EXPECT_EQ(c.result, NdxReindex(table_, 0)) << static_cast<int>(c.op);
    DisarmFaults();
    NdxSetBuildRunEntriesForTesting(0);
    EXPECT_EQ(root, table_->indexes[0].header.rootPage);
    EXPECT_EQ(pages, table_->indexes[0].header.pageCount);
    EXPECT_TRUE(file == ReadFileBytes(Ndx()));
  }
  DbfClose(table_);

  int16_t status = -1;
  table_ = DbfOpen(dir_.File("T.DBF").c_str(), DBF_OPEN_READONLY, &status);
  ASSERT_EQ(0, status);
  ASSERT_EQ(0, NdxOpen(table_, Ndx().c_str()));
  EXPECT_EQ(NDX_ERR_WRITE, NdxReindex(table_, 0));
  EXPECT_EQ(root, table_->indexes[0].header.rootPage);
  EXPECT_EQ(pages, table_->indexes[0].header.pageCount);
  EXPECT_TRUE(file == ReadFileBytes(Ndx()));
}

// A rebuild that fails once the old index is written over leaves a file
// that names its key expression and no root: NdxOpen takes it, searches on
// it fail, and the next NdxReindex builds it.
TEST_F(NdxBuildTest, ReindexFailingAfterTheOldIndexIsGoneLeavesAFileThatOpensAndRebuilds) {
  Open(Names(100));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  for (FaultOp op : {FaultOp::kTruncate, FaultOp::kWrite}) {
    ArmFault(op, op == FaultOp::kWrite ? 2 : 1, kOsWriteFault);
    EXPECT_EQ(NDX_ERR_WRITE, NdxReindex(table_, 0)) << static_cast<int>(op);
    DisarmFaults();
    EXPECT_EQ(0, table_->indexes[0].header.rootPage);
    ASSERT_EQ(0, NdxClose(table_, 0));
    ASSERT_EQ(0, NdxOpen(table_, Ndx().c_str()));
    EXPECT_LT(DbfSeek(table_, "N"), 0);
    ASSERT_EQ(0, NdxReindex(table_, 0));
    EXPECT_EQ(100u, ndx_test::WalkNdx(ReadFileBytes(Ndx())).leaves.size());
  }
}

// An index whose key reads another table (B->X) cannot be rebuilt once
// that table has closed, nor when a table opened later has its address (as
// the same record registered again stands for here): the rebuild is refused
// before the file changes, instead of taking every key from the other table.
TEST_F(NdxBuildTest, ReindexOfAKeyReadingAClosedTableIsRefused) {
  TableBytes other({{"X", 'C', 6, 0}});
  other.Add({"BBBBBB"});
  other.Write(dir_.File("B.DBF"));
  DbfTable* b = DbfOpen(dir_.File("B.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(b, nullptr);
  Open(Names(20));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "B->X + NAME"));
  const std::vector<unsigned char> file = ReadFileBytes(Ndx());
  ASSERT_EQ(0, NdxReindex(table_, 0));
  ASSERT_TRUE(file == ReadFileBytes(Ndx()));

  DbfUnregister(b);
  ASSERT_TRUE(DbfRegister(b, dir_.File("B.DBF").c_str()));
  EXPECT_EQ(NDX_ERR_EXPRESSION, NdxReindex(table_, 0));
  EXPECT_TRUE(file == ReadFileBytes(Ndx()));
  ASSERT_EQ(0, DbfClose(b));
  EXPECT_EQ(NDX_ERR_EXPRESSION, NdxReindex(table_, 0));
  EXPECT_TRUE(file == ReadFileBytes(Ndx()));
  EXPECT_EQ(table_->indexes[0].header.rootPage, ndx_test::PageI32(file, 0, 0));
}

TEST_F(NdxBuildTest, FailedReindexLeavesASlotThatNamesNoRoot) {
  Open(Names(100));
  ASSERT_EQ(0, NdxCreate(table_, Ndx().c_str(), "NAME"));
  ArmFault(FaultOp::kWrite, 2, kOsWriteFault);
  EXPECT_EQ(NDX_ERR_WRITE, NdxReindex(table_, 0));
  EXPECT_EQ(0, table_->indexes[0].header.rootPage);
  EXPECT_EQ(10, NdxKeyLen(table_, 0));
  EXPECT_EQ(0, ndx_test::PageI32(ReadFileBytes(Ndx()), 0, 0));
  DisarmFaults();
  ASSERT_EQ(0, NdxReindex(table_, 0));
  EXPECT_EQ(5, table_->indexes[0].header.rootPage);  // four leaves, then the root
}

}  // namespace
}  // namespace tblkit
