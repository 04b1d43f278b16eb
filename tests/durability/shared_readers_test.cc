// Readers of a shared table beside another process that writes it: what a
// reader's rebuilds, seeks and walks see.
//   - Records another process appended after the reader opened the table
//     are indexed by the reader's rebuilds, found by its seeks and reached
//     by its walks and moves; a status of found means the table stands on
//     the record found.
//   - A walk through the index while a writer moves keys across leaf
//     splits (the writer steered between the reader's steps) visits every
//     record whose key stayed put exactly once, in key order, and ends only
//     after the last key; a seek of such a key always finds it.
//   - A seek or walk made while the writer is held in the middle of a split
//     (after the left half, before the parent) sees the tree whole.
//   - After another process rebuilt the index in place (a tree of another
//     shape, its root elsewhere), seeks and walks find every key; a rebuild
//     never rewrites the file under a search under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "os/fault.h"
#include "support/dbf_builder.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::AwaitParent;
using testing_support::ForkedChild;
using testing_support::kChildWaitMs;
using testing_support::ParentEnd;
using testing_support::TempDir;

std::string Name(DbfTable* t) {
  char name[9];
  std::string s = FldCopy(t, 0, name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Appends one record named `name` (the caller holds the table lock, or
// nobody else writes).
bool Append(DbfTable* t, const std::string& name) {
  return FldReplace(t, 0, name.c_str()) == 0 && DbfWriteRec(t, 0) == 0;
}

bool Rename(DbfTable* t, int32_t record, const std::string& name) {
  if (DbfLock(t, record) != 0) return false;
  const bool ok = DbfGo(t, record) == record && FldReplace(t, 0, name.c_str()) == 0 &&
                  DbfWriteRec(t, record) == 0;
  return DbfUnlock(t, record) == 0 && ok;
}

class SharedReadersTest : public ::testing::Test {
 protected:
  // Creates the table (NAME C(8)) with records of these names in this
  // order, and its index on `expression`.
  void Create(const std::vector<std::string>& names, const char* expression = "NAME") {
    const std::vector<DbfFieldDesc> fields = testing_support::FieldList({{"NAME", 'C', 8}});
    int16_t status = 0;
    DbfTable* t = DbfCreate(Table().c_str(), 1, fields.data(), &status);
    ASSERT_NE(t, nullptr) << status;
    for (const std::string& name : names) ASSERT_TRUE(Append(t, name));
    ASSERT_EQ(NdxCreate(t, Index().c_str(), expression), 0);
    ASSERT_EQ(DbfClose(t), 0);
  }

  DbfTable* Open(int16_t mode, bool withIndex = true) {
    int16_t status = 0;
    DbfTable* t = DbfOpen(Table().c_str(), mode, &status);
    EXPECT_NE(t, nullptr) << status;
    if (t != nullptr && withIndex) {
      EXPECT_GE(NdxOpen(t, Index().c_str()), 0);
    }
    return t;
  }

  std::string Table() const { return dir_.File("T.DBF"); }
  std::string Index() const { return dir_.File("T.NDX"); }

  TempDir dir_;
};

// Names, in key order, that a walk from DbfTop (DbfBottom backward) reaches
// before DBF_EOF (DBF_BOF); "!" and the status when the walk ends otherwise.
std::vector<std::string> WalkNames(DbfTable* t, bool forward) {
  std::vector<std::string> names;
  int16_t r = forward ? DbfTop(t) : DbfBottom(t);
  while (r == 0 && names.size() < 10000) {
    names.push_back(Name(t));
    r = DbfSkip(t, forward ? 1 : -1);
  }
  if (r != (forward ? DBF_EOF : DBF_BOF)) names.push_back("!" + std::to_string(r));
  return names;
}

std::string Numbered(char letter, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%07d", letter, i);
  return name;
}

// ---- Records appended by another process ----------------------------------

// The reader's opens read the count (20) before a child appends 20 records
// through the index (A001..A020, first in key order) and 20 without it
// (Z0000001..Z0000020, which only a rebuild indexes).  Each check runs on an open
// of its own, so that each starts from the count read at open.
TEST_F(SharedReadersTest, RecordsAnotherProcessAppendedAreIndexedSoughtAndWalked) {
  std::vector<std::string> old;
  for (int i = 1; i <= 20; ++i) old.push_back(Numbered('M', i));
  std::vector<std::string> indexed = old, all;
  for (int i = 20; i >= 1; --i) indexed.insert(indexed.begin(), Numbered('A', i));
  all = indexed;
  for (int i = 1; i <= 20; ++i) all.push_back(Numbered('Z', i));

  struct Check {
    const char* name;
    bool readOnlyToo;
    std::function<void(DbfTable*)> run;
  };
  const Check checks[] = {
      {"seek", true,
       [](DbfTable* t) {
         for (int i = 1; i <= 20; ++i) {
           const std::string key = Numbered('A', i);
           ASSERT_EQ(DbfSeek(t, key.c_str()), NDX_SEEK_EXACT) << key;
           EXPECT_EQ(DbfRecno(t), 20 + i);
           EXPECT_EQ(Name(t), key);
         }
       }},
      {"top", true,
       [](DbfTable* t) {
         ASSERT_EQ(DbfTop(t), 0);
         EXPECT_EQ(DbfRecno(t), 21);
         EXPECT_EQ(Name(t), Numbered('A', 1));
       }},
      {"walk forward", true, [&](DbfTable* t) { EXPECT_EQ(WalkNames(t, true), indexed); }},
      {"walk from the old keys back", true,
       [&](DbfTable* t) {
         ASSERT_EQ(DbfSeek(t, Numbered('M', 1).c_str()), NDX_SEEK_EXACT);
         ASSERT_EQ(DbfSkip(t, -1), 0);
         EXPECT_EQ(Name(t), Numbered('A', 20));
         ASSERT_EQ(DbfSkip(t, -19), 0);
         EXPECT_EQ(Name(t), Numbered('A', 1));
         EXPECT_EQ(DbfSkip(t, -1), DBF_BOF);
       }},
      {"go", true,
       [](DbfTable* t) {
         ASSERT_EQ(DbfGo(t, 45), 45);
         EXPECT_EQ(Name(t), Numbered('Z', 5));
         EXPECT_EQ(DbfReccount(t), 60);
       }},
      {"record order", true,
       [](DbfTable* t) {
         ASSERT_EQ(NdxCloseAll(t), 0);
         ASSERT_EQ(DbfGo(t, 20), 20);
         int32_t last = 20;
         while (DbfSkip(t, 1) == 0) last = DbfRecno(t);
         EXPECT_EQ(last, 60);
       }},
      {"rebuild", false,
       [&](DbfTable* t) {
         ASSERT_EQ(NdxReindex(t, 0), 0);
         EXPECT_EQ(WalkNames(t, true), all);
       }},
      {"new index", true,
       [&](DbfTable* t) {
         ASSERT_EQ(NdxCloseAll(t), 0);
         ASSERT_GE(NdxCreate(t, dir_.File("NEW.NDX").c_str(), "NAME"), 0);
         EXPECT_EQ(WalkNames(t, true), all);
       }},
  };

  for (const int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_READONLY}) {
    SCOPED_TRACE(mode == DBF_OPEN_SHARED ? "shared" : "read-only");
    Create(old);
    std::vector<DbfTable*> opens;
    for (size_t i = 0; i < std::size(checks); ++i) opens.push_back(Open(mode));
    ForkedChild child([&](ParentEnd&) {
      DbfTable* t = Open(DBF_OPEN_SHARED);
      if (t == nullptr || DbfLock(t, 0) != 0) return 2;
      for (int i = 1; i <= 20; ++i) {
        if (!Append(t, Numbered('A', i))) return 3;
      }
      if (NdxCloseAll(t) != 0) return 4;
      for (int i = 1; i <= 20; ++i) {
        if (!Append(t, Numbered('Z', i))) return 5;
      }
      return DbfClose(t) == 0 ? 0 : 6;
    });
    ASSERT_EQ(child.Wait(kChildWaitMs), 0);
    for (size_t i = 0; i < std::size(checks); ++i) {
      SCOPED_TRACE(checks[i].name);
      ASSERT_NE(opens[i], nullptr);
      EXPECT_EQ(DbfReccount(opens[i]), 20);
      if (mode == DBF_OPEN_SHARED || checks[i].readOnlyToo) checks[i].run(opens[i]);
      EXPECT_EQ(DbfClose(opens[i]), 0);
    }
    std::remove(dir_.File("NEW.NDX").c_str());
  }
}

// ---- A writer moving keys between the reader's steps ----------------------

// Stable records hold the keys K0000005, K0000005, K0000015, K0000015, ...
// (pairs, so that equal keys sit side by side); movers start between them
// (K0000007, ...).  Before each step of the reader, the writer renames a
// mover to a key just behind the one the reader stands on (K0000013 behind
// K0000015 in a forward walk), every fourth step also one to that very key
// and one just ahead of it, and one to a key anywhere; and it moves the
// record the reader stands on when that is a mover.  So the reader's leaf
// keeps filling and splitting, and entries leave it.
constexpr int kStable = 160;
constexpr int kMovers = 80;

std::string StableKey(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%06d5", i / 2);
  return key;
}

// Writer: on 'w' reads "record key direction" from `positionFile`, renames
// its movers, answers 'd'; ends on 'q'.
int MoveKeys(DbfTable* t, const std::set<int32_t>& movers, const std::string& positionFile,
             ParentEnd& parent) {
  std::mt19937 rng(4021);
  const std::vector<int32_t> list(movers.begin(), movers.end());
  auto other = [&]() { return list[rng() % list.size()]; };
  auto anywhere = [&]() {
    char name[16];
    std::snprintf(name, sizeof name, "K%06d%d", static_cast<int>(rng() % (kStable / 2)),
                  static_cast<int>(rng() % 10));
    return std::string(name);
  };
  for (int serial = 0;; ++serial) {
    char c = 0;
    if (!parent.Receive(&c, kChildWaitMs)) return 10;
    if (c == 'q') return 0;
    if (c != 'w') return 11;
    std::ifstream in(positionFile);
    int32_t record = 0;
    std::string key;
    int forward = 1;
    in >> record >> key >> forward;
    const std::string base = key.substr(0, 7);
    const std::string behind = base + (forward ? '3' : '8');
    const std::string ahead = base + (forward ? '8' : '3');
    if (movers.count(record) != 0 && !Rename(t, record, anywhere())) return 12;
    if (!Rename(t, other(), behind) || !Rename(t, other(), anywhere())) return 13;
    if (serial % 4 == 0 && (!Rename(t, other(), key) || !Rename(t, other(), ahead))) return 14;
    if (!parent.Send('d')) return 15;
  }
}

TEST_F(SharedReadersTest, WalksAndSeeksBesideAWriterMovingKeysSeeEveryRecordThatStayed) {
  // Stable records and movers, appended in a shuffled order.
  std::vector<std::string> names;
  for (int i = 0; i < kStable; ++i) names.push_back(StableKey(i));
  for (int j = 0; j < kMovers; ++j)
    names.push_back(StableKey(j * kStable / kMovers).substr(0, 7) + "7");
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(77));
  std::vector<std::string> shuffled;
  std::map<int32_t, std::string> stable;  // record -> its key
  std::set<int32_t> movers;
  for (size_t n = 0; n < order.size(); ++n) {
    shuffled.push_back(names[order[n]]);
    const int32_t record = static_cast<int32_t>(n) + 1;
    if (order[n] < static_cast<size_t>(kStable)) {
      stable[record] = names[order[n]];
    } else {
      movers.insert(record);
    }
  }
  // Keys of 32 bytes, 12 a page: the tree is three levels deep, and splits
  // also put new pages between a parent and the reader's leaf.
  Create(shuffled, "NAME+NAME+NAME+NAME");
  const std::string positionFile = dir_.File("position");
  DbfTable* reader = Open(DBF_OPEN_SHARED);
  DbfTable* seeker = Open(DBF_OPEN_SHARED);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(seeker, nullptr);
  ForkedChild writer([&](ParentEnd& parent) {
    DbfTable* t = Open(DBF_OPEN_SHARED);
    return t == nullptr ? 2 : MoveKeys(t, movers, positionFile, parent);
  });

  std::mt19937 rng(5);
  for (int round = 0; round < 4; ++round) {
    const bool forward = round % 2 == 0;
    SCOPED_TRACE(forward ? "forward" : "backward");
    std::vector<int32_t> seen;  // stable records, in the order reached
    int16_t r = forward ? DbfTop(reader) : DbfBottom(reader);
    int steps = 0;
    while (r == 0 && steps++ < 4 * (kStable + kMovers)) {
      const int32_t record = DbfRecno(reader);
      if (stable.count(record) != 0) {
        seen.push_back(record);
        ASSERT_EQ(Name(reader), stable[record]);
      }
      {
        std::ofstream out(positionFile, std::ios::trunc);
        out << record << ' ' << Name(reader) << ' ' << (forward ? 1 : 0) << '\n';
      }
      ASSERT_TRUE(writer.Send('w'));
      ASSERT_TRUE(writer.Expect('d', kChildWaitMs));
      // A key present throughout is always found.
      auto it = stable.begin();
      std::advance(it, static_cast<long>(rng() % stable.size()));
      const std::string key = it->second + it->second + it->second + it->second;
      ASSERT_EQ(DbfSeek(seeker, key.c_str()), NDX_SEEK_EXACT) << it->second;
      EXPECT_EQ(Name(seeker), it->second);
      r = DbfSkip(reader, forward ? 1 : -1);
    }
    EXPECT_EQ(r, forward ? DBF_EOF : DBF_BOF);
    // Every stable record once, in key order.
    std::vector<int32_t> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
        << "a record twice";
    EXPECT_EQ(sorted.size(), stable.size());
    for (size_t i = 1; i < seen.size(); ++i) {
      const std::string& a = stable[seen[i - 1]];
      const std::string& b = stable[seen[i]];
      EXPECT_TRUE(forward ? a <= b : a >= b) << a << " then " << b;
    }
  }
  ASSERT_TRUE(writer.Send('q'));
  EXPECT_EQ(writer.Wait(kChildWaitMs), 0);
  EXPECT_EQ(DbfClose(reader), 0);
  EXPECT_EQ(DbfClose(seeker), 0);
}

// A walk that stands on the last key of a full root leaf goes on to the
// equal key another open appended after it, which split the leaf under the
// walk: the walk finds its entry again by a search for its key, also a key
// padded with zero bytes, as some writers pad character fields (such a key
// is searched over the bytes before its first zero and found as partial).
TEST_F(SharedReadersTest, AWalkGoesOnToAnEqualKeyThatSplitTheLeafUnderIt) {
  const std::string pads[] = {std::string("D       ", 8), std::string("D\0\0\0\0\0\0\0", 8)};
  for (const std::string& last : pads) {
    SCOPED_TRACE(last[1] == ' ' ? "padded with spaces" : "padded with zero bytes");
    std::remove(Table().c_str());
    std::remove(Index().c_str());
    // 30 keys and `last`: the root leaf holds 31 8-byte keys, and is full.
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(Numbered('A', i));
    Create(names);
    auto appendLast = [&](DbfTable* t) {
      std::memcpy(FldPtr(t, 0), last.data(), last.size());
      return DbfWriteRec(t, 0) == 0;
    };
    DbfTable* writer = Open(DBF_OPEN_SHARED);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(DbfLock(writer, 0), 0);
    ASSERT_TRUE(appendLast(writer));  // record 31
    DbfTable* reader = Open(DBF_OPEN_SHARED);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(DbfTop(reader), 0);
    ASSERT_EQ(DbfSkip(reader, 30), 0);
    ASSERT_EQ(DbfRecno(reader), 31);
    ASSERT_TRUE(appendLast(writer));  // record 32, after 31: the root leaf splits
    ASSERT_EQ(DbfUnlock(writer, 0), 0);
    EXPECT_EQ(DbfSkip(reader, 1), 0);
    EXPECT_EQ(DbfRecno(reader), 32);
    EXPECT_EQ(DbfSkip(reader, 1), DBF_EOF);
    EXPECT_EQ(DbfClose(reader), 0);
    EXPECT_EQ(DbfClose(writer), 0);
  }
}

// A walk that rewrites the record it stands on (its key unchanged, or
// changed) goes on from that record's entry after another open split the
// leaf under it, as a walk that only reads does.
TEST_F(SharedReadersTest, AWalkThatWritesGoesOnAfterASplitUnderIt) {
  const struct {
    const char* name;
    std::string key;  // record 25's key as the walker writes it
    int32_t next;     // the record after it then
  } cases[] = {{"key unchanged", Numbered('A', 24), 26}, {"key changed", "A000002Z", 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Table().c_str());
    std::remove(Index().c_str());
    // 31 keys A0000000..A0000030 fill the root leaf.
    std::vector<std::string> names;
    for (int i = 0; i < 31; ++i) names.push_back(Numbered('A', i));
    Create(names);
    DbfTable* walker = Open(DBF_OPEN_SHARED);
    DbfTable* other = Open(DBF_OPEN_SHARED);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(DbfTop(walker), 0);
    ASSERT_EQ(DbfSkip(walker, 24), 0);
    ASSERT_EQ(DbfRecno(walker), 25);
    ASSERT_EQ(DbfLock(walker, 25), 0);
    ASSERT_EQ(FldReplace(walker, 0, c.key.c_str()), 0);
    ASSERT_EQ(DbfWriteRec(walker, 25), 0);
    ASSERT_EQ(DbfUnlock(walker, 25), 0);
    // The split moves record 25's entry to the new right half.
    ASSERT_EQ(DbfLock(other, 0), 0);
    ASSERT_TRUE(Append(other, "B"));
    ASSERT_EQ(DbfUnlock(other, 0), 0);
    EXPECT_EQ(DbfSkip(walker, 1), 0);
    EXPECT_EQ(DbfRecno(walker), c.next);
    EXPECT_EQ(DbfClose(other), 0);
    EXPECT_EQ(DbfClose(walker), 0);
  }
}

// ---- A writer held in the middle of a split --------------------------------

// The writer's fault observer holds it before the second page write after the
// index header was written: in a split that is after the left half and
// before the parent that leads to the right half.
ParentEnd* g_writerParent = nullptr;
int g_pageWritesAfterHeader = -1;  // -1: no header written yet

void HoldInSplit(tblkit::FaultOp op, int64_t offset, uint32_t length) {
  if (op != tblkit::FaultOp::kWrite || length != 512) return;
  if (offset == 0) {
    g_pageWritesAfterHeader = 0;
    return;
  }
  if (g_pageWritesAfterHeader < 0 || ++g_pageWritesAfterHeader != 2) return;
  g_writerParent->Send('p');
  AwaitParent(*g_writerParent, 'c');
}

// The reader's observer lets the writer go on at the reader's first lock: a
// reader that waits for the split to end sees it whole; one that does not
// wait reads the pages as they stand.
ForkedChild* g_heldWriter = nullptr;
bool g_released = false;

void ReleaseAtLock(tblkit::FaultOp op, int64_t, uint32_t) {
  if (op != tblkit::FaultOp::kLock || g_released) return;
  g_released = true;
  g_heldWriter->Send('c');
}

TEST_F(SharedReadersTest, SeeksAndWalksDuringASplitSeeTheWholeTree) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(Numbered('K', i * 3));
  Create(names);
  DbfTable* reader = Open(DBF_OPEN_SHARED);
  ASSERT_NE(reader, nullptr);
  ForkedChild writer([&](ParentEnd& parent) {
    DbfTable* t = Open(DBF_OPEN_SHARED);
    if (t == nullptr) return 2;
    g_writerParent = &parent;
    std::mt19937 rng(99);
    for (;;) {
      char c = 0;
      if (!parent.Receive(&c, kChildWaitMs)) return 3;
      if (c == 'q') return 0;
      // Appends keys into the middle of leaves until one splits.
      tblkit::SetFaultObserver(HoldInSplit);
      while (g_pageWritesAfterHeader < 2) {
        g_pageWritesAfterHeader = -1;
        if (DbfLock(t, 0) != 0) return 4;
        const bool ok = Append(t, Numbered('K', static_cast<int>(rng() % 300) * 3) + "x");
        if (DbfUnlock(t, 0) != 0 || !ok) return 5;
      }
      tblkit::SetFaultObserver(nullptr);
      g_pageWritesAfterHeader = -1;
      if (!parent.Send('d')) return 6;
    }
  });
  g_heldWriter = &writer;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(writer.Send('w'));
    ASSERT_TRUE(writer.Expect('p', kChildWaitMs));
    g_released = false;
    tblkit::SetFaultObserver(ReleaseAtLock);
    std::vector<std::string> missed;
    for (const std::string& key : names) {
      if (DbfSeek(reader, key.c_str()) != NDX_SEEK_EXACT || Name(reader) != key)
        missed.push_back(key);
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " keys missed, the first " << missed.front();
    std::vector<std::string> walked = WalkNames(reader, round % 2 == 0);
    std::set<std::string> present(walked.begin(), walked.end());
    size_t absent = 0;
    for (const std::string& key : names) absent += present.count(key) == 0;
    EXPECT_EQ(absent, 0u);
    tblkit::SetFaultObserver(nullptr);
    if (!g_released) {
      ASSERT_TRUE(writer.Send('c'));
    }
    ASSERT_TRUE(writer.Expect('d', kChildWaitMs));
  }
  ASSERT_TRUE(writer.Send('q'));
  EXPECT_EQ(writer.Wait(kChildWaitMs), 0);
  EXPECT_EQ(DbfClose(reader), 0);
}

