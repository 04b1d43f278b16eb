// Attaching and detaching index files: slots, the controlling index, share
// modes, and what NdxOpen refuses to read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "index/ndx_format.h"
#include "index/ndx_interop.h"
#include "index/ndx_page.h"
#include "index/ndx_table.h"
#include "index/ndx_walk.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::TableBytes;
using testing_support::CopyFile;
using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

class NdxAttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TableBytes t({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}});
    for (int i = 1; i <= 40; ++i) t.Add({"NAME" + std::to_string(100 - i), std::to_string(i)});
    t.Write(dir_.File("T.DBF"));
    table_ = OpenTable(DBF_OPEN_SHARED);
    // Three index files, then a table without indexes.
    ASSERT_EQ(0, NdxCreate(table_, Ndx("A").c_str(), "NAME"));
    ASSERT_EQ(1, NdxCreate(table_, Ndx("B").c_str(), "AMOUNT"));
    ASSERT_EQ(2, NdxCreate(table_, Ndx("C").c_str(), "NAME"));
    ASSERT_EQ(0, NdxCloseAll(table_));
  }
  void TearDown() override {
    if (table_ != nullptr) DbfClose(table_);
  }
  DbfTable* OpenTable(int16_t mode) {
    int16_t status = -1;
    DbfTable* t = DbfOpen(dir_.File("T.DBF").c_str(), mode, &status);
    EXPECT_EQ(0, status);
    return t;
  }
  std::string Ndx(const std::string& name) const { return dir_.File(name + ".NDX"); }

  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TEST_F(NdxAttachTest, EachOpenedIndexBecomesControllingAndClosingHandsControlToTheLowestOpenSlot) {
  EXPECT_EQ(-1, table_->indexCount);
  EXPECT_EQ(-1, table_->controllingIndex);
  EXPECT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(1, NdxOpen(table_, Ndx("B").c_str()));
  EXPECT_EQ(1, table_->controllingIndex);
  EXPECT_EQ(0, NdxClose(table_, 1));
  EXPECT_EQ(0, table_->controllingIndex);
  EXPECT_EQ(0, NdxClose(table_, 0));
  EXPECT_EQ(-1, table_->controllingIndex);
  EXPECT_EQ(2, table_->indexCount);
  EXPECT_EQ(0, NdxOpen(table_, Ndx("C").c_str()));  // the lowest free slot again

  // Slots 0 and 2 open, 1 free: closing the controlling slot 0 hands over to 2.
  EXPECT_EQ(1, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(2, NdxOpen(table_, Ndx("B").c_str()));
  EXPECT_EQ(0, NdxClose(table_, 1));
  EXPECT_EQ(0, DbfSetIndex(table_, 0));
  EXPECT_EQ(0, NdxClose(table_, 0));
  EXPECT_EQ(2, table_->controllingIndex);
  EXPECT_EQ(3, table_->indexCount);
}

TEST_F(NdxAttachTest, SlotCallsRefuseSlotsOutOfRangeAndFreeSlots) {
  EXPECT_EQ(DBF_ERR_FAILED, DbfSetIndex(table_, 0));  // no slots at all
  EXPECT_EQ(DBF_ERR_FAILED, NdxClose(table_, 0));
  EXPECT_EQ(DBF_ERR_FAILED, NdxKeyLen(table_, 0));
  ASSERT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  ASSERT_EQ(1, NdxOpen(table_, Ndx("B").c_str()));
  for (int16_t slot : {-1, 2, 100}) {
    EXPECT_EQ(DBF_ERR_FAILED, DbfSetIndex(table_, slot)) << slot;
    EXPECT_EQ(DBF_ERR_FAILED, NdxClose(table_, slot)) << slot;
    EXPECT_EQ(DBF_ERR_FAILED, NdxKeyLen(table_, slot)) << slot;
  }
  EXPECT_EQ(10, NdxKeyLen(table_, 0));
  EXPECT_EQ(8, NdxKeyLen(table_, 1));
  ASSERT_EQ(0, NdxClose(table_, 0));
  EXPECT_EQ(NDX_ERR_NOT_OPEN, DbfSetIndex(table_, 0));
  EXPECT_EQ(NDX_ERR_NOT_OPEN, NdxClose(table_, 0));
  EXPECT_EQ(10, NdxKeyLen(table_, 0));  // a closed slot keeps its last key length
  EXPECT_EQ(1, table_->controllingIndex);
}

TEST_F(NdxAttachTest, CloseAllReleasesEverySlotAndTheNextOpenStartsAtSlotZero) {
  const size_t before = OpenDescriptors();
  for (const char* n : {"A", "B", "C"}) ASSERT_GE(NdxOpen(table_, Ndx(n).c_str()), 0);
  EXPECT_EQ(before + 3, OpenDescriptors());
  EXPECT_EQ(0, NdxCloseAll(table_));
  EXPECT_EQ(-1, table_->indexCount);
  EXPECT_EQ(-1, table_->controllingIndex);
  EXPECT_EQ(nullptr, table_->indexes);
  EXPECT_EQ(before, OpenDescriptors());  // the three files are closed
  EXPECT_EQ(0, NdxOpen(table_, Ndx("C").c_str()));
}

TEST_F(NdxAttachTest, CreateNeverReplacesTheFileOfAnOpenTable) {
  // Read-only opens hold no write access: a new index must still not replace
  // the table's own file, under any name, nor the table and memo files of
  // another table opened read-only, here or in another process.
  DbfClose(table_);
  table_ = OpenTable(DBF_OPEN_READONLY);
  ASSERT_NE(nullptr, table_);
  ASSERT_EQ(0, ::link(dir_.File("T.DBF").c_str(), dir_.File("LINKED.NDX").c_str()));
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBF", dir_.File("PEOPLE.DBF"));
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBT", dir_.File("PEOPLE.DBT"));
  DbfTable* people = DbfOpen(dir_.File("PEOPLE.DBF").c_str(), DBF_OPEN_READONLY, nullptr);
  ASSERT_NE(nullptr, people);
  const auto table = ReadFileBytes(dir_.File("T.DBF"));
  const auto peopleTable = ReadFileBytes(dir_.File("PEOPLE.DBF"));
  const auto peopleMemo = ReadFileBytes(dir_.File("PEOPLE.DBT"));
  for (const char* name : {"T.DBF", "LINKED.NDX", "PEOPLE.DBF", "PEOPLE.DBT"}) {
    EXPECT_EQ(NDX_ERR_CREATE, NdxCreate(table_, dir_.File(name).c_str(), "NAME")) << name;
  }
  EXPECT_EQ(-1, table_->indexCount);
  EXPECT_TRUE(table == ReadFileBytes(dir_.File("T.DBF")));
  EXPECT_TRUE(peopleTable == ReadFileBytes(dir_.File("PEOPLE.DBF")));
  EXPECT_TRUE(peopleMemo == ReadFileBytes(dir_.File("PEOPLE.DBT")));
  DbfClose(people);

  const std::string other = dir_.File("PEOPLE.DBF");
  ForkedChild child([&](ParentEnd& link) {
    DbfTable* t = DbfOpen(other.c_str(), DBF_OPEN_READONLY, nullptr);
    if (t == nullptr) return 2;
    link.Send('O');
    char c;
    link.Receive(&c, 10000);
    return DbfClose(t) == 0 ? 0 : 3;
  });
  ASSERT_TRUE(child.Expect('O', 10000));
  EXPECT_EQ(NDX_ERR_CREATE, NdxCreate(table_, other.c_str(), "NAME"));
  EXPECT_TRUE(peopleTable == ReadFileBytes(other));
  child.Send('X');
  EXPECT_EQ(0, child.Wait(10000));
  // Once no table holds it, the file is just a file to replace.
  EXPECT_EQ(0, NdxCreate(table_, dir_.File("PEOPLE.DBT").c_str(), "NAME"));
}

TEST_F(NdxAttachTest, ShareModeOfIndexFilesFollowsTheTable) {
  // Shared: the same file twice gives two slots.
  EXPECT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(1, NdxOpen(table_, Ndx("A").c_str()));
  // An attached file is not replaced by a new build: creating denies others
  // writing, which the open slots have.
  const auto before = ReadFileBytes(Ndx("A"));
  EXPECT_EQ(NDX_ERR_CREATE, NdxCreate(table_, Ndx("A").c_str(), "AMOUNT"));
  EXPECT_TRUE(before == ReadFileBytes(Ndx("A")));
  DbfClose(table_);
  // Exclusive: the second open of the same file fails and changes nothing.
  table_ = OpenTable(DBF_OPEN_EXCLUSIVE);
  ASSERT_NE(nullptr, table_);
  EXPECT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(NDX_ERR_OPEN, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(0, table_->controllingIndex);
  EXPECT_EQ(2, table_->indexCount);  // the slot added for the failed open stays, free
  EXPECT_EQ(-1, table_->indexes[1].indexFile);
  DbfClose(table_);
  // Read-only: the index is read-only too, and a rebuild cannot write it.
  table_ = OpenTable(DBF_OPEN_READONLY);
  ASSERT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(1, NdxOpen(table_, Ndx("A").c_str()));
  EXPECT_EQ(NDX_ERR_WRITE, NdxReindex(table_, 0));
}

TEST_F(NdxAttachTest, OpenRefusesFilesItCannotReadSafely) {
  const std::vector<unsigned char> good = ReadFileBytes(Ndx("A"));
  auto with = [&](uint32_t offset, std::vector<unsigned char> bytes) {
    std::vector<unsigned char> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + offset);
    return f;
  };
  struct Case { const char* what; std::vector<unsigned char> file; int16_t status; };
  std::vector<unsigned char> noField = with(24, {'N', 'O', 'S', 'U', 'C', 'H', 0});
  const Case cases[] = {
      {"empty file", {}, NDX_ERR_READ},
      {"short header", std::vector<unsigned char>(good.begin(), good.begin() + 511), NDX_ERR_READ},
      {"key longer than a page", with(12, {0xF1, 0x01}), NDX_ERR_READ},
      {"keys per page overrun the page", with(14, {29, 0}), NDX_ERR_READ},
      {"no keys per page", with(14, {0, 0}), NDX_ERR_READ},
      {"entry size overruns the page", with(18, {40, 0, 0, 0}), NDX_ERR_READ},
      {"numeric keys of 10 bytes", with(16, {1, 0}), NDX_ERR_READ},
      {"expression naming no field", noField, NDX_ERR_READ},
  };
  ASSERT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  for (const Case& c : cases) {
    WriteFileBytes(Ndx("BAD"), c.file);
    EXPECT_EQ(c.status, NdxOpen(table_, Ndx("BAD").c_str())) << c.what;
    EXPECT_EQ(0, table_->controllingIndex) << c.what;
    EXPECT_EQ(-1, table_->indexes[1].indexFile) << c.what;
  }
  EXPECT_EQ(NDX_ERR_OPEN, NdxOpen(table_, Ndx("MISSING").c_str()));
  EXPECT_EQ(2, table_->indexCount);
  EXPECT_EQ(1, NdxOpen(table_, Ndx("B").c_str()));  // the free slot is reused
}

TEST_F(NdxAttachTest, TableCloseDetachesItsIndexes) {
  ASSERT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));
  ASSERT_EQ(1, NdxOpen(table_, Ndx("B").c_str()));
  EXPECT_EQ(0, DbfClose(table_));
  table_ = OpenTable(DBF_OPEN_EXCLUSIVE);
  ASSERT_NE(nullptr, table_);
  EXPECT_EQ(0, NdxOpen(table_, Ndx("A").c_str()));  // no handle of the old table holds it
}

