// Indexes this library builds, read back by an independent reader: Perl
// XBase (Debian's libdbd-xbase-perl) walks each index in key order, reads
// the table through it and searches it (perl_xbase_walk.pl beside this
// file). The order it reports must be the order the table's own data gives,
// and this library's walks and searches must agree with it.
// Skips where perl or XBase is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "index/ndx_walk.h"
#include "index/perl_xbase_reader.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using Entry = ndx_test::ReaderEntry;  // a key as the reader prints it, and its record
using ndx_test::PerlXBaseAvailable;
using ndx_test::ReaderOutput;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr uint64_t kSeed = 20261222;
constexpr int kWorkArea = 65504;  // bytes of entries the build sorts in memory

uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Record i of every table (the same whatever the table's size).
struct Row {
  std::string name;  // 10 bytes
  int amountCents;
  int year, month, day;  // year 0: blank date
};

Row MakeRow(int32_t i) {
  uint64_t r = SplitMix(kSeed + static_cast<uint64_t>(i));
  Row row;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int k = 0; k < 10; ++k) row.name += kLetters[(r >> (5 * k)) % 52];
  const int32_t ties[] = {1, 256, 257, 512, 4678, 4679, 5000};
  if (std::find(std::begin(ties), std::end(ties), i) != std::end(ties)) {
    row.name = "TIE       ";  // equal keys, in and across sorted chunks
  } else if (i % 37 == 0) {
    row.name = "DUPLICATE ";
  } else if (i % 41 == 0) {
    const char* cases[] = {"Mixed Case", "MIXED CASE", "mixed case"};  // equal under UPPER
    row.name = cases[(i / 41) % 3];
  } else if (i % 101 == 0) {
    row.name[0] = static_cast<char>(0xC8);  // above every ASCII byte
  }
  r = SplitMix(r);
  row.amountCents = static_cast<int>((static_cast<int64_t>(i) * 7919) % 20001) - 10000;
  if (i % 11 == 0) row.amountCents = 500;
  if (i % 13 == 0) row.amountCents = 0;
  row.year = 1900 + static_cast<int>(r % 200);
  row.month = 1 + static_cast<int>((r >> 8) % 12);
  row.day = 1 + static_cast<int>((r >> 16) % 28);
  if (i % 17 == 0) row = {row.name, row.amountCents, 1999, 12, 31};
  if (i % 19 == 0) row = {row.name, row.amountCents, 2000, 1, 1};
  if (i % 23 == 0) row = {row.name, row.amountCents, 2000, 2, 29};
  if (i % 50 == 3) row.year = 0;
  return row;
}

// Julian day number of a civil date.
double DayNumber(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097.0 + doe - 719468 + 2440588;
}

enum class Shape { kChain, kChainEndingEmpty, kTree };

struct Case {
  int32_t records;
  const char* expression;
  Shape shape;
};

// The entries of an index on `expression` in the order the table's data
// gives: character keys by bytes, equal keys by sorted chunk (chunks of Q
// records in file order) and within a chunk by the record number's stored
// bytes (least significant first); numeric and date keys as doubles, blank
// dates last, equal keys by chunk.
std::vector<Entry> ExpectedOrder(const Case& c) {
  const std::string expr = c.expression;
  const bool character = expr == "NAME" || expr == "UPPER(NAME)";
  const int32_t q = kWorkArea / ((character ? 10 : 8) + 4);
  struct Item {
    std::string bytes;
    double value;
    int32_t record;
  };
  std::vector<Item> items;
  for (int32_t i = 1; i <= c.records; ++i) {
    const Row row = MakeRow(i);
    Item it{row.name, 0, i};
    if (expr == "UPPER(NAME)") {
      for (char& ch : it.bytes) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
    }
    if (expr == "AMOUNT") it.value = row.amountCents / 100.0;
    if (expr == "BORN")
      it.value = row.year == 0 ? 1.0E+100 : DayNumber(row.year, row.month, row.day);
    items.push_back(it);
  }
  auto storedBytes = [](int32_t r) {
    std::string b(4, '\0');
    for (int k = 0; k < 4; ++k) b[static_cast<size_t>(k)] = static_cast<char>(r >> (8 * k));
    return b;
  };
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (character && a.bytes != b.bytes) return a.bytes < b.bytes;  // char compares as unsigned
    if (!character && a.value != b.value) return a.value < b.value;
    const int32_t ra = (a.record - 1) / q, rb = (b.record - 1) / q;
    if (ra != rb) return ra < rb;
    return character ? storedBytes(a.record) < storedBytes(b.record) : a.record < b.record;
  });
  std::vector<Entry> out;
  for (const Item& it : items) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", it.value);
    out.push_back({character ? it.bytes : text, it.record});
  }
  return out;
}

