// A table with one index kept current by its writes, for tests of key
// maintenance, with a model of what every record holds and checks of the
// index file against it.
#ifndef TBLKIT_TESTS_INDEX_NDX_MAINTAINED_H
#define TBLKIT_TESTS_INDEX_NDX_MAINTAINED_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "index/ndx_tree_check.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace ndx_test {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int16_t kName = 0, kAmount = 1, kBorn = 2;

struct Row {
  std::string name;
  int amount = 0;
  std::string born = "        ";
};

enum class KeyKind { kCharacter, kNumeric, kDate };

inline const char* Expression(KeyKind kind) {
  switch (kind) {
    case KeyKind::kCharacter: return "NAME";
    case KeyKind::kNumeric: return "AMOUNT";
    case KeyKind::kDate: return "BORN";
  }
  return "";
}

inline std::string DoubleBytes(double v) {
  std::string b(8, '\0');
  std::memcpy(&b[0], &v, 8);
  return b;
}

// A table NAME C(nameWidth), AMOUNT N(8), BORN D with one index on it, and
// a model of what every record holds.
class Maintained {
 public:
  Maintained(const TempDir& dir, int nameWidth, const std::string& base = "T")
      : nameWidth_(nameWidth), dbf_(dir.File(base + ".DBF")), ndx_(dir.File(base + ".NDX")) {}
  ~Maintained() { Close(); }

  void Create() {
    const auto fields = testing_support::FieldList(
        {{"NAME", 'C', nameWidth_}, {"AMOUNT", 'N', 8}, {"BORN", 'D', 8}});
    int16_t status = -1;
    table_ = DbfCreate(dbf_.c_str(), 3, fields.data(), &status);
    ASSERT_NE(nullptr, table_);
    ASSERT_EQ(0, status);
  }
  void Open(int16_t mode = DBF_OPEN_SHARED) {
    int16_t status = -1;
    table_ = DbfOpen(dbf_.c_str(), mode, &status);
    ASSERT_NE(nullptr, table_);
    ASSERT_GE(NdxOpen(table_, ndx_.c_str()), 0);
  }
  void Close() {
    if (table_ != nullptr) DbfClose(table_);
    table_ = nullptr;
  }
  void Index(KeyKind kind) {
    kind_ = kind;
    ASSERT_GE(NdxCreate(table_, ndx_.c_str(), Expression(kind)), 0);
  }

  void Fill(const Row& row) {
    if (row.name.find('\0') != std::string::npos) {
      // FldReplace takes text: bytes with a zero among them go in directly.
      std::string bytes = row.name;
      bytes.resize(static_cast<size_t>(nameWidth_), ' ');
      std::memcpy(FldPtr(table_, kName), bytes.data(), bytes.size());
    } else {
      ASSERT_EQ(0, FldReplace(table_, kName, row.name.c_str()));
    }
    const double amount = row.amount;
    ASSERT_EQ(0, FldReplace(table_, kAmount, &amount));
    if (row.born == "        ") {
      std::memset(FldPtr(table_, kBorn), ' ', 8);  // FldReplace takes only valid dates
    } else {
      ASSERT_EQ(0, FldReplace(table_, kBorn, row.born.c_str()));
    }
  }
  int32_t Append(const Row& row) {
    Fill(row);
    EXPECT_EQ(0, DbfWriteRec(table_, 0));
    rows_.push_back(row);
    return static_cast<int32_t>(rows_.size());
  }
  void Rewrite(int32_t record, const Row& row) {
    ASSERT_EQ(record, DbfGo(table_, record));
    Fill(row);
    EXPECT_EQ(0, DbfWriteRec(table_, record));
    rows_[static_cast<size_t>(record - 1)] = row;
  }
  // DbfAppend adds a blank record the index does not learn of; the write
  // that follows gives it its key.
  void AppendThenWrite(const Row& row) {
    const int32_t record = DbfAppend(table_);
    ASSERT_EQ(static_cast<int32_t>(rows_.size()) + 1, record);
    Fill(row);
    EXPECT_EQ(0, DbfWriteRec(table_, record));
    rows_.push_back(row);
  }

