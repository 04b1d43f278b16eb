// Packing: marked records go for good, kept records and their memo texts
// stay, and a pack that cannot finish (a failing I/O, a lock held elsewhere,
// another open of the table) leaves the table and its memo file byte for
// byte as they were, with no work file left behind.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "maint/pack_journal.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/command.h"
#include "support/dbf_builder.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::ReadFileBytes;
using testing_support::RecordSpec;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

using Bytes = std::vector<unsigned char>;

// The file names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One record as read through the library: deletion mark, NAME, QTY and the
// memo text (for tables with the NOTES field).
struct Row {
  std::string name;
  double qty;
  std::string memo;
  bool operator==(const Row& o) const { return name == o.name && qty == o.qty && memo == o.memo; }
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.name << ", " << r.qty << ", " << r.memo.size() << " memo bytes}";
}

std::vector<Row> ReadRows(const std::string& path, bool deletedToo = true) {
  std::vector<Row> rows;
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_READONLY, nullptr);
  if (t == nullptr) return rows;
  std::vector<char> memo(40000);
  for (int32_t n = 1; n <= DbfReccount(t); ++n) {
    if (DbfGo(t, n) != n) break;
    if (!deletedToo && DbfDeleted(t)) continue;
    char name[9];
    FldCopy(t, 0, name);
    std::string trimmed(name);
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    Row row{trimmed, FldValue(t, 1), ""};
    if (FldCount(t) > 2) {
      const int16_t length = MemoRead(t, 2, n, memo.data(), 32767);
      row.memo = length > 0 ? std::string(memo.data(), static_cast<size_t>(length)) : "";
    }
    rows.push_back(row);
  }
  DbfClose(t);
  return rows;
}

std::string MemoField(const std::string& path, int32_t record) {
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_READONLY, nullptr);
  if (t == nullptr || DbfGo(t, record) != record) return "<no record>";
  std::string field(FldPtr(t, 2), 10);
  DbfClose(t);
  return field;
}

std::string Text(size_t length, char seed) {
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + (seed + i) % 26);
  return s;
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("CUST.DBF");
    memo_ = dir_.File("CUST.DBT");
  }
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  // CUST.DBF (NAME C 8, QTY N 8.2, NOTES M 10) with five records; record 3
  // is marked, record 2 has no memo, record 1's memo was rewritten so that
  // the memo file holds a dead block, record 4's memo spans two blocks.
  void MakeMemoTable() {
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 8}, {"QTY", 'N', 8, 2}, {"NOTES", 'M', 10}});
    DbfTable* t = DbfCreate(table_.c_str(), 3, fields.data(), nullptr);
    ASSERT_NE(t, nullptr);
    const char* names[] = {"ANNA", "BERT", "CARL", "DORA", "EMIL"};
    const std::string memos[] = {"first", "", "third text", Text(700, 3), "fifth"};
    for (int i = 0; i < 5; ++i) {
      const int32_t n = DbfAppend(t);
      ASSERT_EQ(n, i + 1);
      const double qty = (i + 1) * 10;
      ASSERT_EQ(FldReplace(t, 0, names[i]), 0);
      ASSERT_EQ(FldReplace(t, 1, &qty), 0);
      ASSERT_EQ(DbfWriteRec(t, n), 0);
      if (!memos[i].empty()) {
        ASSERT_EQ(MemoWrite(t, 2, n, memos[i].data(), static_cast<int16_t>(memos[i].size())),
                  static_cast<int16_t>(memos[i].size()));
      }
    }
    const std::string moved = Text(600, 1);
    ASSERT_EQ(MemoWrite(t, 2, 1, moved.data(), static_cast<int16_t>(moved.size())), 600);
    ASSERT_EQ(DbfDelete(t, 3), 0);
    ASSERT_EQ(DbfClose(t), 0);
    kept_ = {{"ANNA", 10, moved}, {"BERT", 20, ""}, {"DORA", 40, memos[3]}, {"EMIL", 50, "fifth"}};
  }

  // CUST.DBF without memo fields, from records given byte by byte.
  void MakePlainTable(const std::vector<RecordSpec>& records) {
    testing_support::WriteDbf(table_, {{"NAME", 'C', 8}, {"QTY", 'N', 8, 2}}, records);
  }

  TempDir dir_;
  std::string table_, memo_;
  std::vector<Row> kept_;
};

