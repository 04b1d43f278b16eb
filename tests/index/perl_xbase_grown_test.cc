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
#include "support/command.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using namespace ndx_test;

bool PerlXBaseAvailable() { return std::system("perl -MXBase -e1 >/dev/null 2>&1") == 0; }

std::string ScriptPath() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "perl_xbase_walk.pl";
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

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

struct Seen {
  std::vector<std::pair<std::string, int32_t>> entries, finds;
  std::vector<int32_t> cursor;
  std::string unparsed;
};

Seen Parse(const std::string& out) {
  Seen r;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.rfind('\t');
    if (line.rfind("entry ", 0) == 0 && tab != std::string::npos) {
      r.entries.emplace_back(line.substr(6, tab - 6), std::atoi(line.c_str() + tab + 1));
    } else if (line.rfind("find ", 0) == 0 && tab != std::string::npos) {
      r.finds.emplace_back(line.substr(5, tab - 5), std::atoi(line.c_str() + tab + 1));
    } else if (line.rfind("cursor", 0) == 0) {
      std::istringstream records(line.substr(6));
      for (int32_t n; records >> n;) r.cursor.push_back(n);
    } else {
      r.unparsed += line + "\n";
    }
  }
  return r;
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
    std::vector<std::pair<std::string, int32_t>> expected;
    for (const auto& [key, record] : c.entries) expected.emplace_back(Printed(key, numeric), record);
    std::vector<std::string> probes = {numeric ? "-1e300" : "0"};
    for (size_t i = 0; i < expected.size(); i += 41) probes.push_back(expected[i].first);
    probes.push_back(numeric ? "1e300" : "\xFF");
    std::string command = "perl " + Quote(ScriptPath()) + " " + Quote(t.dbf()) + " " +
                          Quote(t.ndx()) + (numeric ? " N" : " C");
    for (const std::string& k : probes) command += " " + Quote(k);
    const Seen got = Parse(testing_support::CommandOutput(command));
    ASSERT_EQ("", got.unparsed);
    ASSERT_TRUE(got.entries == expected);
    std::vector<int32_t> records;
    for (const auto& e : expected) records.push_back(e.second);
    EXPECT_TRUE(got.cursor == records);

    // Each search lands on the first entry of its key; the two outer probes
    // on the first entry and on none.
    ASSERT_EQ(probes.size(), got.finds.size());
    EXPECT_EQ(expected.front().second, got.finds.front().second);
    EXPECT_EQ(0, got.finds.back().second);  // "eof" parses as 0
    for (size_t k = 1; k + 1 < probes.size(); ++k) {
      size_t first = 0;
      while (expected[first].first != probes[k]) ++first;
      EXPECT_EQ(expected[first].second, got.finds[k].second) << "search for " << probes[k];
    }
  }
}

}  // namespace