// Equal numeric keys have no defined order within a sorted chunk: put each
// run of equal keys in record order before comparing.
std::vector<Entry> RecordsOrderedWithinEqualKeys(std::vector<Entry> v) {
  for (size_t b = 0, e; b < v.size(); b = e) {
    for (e = b + 1; e < v.size() && v[e].key == v[b].key;) ++e;
    std::sort(v.begin() + static_cast<long>(b), v.begin() + static_cast<long>(e),
              [](const Entry& x, const Entry& y) { return x.record < y.record; });
  }
  return v;
}

void ExpectShape(const std::string& ndx, Shape shape) {
  const std::vector<unsigned char> file = ReadFileBytes(ndx);
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(file);
  ASSERT_EQ(walk.error, "");
  // A chain's root holds leaves; a tree's root is its last page, with all
  // leaves below the level under it.
  const bool rootOverLeaves = !walk.leafDepths.empty() && *walk.leafDepths.begin() == 1;
  const int32_t last = walk.pageCount - 1;
  const bool lastEmpty = ndx_test::PageI32(file, last, 0) == 0 && walk.root != last;
  switch (shape) {
    case Shape::kChain:
      EXPECT_TRUE(rootOverLeaves && !lastEmpty);
      break;
    case Shape::kChainEndingEmpty:
      EXPECT_TRUE(rootOverLeaves && lastEmpty);
      break;
    case Shape::kTree:
      EXPECT_TRUE(!rootOverLeaves && walk.leafDepths.size() == 1 && walk.root == last);
      break;
  }
}

