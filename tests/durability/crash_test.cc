// A crash loses no write that returned: a child process appends, rewrites,
// marks and recalls records and writes their memo texts with a controlling
// index, noting in a journal each call before it makes it and once it
// returned, and is killed with SIGKILL at a random moment.  The table must
// then open; every record reads as the journal says its last returned
// write left it (the one call under way at the kill may have happened or
// not, and an append under way may have left a blank record); no record
// holds another's name or memo text; and NdxReindex brings the index back
// in step with the table.  A pack killed at any moment leaves the table as
// it was or packed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/forked_child.h"
#include "support/table_state.h"
#include "support/temp_dir.h"
#include "tblkit32.h"
#include "work_table.h"

namespace {

using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::TableState;

using durability_test::CreateWorkTable;
using durability_test::kName;
using durability_test::kNotes;
using durability_test::kValue;
constexpr int kOpsPerChild = 5000;  // more than a child gets through before its kill

// A memo text that names its writer, so that a text found under another
// record shows.
std::string MemoText(int id, int length) {
  std::string text = "memo " + std::to_string(id) + ":";
  text.resize(static_cast<size_t>(std::max<int>(length, static_cast<int>(text.size()))), 'a' + id % 26);
  return text;
}

std::string NameOf(int id) {
  char name[9];
  std::snprintf(name, sizeof name, "N%07d", id);
  return name;
}

struct Expected {
  std::string name = "        ";
  double value = 0;
  bool blankValue = true;
  std::string memo;
  char mark = ' ';
};

// One journal entry: the call about to be made and, once it returned,
// its outcome.
struct Step {
  char kind = 0;  // W write (record 0: append), M memo, D delete, R recall
  int32_t record = 0;
  int id = 0;
  double value = 0;
  int memoLength = 0;
  bool done = false;
  int32_t result = 0;  // the record an append wrote
};

// Applies a returned (or possibly happened) step to the model.
void Apply(std::vector<Expected>& model, const Step& s, int32_t record) {
  if (record < 1) return;
  if (static_cast<size_t>(record) > model.size()) model.resize(static_cast<size_t>(record));
  Expected& e = model[static_cast<size_t>(record) - 1];
  switch (s.kind) {
    case 'W':
      e.name = NameOf(s.id);
      e.value = s.value;
      e.blankValue = false;
      break;
    case 'M':
      e.memo = MemoText(s.id, s.memoLength);
      break;
    case 'D':
      e.mark = '*';
      break;
    case 'R':
      e.mark = ' ';
      break;
  }
}

class Journal {
 public:
  explicit Journal(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
  ~Journal() {
    if (fd_ >= 0) close(fd_);
  }
  void Intent(const Step& s) {
    Line("I " + std::string(1, s.kind) + " " + std::to_string(s.record) + " " + std::to_string(s.id) + " " +
         std::to_string(static_cast<int>(s.value)) + " " + std::to_string(s.memoLength));
  }
  void Done(int32_t result) { Line("D " + std::to_string(result)); }

 private:
  // One write() a line: the kill leaves whole lines and at most one cut.
  void Line(const std::string& line) {
    const std::string text = line + "\n";
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
  }
  int fd_;
};

std::vector<Step> ReadJournal(const std::string& path) {
  const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
  text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream in(text);
  std::vector<Step> steps;
  std::string tag;
  while (in >> tag) {
    if (tag == "I") {
      Step s;
      int value;
      in >> s.kind >> s.record >> s.id >> value >> s.memoLength;
      s.value = value;
      steps.push_back(s);
    } else if (!steps.empty()) {
      in >> steps.back().result;
      steps.back().done = true;
    }
  }
  return steps;
}

// The child's workload: a seeded mix of appends, rewrites, memo writes,
// marks and recalls, each call journaled before and after.
int Workload(const std::string& table, const std::string& index, const std::string& journalPath,
             unsigned seed, ParentEnd& parent) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(table.c_str(), DBF_OPEN_SHARED, &status);
  if (t == nullptr || NdxOpen(t, index.c_str()) != 0) return 2;
  Journal journal(journalPath);
  std::mt19937 rng(seed);
  int id = static_cast<int>(seed % 1000) * 10000;
  parent.Send('r');
  for (int op = 0; op < kOpsPerChild; ++op) {
    const int32_t count = DbfReccount(t);
    const int pick = static_cast<int>(rng() % 10);
    Step s;
    s.id = ++id;
    if (count == 0 || pick < 3) {
      s.kind = 'W';
    } else {
      s.record = static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(count));
      s.kind = pick < 6 ? 'W' : pick < 8 ? 'M' : pick < 9 ? 'D' : 'R';
    }
    s.value = static_cast<double>(rng() % 100000);
    s.memoLength = static_cast<int>(rng() % 1500);
    journal.Intent(s);
    int32_t result = -1;
    switch (s.kind) {
      case 'W':
        if (s.record > 0 && DbfGo(t, s.record) != s.record) return 4;
        // A new record starts blank, not as a copy of the current one.
        if (s.record == 0) std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
        FldReplace(t, kName, NameOf(s.id).c_str());
        FldReplace(t, kValue, &s.value);
        if (DbfWriteRec(t, s.record) != 0) return 5;
        result = DbfRecno(t);
        break;
      case 'M': {
        const std::string text = MemoText(s.id, s.memoLength);
        if (MemoWrite(t, kNotes, s.record, text.data(), static_cast<int16_t>(text.size())) < 0) return 6;
        result = s.record;
        break;
      }
      case 'D':
        if (DbfDelete(t, s.record) != 0) return 7;
        result = s.record;
        break;
      case 'R':
        if (DbfRecall(t, s.record) != 0) return 8;
        result = s.record;
        break;
    }
    journal.Done(result);
  }
  DbfClose(t);
  return 0;
}

