// A crash loses no write that returned: a child process appends, rewrites,
// marks and recalls records and writes their memo texts with a controlling
// index, noting in a journal each call before it makes it and once it
// returned, and is killed with SIGKILL at a random moment.  The table must
// then open; every record reads as the journal says its last returned
// write left it (the one call under way at the kill may have happened or
// not, and an append under way may have left a blank record); no record
// holds another's name or memo text; and NdxReindex brings the index back
// in step with the table.  A pack killed at any moment, at random or at
// each of its operating-system calls in turn, leaves the table as it was or
// packed, each record beside its own memo texts, and an open while a pack
// runs never undoes it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/fault.h"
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
  // Some kills must have landed while a child was in a call.  How many
  // depends on the machine's speed (under valgrind a child spends more of
  // its time starting up), so only none at all is a fault of the test.
  EXPECT_GT(killedMidway, 0);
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
  }
  // Where the kills land depends on the machine's load (the pack's length
  // was measured once), so this test asserts nothing about it: the kills
  // steered to every call of a pack, below, cover both sides of the commit
  // on every run.
}

// ---- Kills steered to each call of a pack ----------------------------------

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A small table in its own directory, its memo texts naming their records,
// and the states it reads as before and after a pack.  Records 2 and 4 are
// marked, and record 1's text was rewritten (its first block is dead), so
// that every kept text moves in a compacted memo file.
class PackFixture {
 public:
  PackFixture() : work_(dir_.File("work")) {
    std::filesystem::create_directory(work_);
    int16_t status = 0;
    DbfTable* t = CreateWorkTable(dir_.File("ORIGINAL.DBF"), &status);
    EXPECT_NE(t, nullptr) << status;
    if (t == nullptr) return;
    for (int i = 1; i <= 5; ++i) {
      std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
      const double value = i;
      FldReplace(t, kName, NameOf(i).c_str());
      FldReplace(t, kValue, &value);
      EXPECT_EQ(DbfWriteRec(t, 0), 0);
      const std::string memo = MemoText(i, 300 + i * 150);
      EXPECT_GE(MemoWrite(t, kNotes, i, memo.data(), static_cast<int16_t>(memo.size())), 0);
    }
    const std::string longer = MemoText(1, 1400);
    EXPECT_GE(MemoWrite(t, kNotes, 1, longer.data(), static_cast<int16_t>(longer.size())), 0);
    EXPECT_EQ(DbfDelete(t, 2), 0);
    EXPECT_EQ(DbfDelete(t, 4), 0);
    EXPECT_EQ(DbfClose(t), 0);
    before_ = testing_support::ReadTableState(dir_.File("ORIGINAL.DBF"));
    packed_ = before_;
    packed_.records.clear();
    for (const testing_support::RecordState& r : before_.records) {
      if (r.image[0] != '*') packed_.records.push_back(r);
    }
  }

  // The work directory holds the table and its memo file alone.
  void Restore() const {
    for (const std::string& name : Listing(work_)) std::filesystem::remove_all(work_ + "/" + name);
    testing_support::CopyFile(dir_.File("ORIGINAL.DBF"), table());
    testing_support::CopyFile(dir_.File("ORIGINAL.DBT"), work_ + "/PACK.DBT");
  }

  // "" when the table reads as before the pack or as packed, each record
  // with its own memo text; *packed tells which.  Read through `path`, or
  // the table's own name.
  std::string Mismatch(bool* packed = nullptr, const std::string& path = "") const {
    const TableState now = testing_support::ReadTableState(path.empty() ? table() : path);
    if (now.openStatus != 0) return "the table does not open: " + std::to_string(now.openStatus);
    const bool wasPacked = now.records.size() == packed_.records.size();
    if (packed != nullptr) *packed = wasPacked;
    const TableState& want = wasPacked ? packed_ : before_;
    if (now.records.size() != want.records.size()) {
      return std::to_string(now.records.size()) + " records";
    }
    for (size_t i = 0; i < now.records.size(); ++i) {
      if (!(now.records[i] == want.records[i])) {
        const std::vector<std::string>& memos = now.records[i].memos;
        return "record " + std::to_string(i + 1) + (wasPacked ? " packed" : " unpacked") +
               " reads memo [" + (memos.empty() ? "" : memos[0].substr(0, 12)) + "]";
      }
    }
    return "";
  }

  std::string table() const { return work_ + "/PACK.DBF"; }
  const std::string& work() const { return work_; }

 private:
  testing_support::TempDir dir_;
  std::string work_;
  TableState before_, packed_;
};