TEST_F(PackTest, KeepsUnmarkedRecordsInOrder) {
  const struct {
    const char* what;
    std::vector<bool> marked;
  } cases[] = {
      {"no marked records", {false, false, false}},
      {"all marked", {true, true, true}},
      {"some marked", {true, false, true, false}},
      {"no records", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RecordSpec> records;
    std::vector<Row> expected;
    for (size_t i = 0; i < c.marked.size(); ++i) {
      const std::string name = "REC" + std::to_string(i + 1);
      records.push_back({{name, std::to_string(i + 1)}, c.marked[i]});
      if (!c.marked[i]) expected.push_back({name, double(i + 1), ""});
    }
    MakePlainTable(records);
    ASSERT_EQ(DbfPack(table_.c_str(), 0), 0);
    EXPECT_EQ(ReadRows(table_), expected);
    const Bytes b = ReadFileBytes(table_);
    const size_t header = 32 + 2 * 32 + 1;
    ASSERT_EQ(b.size(), header + expected.size() * 17 + 1);
    EXPECT_EQ(b[4], expected.size());
    EXPECT_EQ(b.back(), 0x1A);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(b[header + i * 17], ' ');
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"CUST.DBF"});
  }
}

TEST_F(PackTest, MissingTableReportsTheOpenStatus) {
  EXPECT_EQ(DbfPack(dir_.File("NONE.DBF").c_str(), 0), DBF_ERR_NOT_FOUND);
  WriteFileBytes(table_, Bytes(40, 0x42));
  EXPECT_EQ(DbfPack(table_.c_str(), 0), DBF_ERR_NOT_DBF);
  EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"CUST.DBF"});
}

TEST_F(PackTest, MemoFlagZeroLeavesTheMemoFileUnchanged) {
  MakeMemoTable();
  const Bytes memoBefore = ReadFileBytes(memo_);
  ASSERT_EQ(DbfPack(table_.c_str(), 0), 0);
  EXPECT_EQ(ReadFileBytes(memo_), memoBefore);
  EXPECT_EQ(ReadRows(table_), kept_);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT"}));
}

TEST_F(PackTest, MemoFlagSetWritesACompactMemoFileInRecordOrder) {
  MakeMemoTable();
  const size_t before = ReadFileBytes(memo_).size();
  ASSERT_EQ(DbfPack(table_.c_str(), 1), 0);
  EXPECT_EQ(ReadRows(table_), kept_);
  // 600 bytes take two blocks, the blank memo none, 700 bytes two, 5 one.
  EXPECT_EQ(MemoField(table_, 1), "         1");
  EXPECT_EQ(MemoField(table_, 2), "          ");
  EXPECT_EQ(MemoField(table_, 3), "         3");
  EXPECT_EQ(MemoField(table_, 4), "         5");
  const Bytes memo = ReadFileBytes(memo_);
  EXPECT_EQ(memo[0], 6);  // next free block
  EXPECT_LT(memo.size(), before);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT"}));
}

TEST_F(PackTest, PackedMemoTableReadsBackInAnIndependentReader) {
  if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-dbf is not installed";
  }
  MakeMemoTable();
  ASSERT_EQ(DbfPack(table_.c_str(), 1), 0);
  const std::string script = dir_.File("read.py");
  std::ofstream(script) << "import sys, warnings\nwarnings.simplefilter('ignore')\nimport dbf\n"
                           "t = dbf.Table(sys.argv[1])\nt.open(dbf.READ_ONLY)\n"
                           "for r in t:\n    print(r['name'].rstrip(), float(r['qty']), "
                           "dbf.is_deleted(r), r['notes'])\n"
                           "t.close()\n";
  std::string expected;
  for (const Row& r : kept_) {
    expected += r.name + " " + std::to_string(int(r.qty)) + ".0 False " + r.memo + "\n";
  }
  EXPECT_EQ(testing_support::CommandOutput("/usr/bin/python3 " + script + " " + table_), expected);
}