// ---- Rebuilds by another process ------------------------------------------

// The reader attaches the index over 60 records (root page 3); a child
// appends 600 records whose keys sort first and rebuilds the index in
// place, whose page 3 is then a leaf of the new keys.  The reader's seeks
// and walks find every key, old and new.
TEST_F(SharedReadersTest, SeeksAndWalksAfterAnotherProcessRebuiltTheIndexFindEveryKey) {
  std::vector<std::string> old, all;
  for (int i = 1; i <= 60; ++i) old.push_back(Numbered('M', i));
  for (int i = 1; i <= 600; ++i) all.push_back(Numbered('A', i));
  all.insert(all.end(), old.begin(), old.end());
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_READONLY}) {
    SCOPED_TRACE(mode == DBF_OPEN_SHARED ? "shared" : "read-only");
    Create(old);
    DbfTable* reader = Open(mode);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(DbfSeek(reader, old.back().c_str()), NDX_SEEK_EXACT);
    ForkedChild rebuilder([&](ParentEnd&) {
      DbfTable* t = Open(DBF_OPEN_SHARED, false);
      if (t == nullptr || DbfLock(t, 0) != 0) return 2;
      for (int i = 1; i <= 600; ++i) {
        if (!Append(t, Numbered('A', i))) return 3;
      }
      if (NdxOpen(t, Index().c_str()) != 0 || NdxReindex(t, 0) != 0) return 4;
      return DbfUnlock(t, 0) == 0 && DbfClose(t) == 0 ? 0 : 5;
    });
    ASSERT_EQ(rebuilder.Wait(kChildWaitMs), 0);
    std::vector<std::string> missed;
    for (const std::string& key : all) {
      if (DbfSeek(reader, key.c_str()) != NDX_SEEK_EXACT || Name(reader) != key) {
        missed.push_back(key);
      }
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " keys missed, the first " << missed.front();
    EXPECT_EQ(WalkNames(reader, true), all);
    std::vector<std::string> backward(all.rbegin(), all.rend());
    EXPECT_EQ(WalkNames(reader, false), backward);
    EXPECT_EQ(DbfClose(reader), 0);
  }
}