TEST(PerlXBaseTest, IndependentReaderWalksAndSearchesBuiltIndexesInTheTablesKeyOrder) {
  if (!PerlXBaseAvailable()) GTEST_SKIP() << "perl with XBase (libdbd-xbase-perl) is not installed";
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  // Chains: one interior page (300); a full root continued by a page of 0
  // entries (784 = 28 x 28 ten-byte keys, 961 = 31 x 31 eight-byte keys); the
  // longest chains, from one full chunk of ten-byte keys (4678: 168 leaves
  // under six full interior pages and a seventh of 0 entries, linked by
  // continuations; five pages for eight-byte keys). Trees from two merged
  // runs (6000).
  const std::vector<Case> cases = {
      {300, "NAME", Shape::kChain},
      {300, "AMOUNT", Shape::kChain},
      {300, "BORN", Shape::kChain},
      {300, "UPPER(NAME)", Shape::kChain},
      {784, "NAME", Shape::kChainEndingEmpty},
      {961, "AMOUNT", Shape::kChainEndingEmpty},
      {961, "BORN", Shape::kChainEndingEmpty},
      {4678, "UPPER(NAME)", Shape::kChainEndingEmpty},
      {4678, "BORN", Shape::kChain},
      {6000, "NAME", Shape::kTree},
      {6000, "AMOUNT", Shape::kTree},
      {6000, "BORN", Shape::kTree},
      {6000, "UPPER(NAME)", Shape::kTree},
  };
  TempDir dir;
  std::map<int32_t, std::string> tables;
  std::map<const Case*, std::string> indexes;
  for (const Case& c : cases) {
    if (tables.count(c.records) != 0) continue;
    const std::string path = dir.File("T" + std::to_string(c.records) + ".DBF");
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8}});
    int16_t status = 0;
    DbfTable* table = DbfCreate(path.c_str(), 3, fields.data(), &status);
    ASSERT_NE(table, nullptr) << status;
    for (int32_t i = 1; i <= c.records; ++i) {
      const Row row = MakeRow(i);
      ASSERT_EQ(DbfAppend(table), i);
      const double amount = row.amountCents / 100.0;
      ASSERT_EQ(FldReplace(table, 0, row.name.c_str()), 0);
      ASSERT_EQ(FldReplace(table, 1, &amount), 0);
      if (row.year != 0) {
        char born[16];
        std::snprintf(born, sizeof born, "%04d%02d%02d", row.year, row.month, row.day);
        ASSERT_EQ(FldReplace(table, 2, born), 0);
      }
      ASSERT_EQ(DbfWriteRec(table, i), 0);
    }
    for (const Case& d : cases) {
      if (d.records != c.records) continue;
      std::string name = d.expression;
      name =
          std::to_string(d.records) + (name == "UPPER(NAME)" ? "UP" : name.substr(0, 3)) + ".NDX";
      indexes[&d] = dir.File(name);
      ASSERT_GE(NdxCreate(table, indexes[&d].c_str(), d.expression), 0) << d.expression;
    }
    ASSERT_EQ(DbfClose(table), 0);
    tables[c.records] = path;
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + c.expression);
    ExpectShape(indexes[&c], c.shape);
    const bool numeric =
        std::string(c.expression) == "AMOUNT" || std::string(c.expression) == "BORN";
    const std::vector<Entry> expected = ExpectedOrder(c);

    // Search keys: every 53rd entry's key, one below and one above all keys.
    std::vector<std::string> keys = {numeric ? "-1e300" : "0"};
    for (size_t i = 0; i < expected.size(); i += 53) keys.push_back(expected[i].key);
    keys.push_back(numeric ? "1e300" : "\xFF");
    const ReaderOutput got =
        ndx_test::ReadWithPerlXBase(tables[c.records], indexes[&c], numeric, keys);
    ASSERT_EQ(got.unparsed, "");

    if (numeric) {
      // Equal keys come from earlier chunks first, whatever their order within one.
      const int32_t q = kWorkArea / 12;
      for (size_t i = 1; i < got.entries.size(); ++i) {
        if (got.entries[i].key != got.entries[i - 1].key) continue;
        EXPECT_LE((got.entries[i - 1].record - 1) / q, (got.entries[i].record - 1) / q)
            << "entry " << i;
      }
      EXPECT_TRUE(RecordsOrderedWithinEqualKeys(got.entries) ==
                  RecordsOrderedWithinEqualKeys(expected));
    } else {
      EXPECT_TRUE(got.entries == expected);
    }
    ASSERT_EQ(got.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      if (got.entries[i].key != expected[i].key ||
          (!numeric && got.entries[i].record != expected[i].record)) {
        ADD_FAILURE() << "first difference at entry " << i << ": reader " << got.entries[i].key
                      << " / " << got.entries[i].record << ", expected " << expected[i].key << " / "
                      << expected[i].record;
        break;
      }
    }

    std::vector<int32_t> walked;
    for (const Entry& e : got.entries) walked.push_back(e.record);
    EXPECT_TRUE(got.cursor == walked);

    // A search lands on the first entry of its key, as the reader walked it.
    ASSERT_EQ(got.finds.size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      int32_t want = 0;
      if (k == 0) want = walked.front();
      for (size_t i = 0; i < got.entries.size() && want == 0 && k + 1 < keys.size(); ++i) {
        if (got.entries[i].key == keys[k]) want = got.entries[i].record;
      }
      EXPECT_EQ(got.finds[k].record, want) << "search key " << keys[k];
    }

    // This library walks the index in the same order and finds the same
    // records for the same searches.
    int16_t status = -1;
    DbfTable* table = DbfOpen(tables[c.records].c_str(), DBF_OPEN_READONLY, &status);
    ASSERT_NE(table, nullptr) << status;
    ASSERT_EQ(NdxOpen(table, indexes[&c].c_str()), 0);
    std::vector<int32_t> ours;
    for (int16_t r = DbfTop(table); r == 0; r = DbfSkip(table, 1)) ours.push_back(DbfRecno(table));
    EXPECT_TRUE(ours == got.cursor);
    for (size_t k = 0; k < keys.size(); ++k) {
      const double number = std::strtod(keys[k].c_str(), nullptr);
      const int16_t found = numeric ? DbfSeek(table, &number) : DbfSeek(table, keys[k].c_str());
      if (got.finds[k].record == 0) {
        EXPECT_EQ(found, NDX_SEEK_EOF) << "search key " << keys[k];
      } else {
        EXPECT_TRUE(found == NDX_SEEK_EXACT || found == NDX_SEEK_AFTER) << "search key " << keys[k];
        EXPECT_EQ(DbfRecno(table), got.finds[k].record) << "search key " << keys[k];
      }
    }
    ASSERT_EQ(DbfClose(table), 0);
  }
}

}  // namespace