std::string Describe(const Expected& e) {
  return std::string(1, e.mark) + e.name + " " + (e.blankValue ? "blank" : std::to_string(e.value)) + " memo " +
         std::to_string(e.memo.size());
}

bool Matches(const Expected& e, const testing_support::RecordState& r) {
  if (r.image.size() < 16 || r.memos.size() != 1) return false;
  if (r.image[0] != e.mark || r.image.substr(1, 8) != e.name) return false;
  const std::string value = r.image.substr(9, 6);
  if (e.blankValue) {
    if (value.find_first_not_of(' ') != std::string::npos) return false;
  } else if (value.find_first_not_of(' ') == std::string::npos || std::stod(value) != e.value) {
    return false;
  }
  return r.memos[0] == e.memo;
}

bool IsBlank(const testing_support::RecordState& r) {
  return !r.image.empty() && r.image.find_first_not_of(' ') == std::string::npos && r.memos.size() == 1 &&
         r.memos[0].empty();
}

TEST(CrashTest, KilledWriterLosesNoWriteThatReturned) {
  testing_support::TempDir dir;
  const std::string table = dir.File("CRASH.DBF");
  const std::string index = dir.File("CRASH.NDX");
  const std::string journal = dir.File("journal.txt");
  {
    int16_t status = 0;
    DbfTable* t = CreateWorkTable(table, &status);
    ASSERT_NE(t, nullptr) << status;
    ASSERT_EQ(NdxCreate(t, index.c_str(), "NAME"), 0);
    ASSERT_EQ(DbfClose(t), 0);
  }
  std::mt19937 delays(20261225);
  int killedMidway = 0;
  std::vector<Expected> model;  // what the table holds after the rounds so far
  for (unsigned round = 1; round <= 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      ForkedChild child(
          [&](ParentEnd& parent) { return Workload(table, index, journal, round, parent); });
      char ready = 0;
      ASSERT_TRUE(child.Receive(&ready, testing_support::kChildWaitMs));
      std::this_thread::sleep_for(std::chrono::microseconds(500 + delays() % 20000));
      // Leaving the scope kills the child with SIGKILL, wherever it is.
    }
    const std::vector<Step> steps = ReadJournal(journal);
    const Step* underWay = nullptr;
    for (const Step& s : steps) {
      if (s.done) {
        Apply(model, s, s.result);
      } else {
        underWay = &s;
      }
    }
    if (underWay != nullptr) ++killedMidway;

    const TableState now = testing_support::ReadTableState(table);
    ASSERT_EQ(now.openStatus, 0) << "the table does not open after the kill";
    const size_t extra = underWay != nullptr && underWay->kind == 'W' && underWay->record == 0 ? 1 : 0;
    ASSERT_GE(now.records.size(), model.size()) << "records that were appended are gone";
    ASSERT_LE(now.records.size(), model.size() + extra);
    // What the call under way would have left.
    std::vector<Expected> after(model);
    if (underWay != nullptr) Apply(after, *underWay, underWay->record > 0 ? underWay->record : static_cast<int32_t>(model.size()) + 1);
    for (size_t i = 0; i < now.records.size(); ++i) {
      const int32_t record = static_cast<int32_t>(i) + 1;
      if (i >= model.size()) {
        // The append under way: blank, or written with what it was given.
        EXPECT_TRUE(IsBlank(now.records[i]) || Matches(after[i], now.records[i]))
            << "record " << record << " appended at the kill: [" << now.records[i].image << "]";
        model.push_back(IsBlank(now.records[i]) ? Expected{} : after[i]);
        continue;
      }
      if (Matches(model[i], now.records[i])) continue;
      const bool happened = underWay != nullptr && underWay->record == record && Matches(after[i], now.records[i]);
      EXPECT_TRUE(happened) << "record " << record << " reads [" << now.records[i].image << "] memo of "
                            << (now.records[i].memos.empty() ? 0 : now.records[i].memos[0].size())
                            << " bytes, expected " << Describe(model[i]);
      // The next round goes on from what the table holds.
      model[i] = after[i];
    }
    const auto keyOf = [](const std::string& image) { return image.size() > 9 ? image.substr(1, 8) : ""; };
    // The index as the kill left it may lack a key or hold an old one, but
    // it is a sound tree; grown from the empty index of the first round,
    // every leaf lies at the same depth (later rounds grow the chain that
    // the rebuild below writes).
    EXPECT_EQ(testing_support::IndexTreeError(index, round == 1), "");
    EXPECT_EQ(testing_support::RebuiltIndexMismatch(table, index, keyOf), "");
    if (HasFailure()) return;
    // The next round goes on from this table and its index.
    std::remove(journal.c_str());
  }
  // The kills must have landed while the children were working.
  EXPECT_GT(killedMidway, 12);
}

