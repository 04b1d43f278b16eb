// A failing disk loses nothing: every call that writes is run once for each
// operating-system call it makes, with that call failing (and a failing
// write also cut short).  After each run the call must have reported the
// failure unless what it was asked to do is wholly in the files; the table
// and memo file open; every record and memo text reads as before the call
// or as after it; and a rebuild of the index matches the table.
//
// The one record (or memo text) a call aims its write at may be left part
// old, part new when the disk stops in the middle of those bytes: the call
// reports the failure and the caller still holds what it meant to write.
// A write's key maintenance reports nothing to its caller: when it fails,
// the index it leaves may lack the record's key or keep its old one, but
// it is a sound tree, unless the disk stopped in the middle of an index
// page rewritten in place; NdxReindex mends both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/fault.h"
#include "support/dbf_builder.h"
#include "support/fault_loop.h"
#include "support/table_state.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FailedCall;
using testing_support::FaultLoop;
using testing_support::RecordState;
using testing_support::TableState;

constexpr int16_t kName = 0;
constexpr int16_t kAge = 1;
constexpr int16_t kNotes = 2;
constexpr int kRecords = 6;

std::string KeyOfName(const std::string& image) { return image.size() > 9 ? image.substr(1, 8) : ""; }

// What a call may leave in one record when it failed: the record as it
// was, as the call meant it, or (an appended record) blank; the record the
// call aimed at may also be torn when the failed write was cut short.
std::string RecordMismatch(const TableState& before, const TableState& after, const TableState& now,
                           size_t i, bool mayBeTorn) {
  const RecordState& r = now.records[i];
  if (i < before.records.size() && r == before.records[i]) return "";
  if (i < after.records.size() && r == after.records[i]) return "";
  if (i >= before.records.size() && r.image.find_first_not_of(' ') == std::string::npos &&
      !r.image.empty()) {
    for (const std::string& m : r.memos) {
      if (!m.empty()) return "appended blank record " + std::to_string(i + 1) + " has a memo";
    }
    return "";
  }
  if (mayBeTorn) return "";
  return "record " + std::to_string(i + 1) + " is neither as before nor as after: [" + r.image + "]";
}

class FailingDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baselineDescriptors_ = testing_support::OpenDescriptorCount();
    MakeTemplate();
    before_ = testing_support::ReadTableState(template_ + ".DBF");
    ASSERT_EQ(before_.openStatus, 0);
    ASSERT_EQ(before_.records.size(), static_cast<size_t>(kRecords));
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  // A table of six records, four with memo texts (one of two blocks, one in
  // the memo file's last block), one marked, and an index on NAME.
  void MakeTemplate() {
    template_ = dir_.File("TEMPLATE");
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"NOTES", 'M', 10}});
    int16_t status = 0;
    DbfTable* t = DbfCreate((template_ + ".DBF").c_str(), 3, fields.data(), &status);
    ASSERT_NE(t, nullptr) << status;
    const char* names[kRecords] = {"OLGA", "BORIS", "ANNA", "FELIX", "DORA", "EMIL"};
    const std::string memos[kRecords] = {"short", std::string(700, 'b'), "", "", "dora's note", ""};
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_GT(DbfAppend(t), 0);
      FldReplace(t, kName, names[i]);
      const double age = 20 + i;
      FldReplace(t, kAge, &age);
      ASSERT_EQ(DbfWriteRec(t, i + 1), 0);
      if (!memos[i].empty()) {
        ASSERT_GE(MemoWrite(t, kNotes, i + 1, memos[i].data(), static_cast<int16_t>(memos[i].size())), 0);
      }
    }
    // Record 4's text goes last, into the memo file's last block.
    ASSERT_GE(MemoWrite(t, kNotes, 4, "felix", 5), 0);
    ASSERT_EQ(DbfDelete(t, 5), 0);
    ASSERT_EQ(NdxCreate(t, (template_ + ".NDX").c_str(), "NAME"), 0);
    ASSERT_EQ(DbfClose(t), 0);
  }

  std::string Table() const { return dir_.File("T.DBF"); }
  std::string Index() const { return dir_.File("T.NDX"); }

  // Fresh copies of the template; the table opened in `openMode_` (shared
  // unless a test says otherwise), with its index controlling when asked.
  void Prepare(bool withIndex) {
    DbfCloseAll();
    for (const char* ext : {".DBF", ".DBT", ".NDX"}) {
      testing_support::CopyFile(template_ + ext, dir_.File(std::string("T") + ext));
    }
    int16_t status = 0;
    table_ = DbfOpen(Table().c_str(), openMode_, &status);
    ASSERT_NE(table_, nullptr) << status;
    if (withIndex) {
      ASSERT_EQ(NdxOpen(table_, Index().c_str()), 0);
    }
  }

  // The checks every run shares.  `aimedAt` is the record whose bytes the
  // call writes in place (0: none); `ok` whether the call reported success.
  void CheckFiles(const FailedCall& call, bool ok, int aimedAt, bool withIndex, bool indexInStep = true) {
    const TableState now = testing_support::ReadTableState(Table());
    ASSERT_EQ(now.openStatus, 0) << "the table no longer opens";
    if (call.nth == 0) {
      ASSERT_TRUE(ok) << "the call fails with nothing failing";
      after_ = now;
    } else if (ok) {
      EXPECT_EQ(now.records.size(), after_.records.size()) << "success reported, but the records differ";
      for (size_t i = 0; i < now.records.size() && i < after_.records.size(); ++i) {
        EXPECT_TRUE(now.records[i] == after_.records[i])
            << "success reported, but record " << i + 1 << " is not as the call meant it";
      }
    } else {
      EXPECT_GE(now.records.size(), before_.records.size()) << "records were lost";
      EXPECT_LE(now.records.size(), std::max(before_.records.size(), after_.records.size()))
          << "records appeared from nowhere";
      for (size_t i = 0; i < now.records.size(); ++i) {
        const bool torn = call.shortWrite && static_cast<int>(i) + 1 == aimedAt;
        const std::string m = RecordMismatch(before_, after_, now, i, torn);
        EXPECT_EQ(m, "");
      }
    }
    if (withIndex) {
      // The index the call kept is whole and in step when nothing failed;
      // whatever failed, a rebuild brings it back in step.
      const std::string kept = testing_support::IndexMismatch(Table(), Index(), KeyOfName);
      if (call.nth == 0) {
        if (indexInStep) {
          EXPECT_EQ(kept, "") << "the index the call kept";
        }
      } else {
        // A failure in key maintenance is not reported by the write, and
        // may leave the index short of a key or holding a stale one, but
        // a sound tree, unless a page write was cut short.
        if (!call.shortWrite) {
          EXPECT_EQ(testing_support::IndexTreeError(Index()), "");
        }
      }
      EXPECT_EQ(testing_support::RebuiltIndexMismatch(Table(), Index(), KeyOfName), "");
    }
    EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
  }

  // Loops `operation` (true for success) over every call it makes on a
  // fresh copy of the template.
  int Loop(bool withIndex, int aimedAt, const std::function<bool(DbfTable*)>& operation, bool indexInStep) {
    FaultLoop loop;
    loop.prepare = [&] { Prepare(withIndex); };
    loop.operation = [&](const FailedCall&) { return operation(table_) ? 1 : 0; };
    loop.check = [&](const FailedCall& call, int result) {
      DbfCloseAll();
      CheckFiles(call, result == 1, aimedAt, withIndex, indexInStep);
    };
    return loop.Run();
  }

  testing_support::TempDir dir_;
  std::string template_;
  TableState before_, after_;
  DbfTable* table_ = nullptr;
  int16_t openMode_ = DBF_OPEN_SHARED;
  int baselineDescriptors_ = 0;
};