  std::string KeyOf(const Row& row) const {
    switch (kind_) {
      case KeyKind::kCharacter: {
        std::string k = row.name.substr(0, static_cast<size_t>(nameWidth_));
        k.resize(static_cast<size_t>(nameWidth_), ' ');
        return k;
      }
      case KeyKind::kNumeric: return DoubleBytes(row.amount);
      case KeyKind::kDate: {
        double day = 1.0E+100;  // a blank date sorts after every other
        if (row.born != "        ") CvtDateToIndex(row.born.c_str(), &day);
        return DoubleBytes(day);
      }
    }
    return "";
  }

  // Checks the whole tree; every leaf must lie at the same depth unless the
  // test's index was grown otherwise (set_even_depth).
  TreeCheck Check(bool exactLength = true) const {
    return CheckTree(ReadFileBytes(ndx_), exactLength, evenDepth_);
  }

  // The tree is sound and holds every record exactly once, under its
  // current key.
  void ExpectInStep(const std::string& when) const {
    const TreeCheck c = Check();
    ASSERT_EQ("", c.error) << when;
    std::map<int32_t, std::string> seen;
    for (const auto& [key, record] : c.entries) {
      ASSERT_TRUE(seen.emplace(record, key).second) << when << ": record " << record << " twice";
    }
    ASSERT_EQ(rows_.size(), seen.size()) << when;
    for (size_t r = 0; r < rows_.size(); ++r) {
      ASSERT_EQ(KeyOf(rows_[r]), seen[static_cast<int32_t>(r + 1)]) << when << ": record " << r + 1;
    }
  }

  // DbfTop and DbfSkip walk the entries in the tree's order, DbfBottom and
  // DbfSkip(-1) in reverse; DbfSeek of present and absent keys lands where
  // the first entry not less than the key lies; after DbfGo to a record,
  // DbfSkip(1) goes on from that record's own entry.
  void ExpectNavigationAgrees(const std::string& when) const {
    const TreeCheck c = Check();
    ASSERT_EQ("", c.error) << when;
    const size_t n = c.entries.size();
    if (n == 0) return;
    std::vector<int32_t> expected, walked, back;
    for (const auto& entry : c.entries) expected.push_back(entry.second);
    ASSERT_EQ(0, DbfTop(table_)) << when;
    walked.push_back(DbfRecno(table_));
    for (size_t i = 0; i <= n; ++i) {
      const int16_t r = DbfSkip(table_, 1);
      if (r == DBF_EOF) break;
      ASSERT_EQ(0, r) << when;
      walked.push_back(DbfRecno(table_));
    }
    ASSERT_EQ(expected, walked) << when;
    ASSERT_EQ(0, DbfBottom(table_)) << when;
    back.push_back(DbfRecno(table_));
    for (size_t i = 0; i <= n; ++i) {
      const int16_t r = DbfSkip(table_, -1);
      if (r == DBF_BOF) break;
      ASSERT_EQ(0, r) << when;
      back.push_back(DbfRecno(table_));
    }
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(expected, back) << when;

    auto compare = [&](const std::string& a, const std::string& b) {
      if (kind_ == KeyKind::kCharacter) return std::memcmp(a.data(), b.data(), a.size());
      double x, y;
      std::memcpy(&x, a.data(), 8);
      std::memcpy(&y, b.data(), 8);
      return x < y ? -1 : (x > y ? 1 : 0);
    };
    std::vector<std::string> probes;
    for (size_t i = 0; i < n; i += 1 + n / 40) {
      std::string key = c.entries[i].first;
      probes.push_back(key);
      if (kind_ == KeyKind::kCharacter) {
        key.back() = '~';  // between this key and greater ones
      } else {
        double v;
        std::memcpy(&v, key.data(), 8);
        v += 0.5;
        std::memcpy(&key[0], &v, 8);
      }
      probes.push_back(key);
    }
    for (const std::string& key : probes) {
      size_t at = 0;
      while (at < n && compare(c.entries[at].first, key) < 0) ++at;
      int16_t status;
      if (kind_ == KeyKind::kCharacter) {
        status = DbfSeek(table_, key.c_str());
      } else {
        double v;
        std::memcpy(&v, key.data(), 8);
        status = DbfSeek(table_, &v);
      }
      if (at == n) {
        ASSERT_EQ(NDX_SEEK_EOF, status) << when;
        continue;
      }
      ASSERT_EQ(compare(c.entries[at].first, key) == 0 ? NDX_SEEK_EXACT : NDX_SEEK_AFTER, status)
          << when;
      ASSERT_EQ(c.entries[at].second, DbfRecno(table_)) << when;
    }
    for (size_t i = 0; i + 1 < n; i += 1 + n / 40) {
      ASSERT_EQ(c.entries[i].second, DbfGo(table_, c.entries[i].second)) << when;
      ASSERT_EQ(0, DbfSkip(table_, 1)) << when;
      ASSERT_EQ(c.entries[i + 1].second, DbfRecno(table_)) << when << ": after record "
                                                           << c.entries[i].second;
    }
  }

