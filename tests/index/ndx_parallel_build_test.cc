// Index builds that sort on several threads while they read: the file must
// be the one a build sorting in one thread writes, byte for byte, for every
// kind of key and however the keys tie.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "index/ndx_build.h"
#include "index/ndx_table.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::TableBytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Enough records for several sorted segments: few distinct values, so that
// keys tie across segments and chunks; long names that share their first 8
// bytes, so that long keys tie on their prefix.
TableBytes ManyRecords(int count) {
  TableBytes t({{"CODE", 'C', 3, 0}, {"NAME", 'C', 14, 0}, {"QTY", 'N', 7, 2}, {"BORN", 'D', 8, 0}});
  std::mt19937 rng(2026);
  for (int i = 0; i < count; ++i) {
    const std::string code(1, static_cast<char>('A' + rng() % 5));
    const std::string name = "SAMEPREF" + std::to_string(rng() % 3000);
    const std::string qty = std::to_string(static_cast<int>(rng() % 2000) - 1000) + ".5";
    const std::string born = rng() % 10 == 0 ? "" : std::to_string(1950 + rng() % 60) + "0" +
                                                        std::to_string(1 + rng() % 9) + "1" +
                                                        std::to_string(rng() % 10);
    t.Add({code, name, qty, born}, rng() % 20 == 0);
  }
  return t;
}

TEST(NdxParallelBuildTest, FileIsTheOneSortingInOneThreadWrites) {
  TempDir dir;
  ManyRecords(70000).Write(dir.File("T.DBF"));
  DbfTable* table = DbfOpen(dir.File("T.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table, nullptr);
  for (const char* expression : {"CODE", "NAME", "QTY", "BORN", "CODE+NAME", "DTOS(BORN)+CODE"}) {
    SCOPED_TRACE(expression);
    const std::string parallel = dir.File("P.NDX");
    const std::string single = dir.File("S.NDX");
    NdxSetBuildRunEntriesForTesting(0);
    ASSERT_GE(NdxCreate(table, parallel.c_str(), expression), 0);
    // Runs of 9000 entries sorted one at a time and merged from the work
    // file: the build that sorts in the reading thread alone.
    NdxSetBuildRunEntriesForTesting(9000);
    ASSERT_GE(NdxCreate(table, single.c_str(), expression), 0);
    NdxSetBuildRunEntriesForTesting(0);
    EXPECT_TRUE(ReadFileBytes(parallel) == ReadFileBytes(single));
    ASSERT_EQ(NdxCloseAll(table), 0);
    std::remove(parallel.c_str());
    std::remove(single.c_str());
  }
  ASSERT_EQ(DbfClose(table), 0);
}

}  // namespace
}  // namespace tblkit