// The long text would come back cut: the pack refuses instead.
TEST_F(PackTest, MemoTextTooLongToCarryRefusesThePack) {
  MakeMemoTable();
  DbfTable* t = DbfUse(table_.c_str());
  ASSERT_NE(t, nullptr);
  const std::string longest = Text(32767, 0);
  ASSERT_EQ(MemoWrite(t, 2, 5, longest.data(), 32767), 32767);
  ASSERT_EQ(DbfClose(t), 0);
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  EXPECT_EQ(DbfPack(table_.c_str(), 1), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(table_), table);
  EXPECT_EQ(ReadFileBytes(memo_), memo);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT"}));
  // Without copying memo texts the table packs.
  EXPECT_EQ(DbfPack(table_.c_str(), 0), 0);
  EXPECT_EQ(ReadFileBytes(memo_), memo);
}

// Header and descriptor bytes no call sets (a code page, flags, field
// offsets other tools keep) survive the pack, and so does the version byte
// while the records keep their memo file.
TEST_F(PackTest, BytesOtherToolsKeepInTheHeaderSurvive) {
  for (int copyMemos : {0, 1}) {
    SCOPED_TRACE("copy memos " + std::to_string(copyMemos));
    MakeMemoTable();
    Bytes b = ReadFileBytes(table_);
    b[0] = 0x8B;     // still a memo table (0x8B & 0x83)
    b[29] = 0x57;    // a code page
    b[32 + 12] = 1;  // the first field's offset
    b[32 + 31] = 1;  // a flag of the first field
    b[64 + 20] = 0x33;
    WriteFileBytes(table_, b);
    ASSERT_EQ(DbfPack(table_.c_str(), static_cast<int16_t>(copyMemos)), 0);
    const Bytes packed = ReadFileBytes(table_);
    EXPECT_EQ(packed[0], copyMemos ? 0x83 : 0x8B);
    EXPECT_EQ(packed[4], 4);
    EXPECT_EQ(packed[29], 0x57);
    EXPECT_EQ(packed[32 + 12], 1);
    EXPECT_EQ(packed[32 + 31], 1);
    EXPECT_EQ(packed[64 + 20], 0x33);
    EXPECT_EQ(ReadRows(table_), kept_);
  }
}