struct WriteCase {
  const char* name;
  int aimedAt;  // the record written in place, 0 for none
  std::function<bool(DbfTable*)> call;
  bool indexInStep = true;  // false: the call adds a record the index learns of only when it is written
};

std::vector<WriteCase> RecordWrites() {
  return {
      {"DbfAppend", 0, [](DbfTable* t) { return DbfAppend(t) == kRecords + 1; }, false},
      {"DbfAllocRec", 0, [](DbfTable* t) { return DbfAllocRec(t) == kRecords + 1; }, false},
      {"DbfWriteRec of record 3",
       3,
       [](DbfTable* t) {
         // A caller writes the record only once it was read.
         if (DbfGo(t, 3) != 3) return false;
         const double age = 77;
         FldReplace(t, kName, "CARLA");
         FldReplace(t, kAge, &age);
         return DbfWriteRec(t, 3) == 0;
       }},
      {"DbfWriteRec appending",
       kRecords + 1,
       [](DbfTable* t) {
         const double age = 5;
         FldReplace(t, kName, "GUNNAR");
         FldReplace(t, kAge, &age);
         return DbfWriteRec(t, 0) == 0;
       }},
      {"DbfDelete", 2, [](DbfTable* t) { return DbfDelete(t, 2) == 0; }},
      {"DbfRecall", 5, [](DbfTable* t) { return DbfRecall(t, 5) == 0; }},
      {"MemoWrite appending a longer text",
       1,
       [](DbfTable* t) {
         const std::string text(600, 'o');
         return MemoWrite(t, kNotes, 1, text.data(), static_cast<int16_t>(text.size())) == 600;
       }},
      {"MemoWrite of a first text",
       6,
       [](DbfTable* t) { return MemoWrite(t, kNotes, 6, "emil's first", 12) == 12; }},
      {"MemoWrite in place",
       2,
       [](DbfTable* t) {
         const std::string text(300, 'B');
         return MemoWrite(t, kNotes, 2, text.data(), static_cast<int16_t>(text.size())) == 300;
       }},
      {"MemoWrite growing in the last block",
       4,
       [](DbfTable* t) {
         const std::string text(1200, 'f');
         return MemoWrite(t, kNotes, 4, text.data(), static_cast<int16_t>(text.size())) == 1200;
       }},
  };
}