// Index files other dBASE tools wrote: they open, and rebuilding them gives
// this library's layout over the same records.
class NdxInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int16_t status = -1;
    table_ = ndx_test::OpenInteropCopy(dir_, DBF_OPEN_SHARED, &status);
    ASSERT_EQ(0, status);
  }
  void TearDown() override {
    if (table_ != nullptr) DbfClose(table_);
  }
  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TEST_F(NdxInteropTest, ForeignIndexesOpenWithTheirHeadersAsWritten) {
  struct Case { const char* file; int32_t root, pages; uint16_t keyLength, keysPerPage, keyType; uint32_t entrySize; };
  const Case cases[] = {{"XBNAME.NDX", 28, 29, 10, 24, 0, 20},
                        {"XBAMT.NDX", 3, 18, 8, 31, 1, 16},
                        {"XBBORN.NDX", 3, 19, 8, 31, 0, 16}};
  for (const Case& c : cases) {
    const int16_t slot = NdxOpen(table_, dir_.File(c.file).c_str());
    ASSERT_GE(slot, 0) << c.file;
    const NdxHeader& h = table_->indexes[slot].header;
    EXPECT_EQ(c.root, h.rootPage) << c.file;
    EXPECT_EQ(c.pages, h.pageCount) << c.file;
    EXPECT_EQ(c.keyLength, h.keyLength) << c.file;
    EXPECT_EQ(c.keysPerPage, h.keysPerPage) << c.file;
    EXPECT_EQ(c.keyType, h.keyType) << c.file;
    EXPECT_EQ(c.entrySize, h.entrySize) << c.file;
    EXPECT_EQ(slot, table_->controllingIndex);
    // The root page reads as a page of this index, its children inside the file.
    unsigned char page[512];
    ASSERT_TRUE(NdxReadPage(table_->indexes[slot].indexFile, h.rootPage, page));
    NdxPageView root(page, h.keyLength);
    ASSERT_TRUE(root.Valid()) << c.file;
    EXPECT_LE(root.Count(), h.keysPerPage) << c.file;
    for (uint32_t i = 0; i < root.Count(); ++i) {
      EXPECT_TRUE(root.IsInteriorEntry(i));
      EXPECT_GT(root.Child(i), 0);
      EXPECT_LT(root.Child(i), h.pageCount);
    }
    // Read with the stride keyLength + 8, every record is there once, in order.
    auto w = ndx_test::WalkNdx(ReadFileBytes(dir_.File(c.file)), false);
    EXPECT_EQ("", w.error) << c.file;
    EXPECT_EQ(400u, w.leaves.size()) << c.file;
  }
}

