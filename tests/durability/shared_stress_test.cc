// Many processes on one table lose nothing when they keep to the locking
// rules: appends and memo writes under the whole-table lock, record
// rewrites under the record's lock.  Four processes each append and
// rewrite their own records and memo texts with a controlling index; then
// every record each one wrote is there exactly once with its last value
// and memo text, no record is unaccounted for, the index they kept holds
// each record once under its last key, and a rebuild gives the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/forked_child.h"
#include "support/table_state.h"
#include "support/temp_dir.h"
#include "tblkit32.h"
#include "work_table.h"

namespace {

using testing_support::ForkedChild;
using testing_support::ParentEnd;

using durability_test::CreateWorkTable;
using durability_test::kName;
using durability_test::kNotes;
using durability_test::kValue;
constexpr int kWriters = 4;
constexpr int kStepsPerWriter = 400;

// Eight characters: the writer, the record's serial among its records and
// the version of its contents, so that every write changes the key.
std::string NameOf(int writer, int serial, int version) {
  char name[16];
  std::snprintf(name, sizeof name, "%d%03d%04d", writer, serial, version);
  return name;
}

std::string MemoOf(int writer, int serial, int version) {
  std::string text = "writer " + std::to_string(writer) + " record " + std::to_string(serial) + " version " +
                     std::to_string(version) + " ";
  text.append(static_cast<size_t>((serial * 131 + version * 71) % 1200), static_cast<char>('a' + writer));
  return text;
}

// Waits out other writers' locks: each try waits up to two seconds.
bool Lock(DbfTable* t, int32_t record) {
  for (int tries = 0; tries < 10; ++tries) {
    if (DbfLock(t, record) == 0) return true;
  }
  return false;
}

struct Own {
  int32_t record = 0;
  int version = 0;
};

// One writer: appends (whole-table lock: the record and its first memo
// text) and rewrites (record lock: the record; whole-table lock: the memo
// text, which may move to the end of the memo file).  Leaves what it
// wrote last in `resultPath`, one "serial record version" line each.
int Writer(int writer, const std::string& table, const std::string& index, const std::string& resultPath,
           ParentEnd& parent) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(table.c_str(), DBF_OPEN_SHARED, &status);
  if (t == nullptr || NdxOpen(t, index.c_str()) != 0) return 2;
  if (!testing_support::AwaitParent(parent, 'g')) return 3;
  std::mt19937 rng(static_cast<unsigned>(writer) * 7919u);
  std::vector<Own> own;
  for (int step = 0; step < kStepsPerWriter; ++step) {
    const bool append = own.size() < 4 || rng() % 3 == 0;
    if (append) {
      const int serial = static_cast<int>(own.size());
      if (!Lock(t, 0)) return 4;
      std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
      const double value = 0;
      FldReplace(t, kName, NameOf(writer, serial, 0).c_str());
      FldReplace(t, kValue, &value);
      if (DbfWriteRec(t, 0) != 0) return 5;
      const int32_t record = DbfRecno(t);
      const std::string memo = MemoOf(writer, serial, 0);
      if (MemoWrite(t, kNotes, record, memo.data(), static_cast<int16_t>(memo.size())) < 0) return 6;
      if (DbfUnlock(t, 0) != 0) return 7;
      own.push_back({record, 0});
      continue;
    }
    const int serial = static_cast<int>(rng() % own.size());
    Own& mine = own[static_cast<size_t>(serial)];
    const int version = mine.version + 1;
    if (!Lock(t, mine.record)) return 8;
    // Read again under the lock, then change and write.
    if (DbfGo(t, mine.record) != mine.record) return 9;
    const double value = version;
    FldReplace(t, kName, NameOf(writer, serial, version).c_str());
    FldReplace(t, kValue, &value);
    if (DbfWriteRec(t, mine.record) != 0) return 10;
    if (DbfUnlock(t, mine.record) != 0) return 11;
    if (!Lock(t, 0)) return 12;
    const std::string memo = MemoOf(writer, serial, version);
    if (MemoWrite(t, kNotes, mine.record, memo.data(), static_cast<int16_t>(memo.size())) < 0) return 13;
    if (DbfUnlock(t, 0) != 0) return 14;
    mine.version = version;
  }
  if (DbfClose(t) != 0) return 15;
  std::ofstream out(resultPath);
  for (size_t serial = 0; serial < own.size(); ++serial) {
    out << serial << ' ' << own[serial].record << ' ' << own[serial].version << '\n';
  }
  return out.good() ? 0 : 16;
}

TEST(SharedStressTest, WritersUnderTheLockingRulesLoseNothing) {
  testing_support::TempDir dir;
  const std::string table = dir.File("SHARED.DBF");
  const std::string index = dir.File("SHARED.NDX");
  {
    int16_t status = 0;
    DbfTable* t = CreateWorkTable(table, &status);
    ASSERT_NE(t, nullptr) << status;
    ASSERT_EQ(NdxCreate(t, index.c_str(), "NAME"), 0);
    ASSERT_EQ(DbfClose(t), 0);
  }
  std::vector<std::unique_ptr<ForkedChild>> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string result = dir.File("writer" + std::to_string(w));
    writers.push_back(std::make_unique<ForkedChild>(
        [=](ParentEnd& parent) { return Writer(w, table, index, result, parent); }));
  }
  // All start together, so that their calls interleave.
  for (auto& w : writers) ASSERT_TRUE(w->Send('g'));
  for (int w = 0; w < kWriters; ++w) ASSERT_EQ(writers[w]->Wait(120000), 0) << "writer " << w;

  const testing_support::TableState now = testing_support::ReadTableState(table);
  ASSERT_EQ(now.openStatus, 0);
  std::set<int32_t> claimed;
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    std::ifstream in(dir.File("writer" + std::to_string(w)));
    int serial;
    int32_t record;
    int version;
    int count = 0;
    while (in >> serial >> record >> version) {
      ++count;
      ASSERT_TRUE(record >= 1 && static_cast<size_t>(record) <= now.records.size()) << record;
      EXPECT_TRUE(claimed.insert(record).second) << "record " << record << " claimed twice";
      const testing_support::RecordState& r = now.records[static_cast<size_t>(record) - 1];
      EXPECT_EQ(r.image.substr(1, 8), NameOf(w, serial, version)) << "record " << record;
      EXPECT_EQ(r.image.substr(9, 6), std::string(6 - std::to_string(version).size(), ' ') + std::to_string(version));
      ASSERT_EQ(r.memos.size(), 1u);
      EXPECT_EQ(r.memos[0], MemoOf(w, serial, version)) << "record " << record;
    }
    EXPECT_GE(count, 4);
  }
  EXPECT_EQ(claimed.size(), now.records.size()) << "records nobody wrote";
  const auto keyOf = [](const std::string& image) { return image.size() > 9 ? image.substr(1, 8) : ""; };
  // The index the writers kept: one entry per record under its last key.
  EXPECT_EQ(testing_support::IndexMismatch(table, index, keyOf), "");
  EXPECT_EQ(testing_support::RebuiltIndexMismatch(table, index, keyOf), "");
}

}  // namespace