// A pack killed at any moment leaves the table as it was or packed, each
// record beside its own memo texts; work files may stay behind.
TEST(CrashTest, KilledPackLeavesTheTableAsItWasOrPacked) {
  testing_support::TempDir dir;
  const std::string table = dir.File("PACK.DBF");
  const std::string original = dir.File("ORIGINAL.DBF");
  {
    int16_t status = 0;
    DbfTable* t = CreateWorkTable(original, &status);
    ASSERT_NE(t, nullptr) << status;
    for (int i = 1; i <= 300; ++i) {
      std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
      const double value = i;
      FldReplace(t, kName, NameOf(i).c_str());
      FldReplace(t, kValue, &value);
      ASSERT_EQ(DbfWriteRec(t, 0), 0);
      const std::string memo = MemoText(i, i * 7 % 900);
      ASSERT_GE(MemoWrite(t, kNotes, i, memo.data(), static_cast<int16_t>(memo.size())), 0);
      if (i % 3 == 0) {
        ASSERT_EQ(DbfDelete(t, i), 0);
      }
    }
    ASSERT_EQ(DbfClose(t), 0);
  }
  const TableState before = testing_support::ReadTableState(original);
  TableState packed = before;
  packed.records.clear();
  for (const testing_support::RecordState& r : before.records) {
    if (r.image[0] != '*') packed.records.push_back(r);
  }
  // How long a pack runs here (sanitizers and valgrind slow it down), so
  // that the kills spread over the whole of it and a little after.
  testing_support::CopyFile(original, table);
  testing_support::CopyFile(dir.File("ORIGINAL.DBT"), dir.File("PACK.DBT"));
  const auto start = std::chrono::steady_clock::now();
  {
    ForkedChild child([&](ParentEnd&) { return DbfPack(table.c_str(), 1) == 0 ? 0 : 1; });
    ASSERT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start).count() * 5 / 4;
  std::mt19937 delays(20261226);
  int outcomes[2] = {0, 0};
  for (unsigned round = 1; round <= 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::CopyFile(original, table);
    testing_support::CopyFile(dir.File("ORIGINAL.DBT"), dir.File("PACK.DBT"));
    const int16_t copyMemos = round % 2;
    {
      ForkedChild child([&](ParentEnd& parent) {
        parent.Send('r');
        return DbfPack(table.c_str(), copyMemos) == 0 ? 0 : 1;
      });
      char ready = 0;
      ASSERT_TRUE(child.Receive(&ready, testing_support::kChildWaitMs));
      std::this_thread::sleep_for(std::chrono::microseconds(delays() % static_cast<uint32_t>(span + 1)));
    }
    const TableState now = testing_support::ReadTableState(table);
    ASSERT_EQ(now.openStatus, 0) << "the table does not open after the kill";
    const bool wasPacked = now.records.size() == packed.records.size();
    const TableState& want = wasPacked ? packed : before;
    ASSERT_EQ(now.records.size(), want.records.size());
    for (size_t i = 0; i < now.records.size(); ++i) {
      ASSERT_TRUE(now.records[i] == want.records[i]) << "record " << i + 1 << (wasPacked ? " packed" : " unpacked");
    }
    ++outcomes[wasPacked ? 1 : 0];
  }
  // Kills landed both before and after the pack's commit.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

}  // namespace
