// Random appends, record writes, memo writes, marks, moves and reopens, a
// third of them with a failing operating-system call, checked after every
// step against a model of what the table holds: a call that succeeds stores
// what it was given, a call that fails leaves its record as it was or as
// the call meant it, and no other record or memo ever changes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::TempDir;

constexpr int16_t kName = 0;
constexpr int16_t kNotes = 1;
constexpr size_t kNameWidth = 8;

struct ModelRecord {
  std::string name = std::string(kNameWidth, ' ');
  char mark = ' ';
  std::string memo;
};

std::string Padded(std::string s) {
  s.resize(kNameWidth, ' ');
  return s;
}

class RandomOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', kNameWidth}, {"NOTES", 'M', 10}});
    path_ = dir_.File("RANDOM.DBF");
    table_ = DbfCreate(path_.c_str(), 2, fields.data(), nullptr);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  // What the table holds for record n (memo as read back, or a status).
  ModelRecord Stored(int32_t n) {
    ModelRecord r;
    if (DbfGo(table_, n) != n) return {"<no go>", '?', ""};
    r.name.assign(table_->fieldPointers[kName], kNameWidth);
    r.mark = table_->recordBuffer[0];
    std::vector<char> buffer(32767);
    const int16_t length = MemoRead(table_, kNotes, n, buffer.data(), 32767);
    r.memo =
        length < 0 ? "<status " + std::to_string(length) + ">" : std::string(buffer.data(), length);
    return r;
  }

  TempDir dir_;
  std::string path_;
  DbfTable* table_ = nullptr;
};

TEST_F(RandomOpsTest, FailingOsCallsNeverChangeAnotherRecordOrMemo) {
  const unsigned seed = 20261222;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const tblkit::FaultOp kinds[] = {tblkit::FaultOp::kRead, tblkit::FaultOp::kWrite,
                                   tblkit::FaultOp::kSeek, tblkit::FaultOp::kLock};
  std::vector<ModelRecord> model;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t count = static_cast<int32_t>(model.size());
    const int op = count == 0 ? 0 : static_cast<int>(rng() % 7);
    const int32_t n =
        count == 0 ? 0 : 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(count));
    if (rng() % 3 == 0)
      tblkit::ArmFault(kinds[rng() % 4], 1 + static_cast<int>(rng() % 5), tblkit::kOsWriteFault);
    ModelRecord wanted = n > 0 ? model[n - 1] : ModelRecord{};
    bool ok = true;
    switch (op) {
      case 0:    // append a blank record
      case 1: {  // append a written record
        wanted = ModelRecord{};
        if (op == 1) {
          std::memset(table_->recordBuffer, ' ', static_cast<size_t>(table_->recordLength));
          wanted.name = Padded("W" + std::to_string(rng() % 100000));
          FldReplace(table_, kName, wanted.name.c_str());
        }
        ok = op == 0 ? DbfAppend(table_) == count + 1 : DbfWriteRec(table_, 0) == 0;
        tblkit::DisarmFaults();
        // A failed append may still leave a blank record that the table
        // counts; it belongs to the table from then on.
        if (ok || DbfReccount(table_) > count) model.push_back(ok ? wanted : ModelRecord{});
        break;
      }
      case 2: {  // rewrite a record's name
        tblkit::DisarmFaults();
        ASSERT_EQ(DbfGo(table_, n), n);
        wanted.name = Padded("N" + std::to_string(rng() % 100000));
        FldReplace(table_, kName, wanted.name.c_str());
        if (rng() % 3 == 0)
          tblkit::ArmFault(kinds[rng() % 4], 1 + static_cast<int>(rng() % 3),
                           tblkit::kOsWriteFault);
        ok = DbfWriteRec(table_, n) == 0;
        break;
      }
      case 3: {  // write a memo, sometimes after running past the end
        if (rng() % 3 == 0) DbfSkip(table_, 1000000);
        wanted.memo.assign(rng() % 5 == 0 ? rng() % 2000 : rng() % 600, ' ');
        for (char& c : wanted.memo) c = static_cast<char>('a' + rng() % 26);
        const int16_t length = static_cast<int16_t>(wanted.memo.size());
        ok = MemoWrite(table_, kNotes, n, wanted.memo.data(), length) == length;
        break;
      }
      case 4: {  // mark or recall
        const bool del = rng() % 2 == 0;
        wanted.mark = del ? '*' : ' ';
        ok = (del ? DbfDelete(table_, n) : DbfRecall(table_, n)) == 0;
        tblkit::DisarmFaults();
        if (!ok) DbfUnlock(table_, n);
        break;
      }
      case 5:
        DbfSkip(table_, static_cast<int32_t>(rng() % 7) - 3);
        break;
      default:
        if (rng() % 4 == 0) {
          tblkit::DisarmFaults();
          ASSERT_EQ(DbfClose(table_), 0);
          table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
          ASSERT_NE(table_, nullptr);
        }
        break;
    }
    tblkit::DisarmFaults();
    if (op >= 2 && op <= 4 && ok) model[n - 1] = wanted;
    if (op >= 2 && op <= 4 && !ok) {
      // The target holds its old state or the intended one.
      const ModelRecord got = Stored(n);
      ModelRecord& m = model[n - 1];
      if (op == 2 && got.name == wanted.name) m.name = wanted.name;
      if (op == 3 && got.memo == wanted.memo) m.memo = wanted.memo;
      if (op == 4 && got.mark == wanted.mark) m.mark = wanted.mark;
    }
    ASSERT_EQ(DbfReccount(table_), static_cast<int32_t>(model.size()));
    for (int32_t m = 1; m <= static_cast<int32_t>(model.size()); ++m) {
      const ModelRecord got = Stored(m);
      ASSERT_EQ(got.name, model[m - 1].name) << "record " << m << " after op " << op << " on " << n;
      ASSERT_EQ(got.mark, model[m - 1].mark) << "record " << m << " after op " << op << " on " << n;
      ASSERT_EQ(got.memo, model[m - 1].memo) << "record " << m << " after op " << op << " on " << n;
    }
  }
}

}  // namespace