TEST_F(NdxInteropTest, RebuildingForeignIndexesGivesThisLibrarysLayout) {
  const int16_t name = NdxOpen(table_, dir_.File("XBNAME.NDX").c_str());
  const int16_t born = NdxOpen(table_, dir_.File("XBBORN.NDX").c_str());
  ASSERT_EQ(0, NdxReindex(table_, name));
  ASSERT_EQ(0, NdxReindex(table_, born));
  auto w = ndx_test::WalkNdx(ReadFileBytes(dir_.File("XBNAME.NDX")));
  ASSERT_EQ("", w.error);
  EXPECT_EQ(28, w.keysPerPage);
  EXPECT_EQ(18u, table_->indexes[name].header.entrySize);
  ASSERT_EQ(400u, w.leaves.size());
  EXPECT_EQ("ABBTSTJFWQ", w.leaves[0].key);
  EXPECT_EQ(185, w.leaves[0].record);
  // The nine equal names in the order of their stored record-number bytes.
  std::vector<int32_t> same;
  for (const auto& e : w.leaves) {
    if (e.key == "RPSDJIQEML") same.push_back(e.record);
  }
  EXPECT_EQ((std::vector<int32_t>{1, 300, 50, 350, 100, 400, 150, 200, 250}), same);
  // A date expression makes a numeric index: day numbers, blank dates last.
  auto b = ndx_test::WalkNdx(ReadFileBytes(dir_.File("XBBORN.NDX")));
  ASSERT_EQ("", b.error);
  EXPECT_EQ(1, b.keyType);
  EXPECT_EQ(251, b.leaves.front().record);
  EXPECT_EQ(3, b.leaves[398].record);
  EXPECT_EQ(300, b.leaves[399].record);
}

}  // namespace
}  // namespace tblkit