// The work files take the first free "$$n.DBF" names: the structure table
// the first, the new table (named while the structure table exists) the
// next.  Files of those names that exist are never touched.
TEST_F(PackTest, WorkFilesTakeTheNextFreeNamesAndAreRemoved) {
  MakeMemoTable();
  WriteFileBytes(dir_.File("$$1.DBF"), Bytes{'o', 'n', 'e'});
  WriteFileBytes(dir_.File("$$2.DBF"), Bytes{'t', 'w', 'o'});
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, dir_.path().c_str(), IN_CREATE), 0);
  ASSERT_EQ(DbfPack(table_.c_str(), 0), 0);
  std::vector<std::string> created;
  alignas(inotify_event) char events[16384];
  ssize_t got;
  while ((got = read(fd, events, sizeof events)) > 0) {
    for (char* p = events; p < events + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0) created.push_back(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(fd);
  EXPECT_EQ(created, (std::vector<std::string>{"$$3.DBF", "$$4.DBF", "$$4.DBT"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("$$1.DBF")), (Bytes{'o', 'n', 'e'}));
  EXPECT_EQ(ReadFileBytes(dir_.File("$$2.DBF")), (Bytes{'t', 'w', 'o'}));
  EXPECT_EQ(Listing(dir_.path()),
            (std::vector<std::string>{"$$1.DBF", "$$2.DBF", "CUST.DBF", "CUST.DBT"}));
  EXPECT_EQ(ReadRows(table_), kept_);
}

// The new files take the old ones' permission bits, and a table reached
// through symbolic links is packed where the links point, the links kept.
TEST_F(PackTest, PermissionBitsAndSymbolicLinksAreKept) {
  MakeMemoTable();
  namespace fs = std::filesystem;
  fs::permissions(table_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(memo_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const std::string links = dir_.File("links");
  fs::create_directory(links);
  fs::create_symlink(table_, links + "/LINK.DBF");
  fs::create_symlink(memo_, links + "/LINK.DBT");
  ASSERT_EQ(DbfPack((links + "/LINK.DBF").c_str(), 1), 0);
  EXPECT_TRUE(fs::is_symlink(links + "/LINK.DBF"));
  EXPECT_TRUE(fs::is_symlink(links + "/LINK.DBT"));
  EXPECT_EQ(fs::status(table_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(memo_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(ReadRows(table_), kept_);
  EXPECT_EQ(MemoField(table_, 3), "         3");
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT", "links"}));
  EXPECT_EQ(Listing(links), (std::vector<std::string>{"LINK.DBF", "LINK.DBT"}));
}

// A table in a directory whose name holds ".DBF", reached through links,
// packs with and without memo copying: its work table's memo file lies
// beside it, and a file beside the directory under the name the
// directory's ".DBF" would give stays as it was.
TEST_F(PackTest, TableInADirectoryNamedLikeATableTouchesNoFileBesideIt) {
  namespace fs = std::filesystem;
  MakeMemoTable();
  const std::string tables = dir_.File("old.dbf.d");
  fs::create_directory(tables);
  fs::rename(table_, tables + "/CUST.DBF");
  fs::rename(memo_, tables + "/CUST.DBT");
  const std::string links = dir_.File("links");
  fs::create_directory(links);
  fs::create_symlink(tables + "/CUST.DBF", links + "/LINK.DBF");
  fs::create_symlink(tables + "/CUST.DBT", links + "/LINK.DBT");
  const std::string other = dir_.File("old.dbt");
  WriteFileBytes(other, Bytes{'k', 'e', 'e', 'p'});
  const std::string link = links + "/LINK.DBF";
  ASSERT_EQ(ReadRows(link).size(), 5u);
  for (int16_t copyMemos : {0, 1}) {
    SCOPED_TRACE(copyMemos);
    ASSERT_EQ(DbfPack(link.c_str(), copyMemos), 0);
    EXPECT_EQ(ReadRows(link), kept_);
    EXPECT_EQ(ReadFileBytes(other), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(Listing(tables), (std::vector<std::string>{"CUST.DBF", "CUST.DBT"}));
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"links", "old.dbf.d", "old.dbt"}));
  }
}

// Every I/O of the pack fails in turn: each failure leaves the table and
// its memo file byte for byte as they were and no work file; a failure the
// pack can finish past gives the packed table.
TEST_F(PackTest, EachFailingIoLeavesEverythingAsItWas) {
  MakeMemoTable();
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  const std::vector<std::string> files = Listing(dir_.path());
  using tblkit::FaultOp;
  int failures = 0;
  for (int copyMemos : {0, 1}) {
    for (int op = 0; op < static_cast<int>(FaultOp::kCount); ++op) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE("copy memos " + std::to_string(copyMemos) + ", op " + std::to_string(op) +
                     ", call " + std::to_string(nth));
        // New files each round: a descriptor a refused close left open
        // keeps the old ones.
        std::filesystem::remove(table_);
        std::filesystem::remove(memo_);
        WriteFileBytes(table_, table);
        WriteFileBytes(memo_, memo);
        tblkit::ArmFault(static_cast<FaultOp>(op), nth, tblkit::kOsGeneralFailure);
        const int16_t result = DbfPack(table_.c_str(), static_cast<int16_t>(copyMemos));
        const bool reached = !tblkit::FaultPending();
        tblkit::DisarmFaults();
        ASSERT_EQ(DbfHandle("CUST"), nullptr);  // the pack closed its tables
        if (result != 0) {
          ASSERT_LT(result, 0);
          ASSERT_TRUE(reached);
          ++failures;
          ASSERT_EQ(ReadFileBytes(table_), table);
          ASSERT_EQ(ReadFileBytes(memo_), memo);
          ASSERT_EQ(Listing(dir_.path()), files);
          continue;
        }
        ASSERT_EQ(ReadRows(table_), kept_);
        if (copyMemos == 0) {
          ASSERT_EQ(ReadFileBytes(memo_), memo);
        }
        // Only a failing deletion after the commit may leave a work file,
        // the one it failed to delete.
        std::vector<std::string> left = Listing(dir_.path());
        if (static_cast<FaultOp>(op) == FaultOp::kDelete && left.size() == files.size() + 1) {
          for (const std::string& name : left) {
            if (name.rfind("$$", 0) == 0) std::filesystem::remove(dir_.File(name));
          }
          left = Listing(dir_.path());
        }
        ASSERT_EQ(left, files);
        if (!reached) break;
      }
    }
  }
  EXPECT_GT(failures, 50);
}

// The commit fails, and so does any one call after it (the rename that
// puts the old memo file back, among others): the pack reports the failure,
// and the table reads as before beside its own memo file, at once or, when
// putting it back failed, after the next open settled the journal the pack
// left; no work file remains.
TEST_F(PackTest, FailedCommitAndOneMoreFailureNeverPairTheTableWithTheNewMemoFile) {
  MakeMemoTable();
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  const std::vector<Row> rows = ReadRows(table_);
  const std::vector<std::string> files = Listing(dir_.path());
  // The renames: the journal into place, the memo file aside, the new memo
  // file into place, the new table over the table (the commit).
  constexpr int kCommit = 4;
  tblkit::ArmFault(tblkit::FaultOp::kRename, kCommit, tblkit::kOsGeneralFailure);
  const uint64_t start = tblkit::FaultCallCount();
  ASSERT_EQ(DbfPack(table_.c_str(), 1), DBF_ERR_FAILED);
  const int calls = static_cast<int>(tblkit::FaultCallCount() - start);
  tblkit::DisarmFaults();
  ASSERT_EQ(ReadFileBytes(memo_), memo);
  int journalLeft = 0;
  for (int nth = 1; nth <= calls + 1; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth));
    for (const std::string& name : Listing(dir_.path())) std::filesystem::remove(dir_.File(name));
    WriteFileBytes(table_, table);
    WriteFileBytes(memo_, memo);
    tblkit::ArmFault(tblkit::FaultOp::kRename, kCommit, tblkit::kOsGeneralFailure);
    tblkit::ArmNthCall(nth, tblkit::kOsGeneralFailure);
    const int16_t result = DbfPack(table_.c_str(), 1);
    tblkit::DisarmFaults();
    ASSERT_LT(result, 0);
    ASSERT_EQ(ReadFileBytes(table_), table);
    if (std::filesystem::exists(table_ + "-pack")) ++journalLeft;
    ASSERT_EQ(ReadRows(table_), rows);
    ASSERT_EQ(ReadFileBytes(memo_), memo);
    ASSERT_EQ(Listing(dir_.path()), files);
  }
  EXPECT_GT(journalLeft, 0);  // the failing restore was among them
}

// A file under the journal's name that is no journal of the table (or not
// of a pack this table had) is outside input: the open and the pack refuse
// with DBF_ERR_READ_FAILED (DBF_ERR_ACCESS_DENIED when it cannot be opened)
// and change nothing, a bystander file with a work name included; a
// journal that names none of the files present changes nothing but itself.
TEST_F(PackTest, JournalThatIsNoneIsRefusedAndChangesNothing) {
  MakeMemoTable();
  WriteFileBytes(dir_.File("$$1.DBF"), Bytes{'o', 'n', 'e'});
  WriteFileBytes(dir_.File("$$1.DBT"), Bytes{'t', 'w', 'o'});
  const std::vector<Row> rows = ReadRows(table_);
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  const std::string journalName = tblkit::PackJournalName(table_);
  const auto journalOf = [](const char* memoName) {
    tblkit::PackJournal j;
    j.workNumber = 1;
    j.memoName = memoName;
    return tblkit::EncodePackJournal(j);
  };
  Bytes longer = journalOf("CUST.DBT");
  longer.push_back(0);
  Bytes flipped = journalOf("CUST.DBT");
  flipped[20] ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {{"empty", {}},
                        {"not a journal", Bytes(tblkit::kPackJournalSize, 'x')},
                        {"checksum wrong", flipped},
                        {"one byte too long", longer},
                        {"memo file in another directory", journalOf("../CUST.DBT")},
                        {"another table's memo file", journalOf("OTHER.DBT")}};
  const std::vector<std::string> files = [&] {
    std::vector<std::string> names = Listing(dir_.path());
    names.push_back(std::filesystem::path(journalName).filename());
    std::sort(names.begin(), names.end());
    return names;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(journalName, c.bytes);
    int16_t status = 0;
    EXPECT_EQ(DbfOpen(table_.c_str(), DBF_OPEN_SHARED, &status), nullptr);
    EXPECT_EQ(status, DBF_ERR_READ_FAILED);
    EXPECT_EQ(DbfPack(table_.c_str(), 1), DBF_ERR_READ_FAILED);
    EXPECT_EQ(ReadFileBytes(table_), table);
    EXPECT_EQ(ReadFileBytes(memo_), memo);
    EXPECT_EQ(ReadFileBytes(journalName), c.bytes);
    EXPECT_EQ(Listing(dir_.path()), files);
  }
  std::filesystem::remove(journalName);
  std::filesystem::create_directory(journalName);
  int16_t status = 0;
  EXPECT_EQ(DbfOpen(table_.c_str(), DBF_OPEN_SHARED, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_ACCESS_DENIED);
  std::filesystem::remove(journalName);
  // A journal naming files none of which is here: only it goes.
  WriteFileBytes(journalName, journalOf("CUST.DBT"));
  EXPECT_EQ(ReadRows(table_), rows);
  EXPECT_EQ(ReadFileBytes(table_), table);
  EXPECT_EQ(ReadFileBytes(memo_), memo);
  EXPECT_EQ(ReadFileBytes(dir_.File("$$1.DBF")), (Bytes{'o', 'n', 'e'}));
  EXPECT_EQ(ReadFileBytes(dir_.File("$$1.DBT")), (Bytes{'t', 'w', 'o'}));
  EXPECT_FALSE(std::filesystem::exists(journalName));
}

// The journal's work name, left by a pack killed while it wrote the
// journal, is replaced, never written through: a link there leaves the
// file it names alone.
TEST_F(PackTest, JournalWorkNameLeftBehindIsReplacedNotWrittenThrough) {
  MakeMemoTable();
  const std::string victim = dir_.File("victim");
  WriteFileBytes(victim, Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(victim, tblkit::PackJournalWorkName(table_));
  ASSERT_EQ(DbfPack(table_.c_str(), 1), 0);
  EXPECT_EQ(ReadFileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadRows(table_), kept_);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT", "victim"}));
}

// ---- Other processes --------------------------------------------------------

TEST_F(PackTest, TableLockedElsewhereFailsAfterTheLockWaitAndChangesNothing) {
  MakeMemoTable();
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  ForkedChild child([&](ParentEnd& parent) {
    DbfTable* t = DbfUse(table_.c_str());
    if (t == nullptr || DbfLock(t, 0) != 0) return 1;
    parent.Send('L');
    return testing_support::AwaitParent(parent, 'Q') ? 0 : 2;
  });
  ASSERT_TRUE(child.Expect('L', testing_support::kChildWaitMs));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DbfPack(table_.c_str(), 1), DBF_ERR_FAILED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  child.Send('Q');
  EXPECT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
  EXPECT_EQ(ReadFileBytes(table_), table);
  EXPECT_EQ(ReadFileBytes(memo_), memo);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"CUST.DBF", "CUST.DBT"}));
}