  // After a failed write: the tree is sound, and what it holds is right,
  // though records may be missing.
  void ExpectSoundSubset(const std::string& when) const {
    const TreeCheck c = Check(false);
    ASSERT_EQ("", c.error) << when;
    std::map<int32_t, std::string> seen;
    for (const auto& [key, record] : c.entries) {
      ASSERT_TRUE(seen.emplace(record, key).second) << when << ": record " << record << " twice";
      ASSERT_LE(static_cast<size_t>(record), rows_.size()) << when;
      ASSERT_EQ(KeyOf(rows_[static_cast<size_t>(record - 1)]), key) << when;
    }
  }

  // Searches and walks finish on a tree a failed write left, whatever it
  // holds.
  void ExpectWalksFinish(const std::string& when) const {
    const size_t limit = rows_.size() + 2;
    ASSERT_EQ(0, DbfTop(table_)) << when;
    size_t steps = 0;
    while (DbfSkip(table_, 1) == 0) ASSERT_LE(++steps, limit) << when;
    ASSERT_EQ(0, DbfBottom(table_)) << when;
    steps = 0;
    while (DbfSkip(table_, -1) == 0) ASSERT_LE(++steps, limit) << when;
    for (const Row& row : rows_) {
      const std::string key = KeyOf(row);
      if (kind_ == KeyKind::kCharacter) {
        ASSERT_GE(DbfSeek(table_, key.c_str()), 0) << when;
      }
    }
  }

  DbfTable* table() const { return table_; }
  const std::string& ndx() const { return ndx_; }
  const std::string& dbf() const { return dbf_; }
  std::vector<Row>& rows() { return rows_; }
  void set_kind(KeyKind kind) { kind_ = kind; }
  void set_even_depth(bool even) { evenDepth_ = even; }

 private:
  int nameWidth_;
  std::string dbf_, ndx_;
  DbfTable* table_ = nullptr;
  KeyKind kind_ = KeyKind::kCharacter;
  bool evenDepth_ = true;
  std::vector<Row> rows_;
};

inline Row Named(const std::string& name) { return Row{name, 0, "        "}; }

// Three-digit names, so that their order is their number's.
inline Row Numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return Named(text);
}

inline int32_t Count(const std::vector<unsigned char>& f, int32_t page) { return PageI32(f, page, 0); }

// Entry e of a page with 100-byte keys (stride 108): its child.
inline int32_t Child100(const std::vector<unsigned char>& f, int32_t page, int e) {
  return PageI32(f, page, 4 + 108 * static_cast<uint32_t>(e));
}
inline std::string Key100(const std::vector<unsigned char>& f, int32_t page, int e) {
  const size_t at = static_cast<size_t>(page) * 512 + 12 + 108 * static_cast<size_t>(e);
  return std::string(reinterpret_cast<const char*>(&f[at]), 3);
}

// The tree of an index with 100-byte keys that begin with three digits,
// page by page from the root, depth first: an interior page as
// "page(child:key ... |continuation)", a leaf as "page[key ...]".
inline std::string Shape100(const std::vector<unsigned char>& f, int32_t page = 0) {
  if (page == 0) page = PageI32(f, 0, 0);
  const int32_t n = Count(f, page);
  const int32_t continuation = PageI32(f, page, 4 + 108 * static_cast<uint32_t>(n));
  const bool leaf = n == 0 ? continuation == 0 : Child100(f, page, 0) == 0;
  std::string text = std::to_string(page) + (leaf ? "[" : "(");
  for (int32_t e = 0; e < n; ++e) {
    if (e > 0) text += ' ';
    text += leaf ? Key100(f, page, e) : std::to_string(Child100(f, page, e)) + ":" + Key100(f, page, e);
  }
  if (leaf) return text + "]";
  if (continuation != 0) text += " |" + std::to_string(continuation);
  text += ")";
  for (int32_t e = 0; e < n; ++e) text += " " + Shape100(f, Child100(f, page, e));
  if (continuation != 0) text += " " + Shape100(f, continuation);
  return text;
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_MAINTAINED_H