ForkedChild* g_rebuilder = nullptr;
char g_rebuildOutcome = 0;

// The reader's seek, between two page reads, lets the child rebuild and
// waits for it to finish or give up.
void RebuildMeanwhile() {
  if (g_rebuilder->Send('r')) g_rebuilder->Receive(&g_rebuildOutcome, kChildWaitMs);
}

// A child rebuilds the index (its keys now in another order of pages) while
// the reader's seek is between its first and second page reads: the rebuild
// waits for the seek and gives up (the file is left as it was), and the
// seek finds the key.
TEST_F(SharedReadersTest, ARebuildNeverRewritesTheIndexUnderASeek) {
  std::vector<std::string> old;
  for (int i = 1; i <= 60; ++i) old.push_back(Numbered('M', i));
  Create(old);
  DbfTable* reader = Open(DBF_OPEN_SHARED);
  ASSERT_NE(reader, nullptr);
  ForkedChild rebuilder([&](ParentEnd& parent) {
    DbfTable* t = Open(DBF_OPEN_SHARED, false);
    if (t == nullptr || DbfLock(t, 0) != 0) return 2;
    for (int i = 1; i <= 600; ++i) {
      if (!Append(t, Numbered('A', i))) return 3;
    }
    if (NdxOpen(t, Index().c_str()) != 0 || DbfUnlock(t, 0) != 0 || !parent.Send('a')) return 4;
    if (!AwaitParent(parent, 'r')) return 5;
    const int16_t rebuilt = NdxReindex(t, 0);
    DbfUnlock(t, 0);
    return parent.Send(rebuilt == 0 ? 'd' : 'f') && DbfClose(t) == 0 ? 0 : 6;
  });
  ASSERT_TRUE(rebuilder.Expect('a', kChildWaitMs));
  g_rebuilder = &rebuilder;
  tblkit::ArmHook(tblkit::FaultOp::kRead, 2, RebuildMeanwhile);
  const int16_t found = DbfSeek(reader, old.back().c_str());
  tblkit::DisarmFaults();
  EXPECT_EQ(found, NDX_SEEK_EXACT);
  EXPECT_EQ(Name(reader), old.back());
  EXPECT_EQ(g_rebuildOutcome, 'f');
  EXPECT_EQ(rebuilder.Wait(kChildWaitMs), 0);
  EXPECT_EQ(DbfClose(reader), 0);
}