// A rename over a file another open still holds would leave that open
// writing into a file nobody reads again: the pack refuses.
TEST_F(PackTest, OtherOpenOfTheTableRefusesThePack) {
  MakeMemoTable();
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  const std::vector<std::string> files = {"CUST.DBF", "CUST.DBT"};
  {
    ForkedChild child([&](ParentEnd& parent) {
      DbfTable* t = DbfOpen(table_.c_str(), DBF_OPEN_READONLY, nullptr);
      if (t == nullptr) return 1;
      parent.Send('O');
      return testing_support::AwaitParent(parent, 'Q') ? 0 : 2;
    });
    ASSERT_TRUE(child.Expect('O', testing_support::kChildWaitMs));
    for (int copyMemos : {0, 1}) {
      EXPECT_EQ(DbfPack(table_.c_str(), static_cast<int16_t>(copyMemos)), DBF_ERR_ACCESS_DENIED);
      EXPECT_EQ(ReadFileBytes(table_), table);
      EXPECT_EQ(ReadFileBytes(memo_), memo);
      EXPECT_EQ(Listing(dir_.path()), files);
    }
    child.Send('Q');
    EXPECT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
  }
  // An open of the memo file alone counts as well.
  {
    uint32_t handle;
    ASSERT_EQ(
        tblkit::OsOpen(memo_.c_str(), tblkit::kOpenIfExists, tblkit::kModeSharedRead, &handle),
        tblkit::kOsOk);
    EXPECT_EQ(DbfPack(table_.c_str(), 0), DBF_ERR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(table_), table);
    tblkit::OsClose(handle);
  }
  // A table of this process on the same file counts as well, in every
  // mode: an exclusive one, which makes the pack's own open fail, too.
  for (int16_t mode : {DBF_OPEN_READONLY, DBF_OPEN_EXCLUSIVE}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    DbfTable* mine = DbfOpen(table_.c_str(), mode, nullptr);
    ASSERT_NE(mine, nullptr);
    for (int copyMemos : {0, 1}) {
      EXPECT_EQ(DbfPack(table_.c_str(), static_cast<int16_t>(copyMemos)), DBF_ERR_ACCESS_DENIED);
    }
    EXPECT_EQ(ReadFileBytes(table_), table);
    EXPECT_EQ(Listing(dir_.path()), files);
    ASSERT_EQ(DbfClose(mine), 0);
  }
  EXPECT_EQ(DbfPack(table_.c_str(), 1), 0);
  EXPECT_EQ(ReadRows(table_), kept_);
}