TEST_F(FailingDiskTest, RecordAndMemoWritesLoseNothing) {
  // An exclusive table keeps the header's count and the index pages it
  // reads, and so writes differently.
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE}) {
    openMode_ = mode;
    for (bool withIndex : {false, true}) {
      for (const WriteCase& c : RecordWrites()) {
        SCOPED_TRACE(std::string(c.name) + (withIndex ? ", controlling index" : "") +
                     (mode == DBF_OPEN_EXCLUSIVE ? ", exclusive" : ""));
        EXPECT_GT(Loop(withIndex, c.aimedAt, c.call, c.indexInStep), 2);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(FailingDiskTest, CloseAfterWritesLosesNothing) {
  for (int mode = 0; mode < 4; ++mode) {
    const bool withIndex = mode % 2 == 1;
    openMode_ = mode < 2 ? DBF_OPEN_SHARED : DBF_OPEN_EXCLUSIVE;
    SCOPED_TRACE(std::string(withIndex ? "controlling index" : "no index") + (mode < 2 ? "" : ", exclusive"));
    FaultLoop loop;
    loop.prepare = [&] {
      Prepare(withIndex);
      // Writes that leave the header to be rewritten at close.
      const double age = 99;
      ASSERT_EQ(DbfGo(table_, 3), 3);
      FldReplace(table_, kAge, &age);
      ASSERT_EQ(DbfWriteRec(table_, 3), 0);
      ASSERT_GT(DbfAppend(table_), 0);
    };
    loop.operation = [&](const FailedCall&) { return DbfClose(table_) == 0 ? 1 : 0; };
    loop.check = [&](const FailedCall& call, int result) {
      // The table file's close is the close's last call: when it was
      // refused, the table record stays until a second DbfClose.
      if (call.fired && call.op == tblkit::FaultOp::kClose && call.LastCall()) DbfClose(table_);
      const TableState now = testing_support::ReadTableState(Table());
      ASSERT_EQ(now.openStatus, 0);
      ASSERT_EQ(now.records.size(), static_cast<size_t>(kRecords + 1)) << "result " << result;
      EXPECT_EQ(now.records[2].image.substr(9, 3), " 99");
      for (int i : {0, 1, 3, 4, 5}) EXPECT_TRUE(now.records[i] == before_.records[i]) << i + 1;
      if (withIndex) {
      EXPECT_EQ(testing_support::RebuiltIndexMismatch(Table(), Index(), KeyOfName), "");
    }
      EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
    };
    loop.Run();
  }
}

TEST_F(FailingDiskTest, CreateReportsEveryFailureAndLeavesNoDescriptor) {
  const std::vector<DbfFieldDesc> fields =
      testing_support::FieldList({{"NAME", 'C', 8}, {"NOTES", 'M', 10}});
  const std::string path = dir_.File("NEW.DBF");
  FaultLoop loop;
  DbfTable* created = nullptr;
  loop.prepare = [&] {
    std::filesystem::remove(path);
    std::filesystem::remove(dir_.File("NEW.DBT"));
  };
  loop.operation = [&](const FailedCall&) {
    int16_t status = 0;
    created = DbfCreate(path.c_str(), 2, fields.data(), &status);
    if (created == nullptr) {
      EXPECT_NE(status, 0);
    }
    return created != nullptr ? 1 : 0;
  };
  loop.check = [&](const FailedCall& call, int result) {
    if (result == 1) {
      // A table reported made is whole: it opens with its memo file and
      // takes a record and a memo text.
      EXPECT_EQ(created->fieldCount, 2);
      EXPECT_EQ(DbfReccount(created), 0);
      EXPECT_EQ(DbfWriteRec(created, 0), 0);
      EXPECT_EQ(MemoWrite(created, 1, 1, "x", 1), 1);
      EXPECT_EQ(DbfClose(created), 0);
      const TableState now = testing_support::ReadTableState(path);
      ASSERT_EQ(now.openStatus, 0) << call.Describe();
      ASSERT_EQ(now.records.size(), 1u);
      EXPECT_EQ(now.records[0].memos, std::vector<std::string>{"x"});
    }
    EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
  };
  loop.Run();
}

// The names of the files in a directory.
std::set<std::string> FilesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(FailingDiskTest, IndexBuildsReportFailureAndLeaveTheTableAlone) {
  struct BuildCase {
    const char* name;
    bool attached;  // the index is open before the call
    bool replaces;  // an index is under the new index's name before the call
    std::function<bool(DbfTable*)> call;
  };
  const std::string fresh = dir_.File("AGE.NDX");
  const BuildCase cases[] = {
      {"NdxCreate", false, false, [&](DbfTable* t) { return NdxCreate(t, fresh.c_str(), "NAME") == 0; }},
      {"NdxCreate over an index", false, true, [&](DbfTable* t) { return NdxCreate(t, fresh.c_str(), "NAME") == 0; }},
      {"NdxReindex", true, false, [](DbfTable* t) { return NdxReindex(t, 0) == 0; }},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string built = c.attached ? Index() : fresh;
    std::set<std::string> files;
    FaultLoop loop;
    loop.prepare = [&] {
      std::filesystem::remove(fresh);
      Prepare(c.attached);
      if (c.replaces) testing_support::CopyFile(Index(), fresh);
      files = FilesIn(dir_.path());
    };
    loop.operation = [&](const FailedCall&) { return c.call(table_) ? 1 : 0; };
    loop.check = [&](const FailedCall& call, int result) {
      DbfCloseAll();
      const TableState now = testing_support::ReadTableState(Table());
      ASSERT_EQ(now.openStatus, 0);
      ASSERT_EQ(now.records.size(), before_.records.size());
      for (size_t i = 0; i < now.records.size(); ++i) EXPECT_TRUE(now.records[i] == before_.records[i]) << i + 1;
      const bool deleteFailed = call.fired && call.op == tblkit::FaultOp::kDelete;
      if (result == 1) {
        // A build reported done is the whole index, as it stands.
        EXPECT_EQ(testing_support::IndexMismatch(Table(), built, KeyOfName), "");
      } else if (c.attached) {
        // The index file still opens and rebuilds, unless the write of the
        // header over the old one was cut short: then the file says so on
        // opening, and making it again from its expression works.
        const std::string rebuilt = testing_support::RebuiltIndexMismatch(Table(), built, KeyOfName);
        if (call.shortWrite && rebuilt == "index does not open: " + std::to_string(NDX_ERR_READ)) {
          EXPECT_EQ(testing_support::CreatedIndexMismatch(Table(), built, "NAME", KeyOfName), "");
        } else {
          EXPECT_EQ(rebuilt, "");
        }
      } else if (c.replaces) {
        // The index under the name stays whole: the old one, or the new one
        // when only opening it failed.
        EXPECT_EQ(testing_support::IndexMismatch(Table(), built, KeyOfName), "");
      } else if (std::filesystem::exists(built) && !deleteFailed) {
        // A failed create leaves no half-written index under the name: a
        // file left there is whole (the build was done, opening it failed).
        EXPECT_EQ(testing_support::IndexMismatch(Table(), built, KeyOfName), "");
      }
      // No work file stays beside the index, unless deleting it failed.
      if (!deleteFailed) {
        std::set<std::string> now = FilesIn(dir_.path());
        now.erase(std::filesystem::path(built).filename().string());
        files.erase(std::filesystem::path(built).filename().string());
        EXPECT_EQ(now, files);
      }
      EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
    };
    EXPECT_GT(loop.Run(), 5);
  }
}

// The work files a pack makes in the table's directory ($$n.DBF and their
// memo files) that are still there.
std::vector<std::string> WorkFilesLeft(const std::string& directory) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("$$", 0) == 0) left.push_back(name);
  }
  return left;
}