// Runs a pack in a process of its own that is killed at its nth call;
// false when it was not.
bool PackKilledAtCall(const std::string& table, int16_t copyMemos, int nth) {
  const std::string memos = std::to_string(copyMemos), call = std::to_string(nth);
  char* argv[] = {const_cast<char*>(TBLKIT_PACK_KILLED_AT_CALL), const_cast<char*>(table.c_str()),
                  const_cast<char*>(memos.c_str()), const_cast<char*>(call.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, TBLKIT_PACK_KILLED_AT_CALL, nullptr, nullptr, argv, environ) != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The pack is killed at its first call, then at its second, and so on to
// its last (the renames among them): the next open finds the table as it
// was or packed, each record beside its own memo text, and when the kill
// left a journal, it finishes or undoes the swap and no work file is left.
// From each different set of files the kills leave, a second pack works
// and leaves no work file the kill did not leave.
TEST(CrashTest, PackKilledAtEachCallLeavesTheTableAsItWasOrPacked) {
  PackFixture fixture;
  for (int16_t copyMemos : {1, 0}) {
    SCOPED_TRACE(copyMemos ? "memo texts copied" : "memo file kept");
    fixture.Restore();
    const uint64_t start = tblkit::FaultCallCount();
    ASSERT_EQ(DbfPack(fixture.table().c_str(), copyMemos), 0);
    const int calls = static_cast<int>(tblkit::FaultCallCount() - start);
    int outcomes[2] = {0, 0};
    std::set<std::vector<std::string>> packedAgain;
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE("killed at call " + std::to_string(nth) + " of " + std::to_string(calls));
      fixture.Restore();
      ASSERT_TRUE(PackKilledAtCall(fixture.table(), copyMemos, nth)) << "the pack was not killed";
      const std::vector<std::string> left = Listing(fixture.work());
      const bool journal = std::filesystem::exists(fixture.table() + "-pack");
      bool packed = false;
      ASSERT_EQ(fixture.Mismatch(&packed), "");
      ++outcomes[packed ? 1 : 0];
      const std::vector<std::string> opened = Listing(fixture.work());
      if (journal) {
        ASSERT_EQ(opened, (std::vector<std::string>{"PACK.DBF", "PACK.DBT"})) << "after the open";
      }
      if (!packedAgain.insert(opened).second) continue;
      ASSERT_EQ(DbfPack(fixture.table().c_str(), 1), 0) << "the second pack";
      ASSERT_EQ(fixture.Mismatch(&packed), "");
      ASSERT_TRUE(packed);
      for (const std::string& name : Listing(fixture.work())) {
        ASSERT_TRUE(name == "PACK.DBF" || name == "PACK.DBT" ||
                    std::count(left.begin(), left.end(), name) == 1)
            << name << " was not left by the kill";
      }
    }
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(packedAgain.size(), 3u);
  }
}

uint64_t g_callAtHook = 0;
void NoteTheCall() { g_callAtHook = tblkit::FaultCallCount(); }

// A table reached through a symbolic link, packed through the link and
// killed at its commit, beside the old memo file's backup and the journal
// (which lie beside the file the link names): an open through the link
// finds the journal and puts the table back as it was.
TEST(CrashTest, PackKilledThroughALinkIsSettledThroughTheLink) {
  PackFixture fixture;
  fixture.Restore();
  const std::string links = fixture.work() + "/links";
  std::filesystem::create_directory(links);
  const std::string link = links + "/LINK.DBF";
  std::filesystem::create_symlink(fixture.table(), link);
  std::filesystem::create_symlink(fixture.work() + "/PACK.DBT", links + "/LINK.DBT");
  // The call of the commit, the fourth rename.
  const uint64_t start = tblkit::FaultCallCount();
  tblkit::ArmHook(tblkit::FaultOp::kRename, 4, NoteTheCall);
  ASSERT_EQ(DbfPack(link.c_str(), 1), 0);
  tblkit::DisarmFaults();
  const int commit = static_cast<int>(g_callAtHook - start);
  fixture.Restore();
  std::filesystem::create_directory(links);
  std::filesystem::create_symlink(fixture.table(), link);
  std::filesystem::create_symlink(fixture.work() + "/PACK.DBT", links + "/LINK.DBT");
  ASSERT_TRUE(PackKilledAtCall(link, 1, commit));
  ASSERT_TRUE(std::filesystem::exists(fixture.table() + "-pack"));
  bool packed = true;
  EXPECT_EQ(fixture.Mismatch(&packed, link), "");
  EXPECT_FALSE(packed);
  EXPECT_EQ(Listing(fixture.work()), (std::vector<std::string>{"PACK.DBF", "PACK.DBT", "links"}));
}

ParentEnd* g_parent = nullptr;

void WaitForTheParent() {
  g_parent->Send('p');
  if (!testing_support::AwaitParent(*g_parent, 'c')) _exit(9);
}

void WaitAfterThisCall() { tblkit::ArmHook(tblkit::FaultOp::kCount, 1, WaitForTheParent); }

// A pack copying memo texts stops just before its renames, between them and
// just after the commit; meanwhile every open of the table, and another
// pack, is refused, and nothing of the pack is undone: it goes on to pack
// the table, and leaves no work file.
TEST(CrashTest, OpenDuringAPackIsRefusedAndNeverUndoesIt) {
  PackFixture fixture;
  struct Moment {
    const char* name;
    int rename;      // the pack stops at this rename ...
    void (*hook)();  // ... or at the call after it
  };
  const Moment moments[] = {{"before the journal is placed", 1, WaitForTheParent},
                            {"the memo file aside", 3, WaitForTheParent},
                            {"the new memo file in place", 4, WaitForTheParent},
                            {"just after the commit", 4, WaitAfterThisCall}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    fixture.Restore();
    ForkedChild child([&](ParentEnd& parent) {
      g_parent = &parent;
      tblkit::ArmHook(tblkit::FaultOp::kRename, m.rename, m.hook);
      return DbfPack(fixture.table().c_str(), 1) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(child.Expect('p', testing_support::kChildWaitMs));
    const std::vector<std::string> files = Listing(fixture.work());
    for (int16_t mode : {DBF_OPEN_READONLY, DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE}) {
      int16_t status = 0;
      EXPECT_EQ(DbfOpen(fixture.table().c_str(), mode, &status), nullptr);
      EXPECT_EQ(status, DBF_ERR_OS) << "mode " << mode;
    }
    EXPECT_EQ(DbfPack(fixture.table().c_str(), 1), DBF_ERR_ACCESS_DENIED);
    EXPECT_EQ(Listing(fixture.work()), files);
    ASSERT_TRUE(child.Send('c'));
    ASSERT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
    bool packed = false;
    EXPECT_EQ(fixture.Mismatch(&packed), "");
    EXPECT_TRUE(packed);
    EXPECT_EQ(Listing(fixture.work()), (std::vector<std::string>{"PACK.DBF", "PACK.DBT"}));
  }
}



// The open that finds a pack's journal settles the swap; killed itself at
// each of its calls in turn, it leaves the table for the next open as it
// was or packed, each record beside its own memo texts.  The pack is killed
// at each of its renames and at the call after each.
TEST(CrashTest, OpenSettlingAPackKilledAtEachCallLeavesTheTableWhole) {
  PackFixture fixture;
  int killedOpens = 0;
  for (int k = 1; k <= 4; ++k) {
    for (int after = 0; after < 2; ++after) {
      SCOPED_TRACE("rename " + std::to_string(k) + (after ? " and one call" : ""));
      fixture.Restore();
      const uint64_t start = tblkit::FaultCallCount();
      tblkit::ArmHook(tblkit::FaultOp::kRename, k, NoteTheCall);
      ASSERT_EQ(DbfPack(fixture.table().c_str(), 1), 0);
      tblkit::DisarmFaults();
      const int moment = static_cast<int>(g_callAtHook - start) + after;
      for (int nth = 1; nth < 200; ++nth) {
        fixture.Restore();
        ASSERT_TRUE(PackKilledAtCall(fixture.table(), 1, moment));
        if (!std::filesystem::exists(fixture.table() + "-pack")) break;  // nothing to settle
        ForkedChild opener([&](ParentEnd&) {
          tblkit::ArmHook(tblkit::FaultOp::kCount, nth, [] { kill(getpid(), SIGKILL); });
          int16_t status = 0;
          return DbfOpen(fixture.table().c_str(), DBF_OPEN_SHARED, &status) != nullptr ? 0 : 1;
        });
        const int result = opener.Wait(testing_support::kChildWaitMs);
        SCOPED_TRACE("open killed at its call " + std::to_string(nth));
        ASSERT_EQ(fixture.Mismatch(), "");
        if (result != -1) break;  // the open ran through before its nth call
        ++killedOpens;
      }
    }
  }
  EXPECT_GT(killedOpens, 20);
}

}  // namespace