// Two processes packing two tables of one directory at the same time claim
// different work-file names: both tables come out whole.
TEST_F(PackTest, PacksOfTwoProcessesInOneDirectoryKeepTheirOwnWorkFiles) {
  MakeMemoTable();
  const std::string other = dir_.File("OTHER.DBF");
  const std::string otherMemo = dir_.File("OTHER.DBT");
  const Bytes table = ReadFileBytes(table_), memo = ReadFileBytes(memo_);
  constexpr int kRounds = 15;
  ForkedChild child([&](ParentEnd& parent) {
    if (!testing_support::AwaitParent(parent, 'G')) return 1;
    for (int i = 0; i < kRounds; ++i) {
      if (DbfPack(other.c_str(), static_cast<int16_t>(i % 2)) != 0) return 2;
    }
    return 0;
  });
  WriteFileBytes(other, table);
  WriteFileBytes(otherMemo, memo);
  child.Send('G');
  for (int i = 0; i < kRounds; ++i)
    ASSERT_EQ(DbfPack(table_.c_str(), static_cast<int16_t>(i % 2)), 0) << i;
  ASSERT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
  EXPECT_EQ(ReadRows(table_), kept_);
  EXPECT_EQ(ReadRows(other), kept_);
  EXPECT_EQ(Listing(dir_.path()),
            (std::vector<std::string>{"CUST.DBF", "CUST.DBT", "OTHER.DBF", "OTHER.DBT"}));
}