ForkedChild* g_recordWriter = nullptr;
bool g_rewritten = false;

// The rebuild's first write waits for the child's rewrite of record 5.
void RewriteMeanwhile() {
  char done = 0;
  g_rewritten = g_recordWriter->Send('w') && g_recordWriter->Receive(&done, kChildWaitMs);
}

// A child holds record 5's lock, so the rebuild cannot have the whole-table
// lock, and rewrites the record (a new key) after the rebuild read it: a
// rebuild that goes on without the lock would write the record under its
// old key and report success.  It fails with -1 instead, the file as it
// was, and the index the child kept finds the record under its new key.
TEST_F(SharedReadersTest, ARebuildThatCannotLockTheTableFailsAndChangesNothing) {
  std::vector<std::string> names;
  for (int i = 1; i <= 60; ++i) names.push_back(Numbered('M', i));
  Create(names);
  DbfTable* rebuilder = Open(DBF_OPEN_SHARED);
  ASSERT_NE(rebuilder, nullptr);
  ForkedChild writer([&](ParentEnd& parent) {
    DbfTable* t = Open(DBF_OPEN_SHARED);
    if (t == nullptr || DbfLock(t, 5) != 0 || !parent.Send('l')) return 2;
    for (;;) {
      char c = 0;
      if (!parent.Receive(&c, kChildWaitMs)) return 3;
      if (c == 'q') break;
      const bool ok = DbfGo(t, 5) == 5 && FldReplace(t, 0, "N0000005") == 0 && DbfWriteRec(t, 5) == 0;
      if (!ok || !parent.Send('d')) return 4;
    }
    return DbfUnlock(t, 5) == 0 && DbfClose(t) == 0 ? 0 : 5;
  });
  ASSERT_TRUE(writer.Expect('l', kChildWaitMs));
  g_recordWriter = &writer;
  tblkit::ArmHook(tblkit::FaultOp::kWrite, 1, RewriteMeanwhile);
  const int16_t rebuilt = NdxReindex(rebuilder, 0);
  tblkit::DisarmFaults();
  EXPECT_EQ(rebuilt, DBF_ERR_FAILED);
  if (!g_rewritten) {
    ASSERT_TRUE(writer.Send('w'));
    ASSERT_TRUE(writer.Expect('d', kChildWaitMs));
  }
  ASSERT_TRUE(writer.Send('q'));
  ASSERT_EQ(writer.Wait(kChildWaitMs), 0);
  EXPECT_EQ(DbfSeek(rebuilder, "N0000005"), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(rebuilder), 5);
  EXPECT_NE(DbfSeek(rebuilder, "M0000005"), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfClose(rebuilder), 0);
}

