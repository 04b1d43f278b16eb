// Indexes grown by key maintenance, read back by an independent reader:
// Perl XBase (Debian's libdbd-xbase-perl) walks each one in key order,
// reads the table through it and searches it (perl_xbase_walk.pl beside
// this file).  What it sees must be what the file holds: the entries in the
// order of its leaves, and each search on the first entry not less than
// its key.  Skips where perl or XBase is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "index/ndx_maintained.h"
#include "index/perl_xbase_reader.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using namespace ndx_test;

// A key as the reader prints it: character keys as their bytes, numeric
// and date keys (day numbers) with 17 significant digits.
std::string Printed(const std::string& key, bool numeric) {
  if (!numeric) return key;
  double v;
  std::memcpy(&v, key.data(), 8);
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

TEST(PerlXBaseGrownTest, IndependentReaderWalksAndSearchesIndexesGrownByWrites) {
  if (!PerlXBaseAvailable()) GTEST_SKIP() << "perl with XBase (libdbd-xbase-perl) is not installed";
  constexpr uint32_t kSeed = 424242;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  for (const KeyKind kind : {KeyKind::kCharacter, KeyKind::kNumeric, KeyKind::kDate}) {
    SCOPED_TRACE(Expression(kind));
    TempDir dir;
    Maintained t(dir, 10);
    t.Create();
    t.Index(kind);  // on the empty table: the root starts as a leaf
    std::mt19937 rng(kSeed);
    auto randomRow = [&]() {
      Row row;
      row.name = "G" + std::to_string(rng() % 90);
      row.amount = static_cast<int>(rng() % 200) - 50;
      char date[32];
      std::snprintf(date, sizeof date, "2025%02u%02u", static_cast<unsigned>(1 + rng() % 12),
                    static_cast<unsigned>(1 + rng() % 28));
      row.born = date;
      return row;
    };
    for (int op = 0; op < 1500; ++op) {
      const int32_t count = static_cast<int32_t>(t.rows().size());
      if (count < 10 || rng() % 5 < 3) {
        t.Append(randomRow());
      } else {
        t.Rewrite(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count)), randomRow());
      }
    }
    t.ExpectInStep("grown");
    const TreeCheck c = t.Check();
    ASSERT_GE(c.depth, 3);
    t.Close();

    const bool numeric = kind != KeyKind::kCharacter;
    std::vector<ReaderEntry> expected;
    for (const auto& [key, record] : c.entries) expected.push_back({Printed(key, numeric), record});
    std::vector<std::string> probes = {numeric ? "-1e300" : "0"};
    for (size_t i = 0; i < expected.size(); i += 41) probes.push_back(expected[i].key);
    probes.push_back(numeric ? "1e300" : "\xFF");
    const ReaderOutput got = ReadWithPerlXBase(t.dbf(), t.ndx(), numeric, probes);
    ASSERT_EQ("", got.unparsed);
    ASSERT_TRUE(got.entries == expected);
    std::vector<int32_t> records;
    for (const auto& e : expected) records.push_back(e.record);
    EXPECT_TRUE(got.cursor == records);

    // Each search lands on the first entry of its key; the two outer probes
    // on the first entry and on none.
    ASSERT_EQ(probes.size(), got.finds.size());
    EXPECT_EQ(expected.front().record, got.finds.front().record);
    EXPECT_EQ(0, got.finds.back().record);  // "eof" parses as 0
    for (size_t k = 1; k + 1 < probes.size(); ++k) {
      size_t first = 0;
      while (expected[first].key != probes[k]) ++first;
      EXPECT_EQ(expected[first].record, got.finds[k].record) << "search for " << probes[k];
    }
  }
}

// Rising and falling keys of 100 bytes (four to a page) grow a tree of six
// levels by splits of leaves, interior pages and the root: the reader walks
// it and finds each key searched where the file holds it.
TEST(PerlXBaseGrownTest, IndependentReaderWalksAndSearchesTreesGrownByRootSplits) {
  if (!PerlXBaseAvailable()) GTEST_SKIP() << "perl with XBase (libdbd-xbase-perl) is not installed";
  for (const bool rising : {true, false}) {
    SCOPED_TRACE(rising ? "rising" : "falling");
    TempDir dir;
    Maintained t(dir, 100);
    t.Create();
    t.Index(KeyKind::kCharacter);
    for (int i = 1; i <= 300; ++i) t.Append(Numbered(rising ? i : 301 - i));
    t.ExpectInStep("grown");
    const TreeCheck c = t.Check();
    ASSERT_GE(c.depth, 5);
    t.Close();

    std::vector<ReaderEntry> expected;
    for (const auto& [key, record] : c.entries) expected.push_back({key, record});
    std::vector<std::string> probes;
    for (size_t i = 0; i < expected.size(); i += 7) probes.push_back(expected[i].key.substr(0, 3));
    const ReaderOutput got = ReadWithPerlXBase(t.dbf(), t.ndx(), false, probes);
    ASSERT_EQ("", got.unparsed);
    ASSERT_TRUE(got.entries == expected);
    ASSERT_EQ(probes.size(), got.finds.size());
    for (size_t k = 0; k < probes.size(); ++k) {
      EXPECT_EQ(expected[k * 7].record, got.finds[k].record) << "search for " << probes[k];
    }
  }
}

}  // namespace