// Records a holder of the lock appends while the pack waits for it are
// packed too: the count is taken once the lock is held.
TEST_F(PackTest, RecordsAppendedWhileThePackWaitsForTheLockAreKept) {
  MakePlainTable({{{"ONE", "1"}}, {{"TWO", "2"}, true}});
  ForkedChild child([&](ParentEnd& parent) {
    DbfTable* t = DbfUse(table_.c_str());
    if (t == nullptr || DbfLock(t, 0) != 0) return 1;
    parent.Send('L');
    if (!testing_support::AwaitParent(parent, 'A')) return 2;
    const double three = 3;
    const int32_t n = DbfAppend(t);
    if (n != 3 || FldReplace(t, 0, "THREE") != 0 || FldReplace(t, 1, &three) != 0 ||
        DbfWriteRec(t, n) != 0) {
      return 3;
    }
    return DbfClose(t) == 0 ? 0 : 4;
  });
  ASSERT_TRUE(child.Expect('L', testing_support::kChildWaitMs));
  int16_t result = -100;
  std::thread packer([&] { result = DbfPack(table_.c_str(), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.Send('A');
  EXPECT_EQ(child.Wait(testing_support::kChildWaitMs), 0);
  packer.join();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadRows(table_), (std::vector<Row>{{"ONE", 1, ""}, {"THREE", 3, ""}}));
}

}  // namespace