// A walk stands in the middle of an index that key maintenance grew from
// random keys (leaves part full, on pages up to 27) when a child rebuilds
// it into full leaves on 22 pages: the page the walk stood on now lies past
// the file's end.  The walk goes on from its key to the end,
// forward and backward, seeing every key once and in order.
TEST_F(SharedReadersTest, AWalkGoesOnAfterAnotherProcessRebuiltTheIndexUnderIt) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back(Numbered('K', i));
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    Create({});
    {
      DbfTable* t = Open(DBF_OPEN_EXCLUSIVE);
      ASSERT_NE(t, nullptr);
      for (const std::string& name : shuffled) ASSERT_TRUE(Append(t, name));
      ASSERT_EQ(DbfClose(t), 0);
    }
    DbfTable* reader = Open(DBF_OPEN_SHARED);
    ASSERT_NE(reader, nullptr);
    // The first key, in the walk's direction, on a leaf past page 23.
    size_t start = 0;
    for (size_t n = 0; n < names.size(); ++n) {
      start = forward ? n : names.size() - 1 - n;
      ASSERT_EQ(DbfSeek(reader, names[start].c_str()), NDX_SEEK_EXACT);
      if (reader->indexes[0].currentPage > 23) break;
    }
    ASSERT_GT(reader->indexes[0].currentPage, 23);
    ASSERT_EQ(DbfSkip(reader, forward ? 1 : -1), 0);  // the walk's mark
    ForkedChild rebuilder([&](ParentEnd&) {
      DbfTable* t = Open(DBF_OPEN_SHARED);
      if (t == nullptr || NdxReindex(t, 0) != 0) return 2;
      return DbfUnlock(t, 0) == 0 && DbfClose(t) == 0 ? 0 : 3;
    });
    ASSERT_EQ(rebuilder.Wait(kChildWaitMs), 0);
    std::vector<std::string> walked, want;
    int16_t r = 0;
    do {
      walked.push_back(Name(reader));
      r = DbfSkip(reader, forward ? 1 : -1);
    } while (r == 0 && walked.size() <= names.size());
    EXPECT_EQ(r, forward ? DBF_EOF : DBF_BOF);
    if (forward) {
      want.assign(names.begin() + static_cast<long>(start) + 1, names.end());
    } else {
      want.assign(names.rend() - static_cast<long>(start), names.rend());
    }
    EXPECT_EQ(walked, want);
    EXPECT_EQ(DbfClose(reader), 0);
  }
}

}  // namespace