TEST_F(FailingDiskTest, PackKeepsTheTableWholeOrPacksIt) {
  for (int16_t copyMemos : {0, 1}) {
    SCOPED_TRACE(copyMemos ? "memo texts copied" : "memo file kept");
    // Packed: the unmarked records in order, each with its memo texts.
    TableState packed = before_;
    packed.records.erase(packed.records.begin() + 4);  // record 5 is marked
    FaultLoop loop;
    loop.prepare = [&] {
      for (const std::string& name : WorkFilesLeft(dir_.path())) std::filesystem::remove(dir_.File(name));
      Prepare(false);
      DbfCloseAll();  // the pack opens the table itself
    };
    loop.operation = [&](const FailedCall&) { return DbfPack(Table().c_str(), copyMemos) == 0 ? 1 : 0; };
    loop.check = [&](const FailedCall& call, int result) {
      const TableState now = testing_support::ReadTableState(Table());
      ASSERT_EQ(now.openStatus, 0) << "the table no longer opens";
      if (call.nth == 0) {
        EXPECT_EQ(result, 1);
      }
      const TableState& want = result == 1 ? packed : before_;
      ASSERT_EQ(now.records.size(), want.records.size()) << (result == 1 ? "packed" : "refused");
      for (size_t i = 0; i < now.records.size(); ++i) {
        EXPECT_TRUE(now.records[i] == want.records[i]) << "record " << i + 1 << ": [" << now.records[i].image << "]";
      }
      // A work file stays only when deleting it failed.
      if (!(call.fired && call.op == tblkit::FaultOp::kDelete)) {
        EXPECT_EQ(WorkFilesLeft(dir_.path()), std::vector<std::string>{});
      }
      EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
    };
    EXPECT_GT(loop.Run(), 20);
    if (HasFatalFailure()) return;
  }
}

TEST_F(FailingDiskTest, KeyMaintenanceThatSplitsPagesLosesNothing) {
  // Keys of 100 bytes, four to a page: every insert below splits a page.
  const std::string table = dir_.File("W.DBF"), index = dir_.File("W.NDX");
  const std::string tableCopy = dir_.File("WT.DBF"), indexCopy = dir_.File("WT.NDX");
  {
    std::vector<testing_support::RecordSpec> records;
    for (char c = 'B'; c <= 'T'; c += 2) records.push_back({{std::string(1, c)}});
    testing_support::WriteDbf(tableCopy, {{"KEY", 'C', 100}}, records);
    int16_t status = 0;
    DbfTable* t = DbfOpen(tableCopy.c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(NdxCreate(t, indexCopy.c_str(), "KEY"), 0);
    ASSERT_EQ(DbfClose(t), 0);
  }
  const TableState original = testing_support::ReadTableState(tableCopy);
  const auto keyOf = [](const std::string& image) { return image.size() > 100 ? image.substr(1, 100) : ""; };
  struct SplitCase {
    const char* name;
    int32_t record;  // 0: append
    const char* key;
  };
  const SplitCase cases[] = {{"appending", 0, "K"}, {"appending last", 0, "Z"}, {"rewriting record 2", 2, "M"},
                             {"rewriting record 9", 9, "A"}};
  // An exclusive table's index keeps its pages and its last insertion's
  // way down, and so writes differently.
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE}) {
    for (const SplitCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == DBF_OPEN_EXCLUSIVE ? ", exclusive" : ""));
      TableState after;
      DbfTable* t = nullptr;
      FaultLoop loop;
      loop.prepare = [&] {
        DbfCloseAll();
        testing_support::CopyFile(tableCopy, table);
        testing_support::CopyFile(indexCopy, index);
        int16_t status = 0;
        t = DbfOpen(table.c_str(), mode, &status);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(NdxOpen(t, index.c_str()), 0);
      };
      loop.operation = [&](const FailedCall&) {
        if (c.record > 0 && DbfGo(t, c.record) != c.record) return 0;
        if (c.record == 0) std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
        FldReplace(t, 0, c.key);
        return DbfWriteRec(t, c.record) == 0 ? 1 : 0;
      };
      loop.check = [&](const FailedCall& call, int result) {
        DbfCloseAll();
        const TableState now = testing_support::ReadTableState(table);
        ASSERT_EQ(now.openStatus, 0);
        if (call.nth == 0) after = now;
        const int aimedAt = c.record > 0 ? c.record : static_cast<int>(original.records.size()) + 1;
        ASSERT_LE(now.records.size(), after.records.size());
        for (size_t i = 0; i < now.records.size(); ++i) {
          if (result == 1) {
            EXPECT_TRUE(now.records[i] == after.records[i]) << "record " << i + 1;
          } else {
            EXPECT_EQ(RecordMismatch(original, after, now, i, call.shortWrite && static_cast<int>(i) + 1 == aimedAt), "");
          }
        }
        const std::string kept = testing_support::IndexMismatch(table, index, keyOf);
        if (call.nth == 0) {
          EXPECT_EQ(kept, "") << "the index the write kept";
        } else {
          // A page rewritten in place and cut short is the one thing that
          // leaves a damaged tree: NdxReindex below mends it.
          if (!call.shortWrite) {
            EXPECT_EQ(testing_support::IndexTreeError(index), "");
          }
        }
        EXPECT_EQ(testing_support::RebuiltIndexMismatch(table, index, keyOf), "");
        EXPECT_EQ(testing_support::OpenDescriptorCount(), baselineDescriptors_) << "a descriptor leaked";
      };
      EXPECT_GT(loop.Run(), 10);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
