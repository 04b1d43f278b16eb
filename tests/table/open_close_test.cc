// Opening tables: the shape read from the header, the open modes, the
// status of every way an open fails, and what a failed open leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/forked_child.h"
#include "table/open_test_util.h"
#include "table/raw_dbf.h"
#include "table/registry.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using testing_support::PeopleTable;
using testing_support::RawDbf;

// Writes table files from a RawDbf, whose header values can be set to contradict its records, then
// opens them and checks the struct, the status and what stays behind. The table file is opened
// before its memo file and the header is read before the descriptors, which lets the fault tests
// fail one chosen step by its count. Status variables mostly start at 99 so that a status nobody
// wrote is noticed. After a refused open, the registry count and NobodyHasOpen show that neither
// an entry nor a file handle was left.
class OpenTest : public TableFilesTest {};

TEST_F(OpenTest, EveryModeOpensWithTheHeadersShapeAndRecordOne) {
  const std::string path = Write("people.dbf", PeopleTable());
  // The plain numbers 0, 4 and -1 open as well and are kept unchanged in openMode.
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY, 0, 4, -1}) {
    int16_t status = 99;
    DbfTable* t = DbfOpen(path.c_str(), mode, &status);
    ASSERT_NE(t, nullptr) << mode;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t->openMode, mode);
    EXPECT_EQ(t->version, 0x03);
    EXPECT_EQ(t->updateYear, 26);
    EXPECT_EQ(t->updateMonth, 12);
    EXPECT_EQ(t->updateDay, 21);
    EXPECT_EQ(t->recordCount, 3);
    // 32 bytes of header, 3 descriptors of 32 bytes and the terminator: 32 + 96 + 1 = 129.
    EXPECT_EQ(t->headerLength, 129);
    // The deletion flag and the field widths 10, 8 and 10 add up to 29.
    EXPECT_EQ(t->recordLength, 29);
    EXPECT_EQ(t->fieldCount, 3);
    EXPECT_EQ(t->headerDirty, 0);
    EXPECT_EQ(t->currentRecord, 1);
    EXPECT_EQ(t->lockState, -1);
    EXPECT_EQ(t->indexCount, -1);
    EXPECT_EQ(t->controllingIndex, -1);
    EXPECT_STREQ(t->fields[2].name, "AMOUNT");
    EXPECT_EQ(t->fields[2].type, 'N');
    EXPECT_EQ(static_cast<int>(t->fields[2].width), 10);
    EXPECT_EQ(static_cast<int>(t->fields[2].decimals), 2);
    EXPECT_EQ(std::string(t->recordBuffer, 29), " ADAMS     19500102   1234.50");
    // Field pointers point into the record buffer itself: the first follows the flag byte, and
    // each next one adds the width before it, giving 1, 11 and 19.
    EXPECT_EQ(t->fieldPointers[0], t->recordBuffer + 1);
    EXPECT_EQ(t->fieldPointers[1], t->recordBuffer + 11);
    EXPECT_EQ(t->fieldPointers[2], t->recordBuffer + 19);
    // Position 0 on every pass also shows that the close at the end of the pass before removed its
    // entry.
    EXPECT_EQ(DbfRegistryPos(t), 0);
    // The share mode and access follow the mode.
    uint32_t other;
    const bool exclusive = mode == DBF_OPEN_EXCLUSIVE;
    // A second open must fail only while the table is held exclusively. In that case no handle was
    // returned, so there is none to close.
    EXPECT_EQ(OsOpen(path.c_str(), kOpenIfExists, kModeSharedRead, &other) == kOsOk, !exclusive) << mode;
    if (!exclusive) OsClose(other);
    uint32_t count = 0;
    // Offset 200 falls in record 3, which spans 129 + 2 * 29 = 187 to 215. The header and record 1
    // stay as the next pass expects them.
    const bool canWrite = OsWrite(t->tableFile, "", 0, &count) == kOsOk &&
                          OsSeek(t->tableFile, 200) == kOsOk &&
                          OsWrite(t->tableFile, "x", 1, &count) == kOsOk;
    EXPECT_EQ(canWrite, mode != DBF_OPEN_READONLY) << mode;
    EXPECT_EQ(DbfClose(t), 0);
  }
}

TEST_F(OpenTest, UseOpensSharedAndDropsTheStatus) {
  const std::string path = Write("people.dbf", PeopleTable());
  DbfTable* t = DbfUse(path.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->openMode, DBF_OPEN_SHARED);
  DbfTable* second = DbfUse(path.c_str());  // shared opens coexist
  ASSERT_NE(second, nullptr);
  // Without a status the null pointer is the only sign of failure, and the failed open adds
  // nothing to the registry count below.
  EXPECT_EQ(DbfUse(dir_.File("missing.dbf").c_str()), nullptr);
  EXPECT_EQ(DbfRegistryCount(), 2);
}

TEST_F(OpenTest, EmptyTableHasAZeroRecordBuffer) {
  RawDbf raw = PeopleTable();
  raw.records.clear();
  DbfTable* t = DbfOpen(Write("empty.dbf", raw).c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recordCount, 0);
  // The current record is 1 even though no record exists, so the count must be checked before the
  // buffer is used as a record.
  EXPECT_EQ(t->currentRecord, 1);
  EXPECT_EQ(std::vector<char>(t->recordBuffer, t->recordBuffer + 29), std::vector<char>(29, 0));
}

TEST_F(OpenTest, VersionByteIsMaskedWith0x83) {
  // Only 0x03 and 0x83 pass after masking: 0x8B & 0x83 = 0x83 is accepted, 0xF5 & 0x83 = 0x81 is
  // not. No memo file is written here, yet 0x83 opens; the tests that need one add an 'M' field
  // too.
  const std::pair<uint8_t, int16_t> cases[] = {
      {0x03, 0x03}, {0x83, 0x83}, {0x8B, 0x83}, {0x07, 0x03}, {0xF3, 0x83}, {0x7F, 0x03},
      {0x00, DBF_ERR_NOT_DBF}, {0x02, DBF_ERR_NOT_DBF}, {0x30, DBF_ERR_NOT_DBF},
      {0x80, DBF_ERR_NOT_DBF}, {0xF5, DBF_ERR_NOT_DBF}, {0x43, 0x03},
  };
  for (const auto& [byte, expected] : cases) {
    RawDbf raw = PeopleTable();
    raw.version = byte;
    const std::string path = Write("v.dbf", raw);
    int16_t status = 99;
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    // The second column serves for both outcomes: error codes are negative, while masked versions
    // are positive in 16 bits, 0x83 being 131.
    if (expected < 0) {
      EXPECT_EQ(t, nullptr) << int{byte};
      EXPECT_EQ(status, expected) << int{byte};
      EXPECT_TRUE(NobodyHasOpen(path));
    } else {
      ASSERT_NE(t, nullptr) << int{byte};
      EXPECT_EQ(status, 0);
      EXPECT_EQ(t->version, expected) << int{byte};
      DbfClose(t);
    }
  }
  EXPECT_EQ(DbfRegistryCount(), 0);
}

// Headers whose lengths cannot describe a table, or that cannot be read in
// full: refused with -56, and nothing stays open or registered.
TEST_F(OpenTest, UnusableOrShortHeadersAreRefused) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  const std::vector<unsigned char> good = PeopleTable().Bytes();
  // The header takes 32 bytes, so 31 is the longest file that still cuts it short.
  for (size_t size : {0, 1, 12, 31}) {
    cases.push_back({"file shorter than the header", std::vector<unsigned char>(good.begin(), good.begin() + size)});
  }
  // 32 + 64 + 5 = 101 bytes hold the header, two whole descriptors and the start of the third.
  cases.push_back({"descriptors cut short", std::vector<unsigned char>(good.begin(), good.begin() + 32 + 32 * 2 + 5)});
  // Each case starts from a fresh valid table and changes one aspect, so the refusal can be put
  // down to that change.
  auto with = [](auto change) {
    RawDbf raw = PeopleTable();
    change(raw);
    return raw.Bytes();
  };
  // 33 is the least length, a header with no descriptors plus the terminator. The two large values
  // are negative as signed 16-bit numbers, -32768 and -1, and so fall below it as well.
  for (uint16_t length : {0, 1, 32, 0x8000, 0xFFFF}) {
    cases.push_back({"header length below 33", with([&](RawDbf& r) { r.headerLength = length; })});
  }
  for (uint16_t length : {0, 0x8001, 0xFFFF}) {
    cases.push_back({"record length below 1", with([&](RawDbf& r) { r.recordLength = length; })});
  }
  // The fields need 1 + 10 + 8 + 10 = 29 bytes, one more than the record has.
  cases.push_back({"fields past the record", with([](RawDbf& r) { r.recordLength = 28; })});
  cases.push_back({"one wide field past the record", with([](RawDbf& r) {
                     // The width must count as unsigned: 1 + 255 = 256 exceeds 20, whereas a
                     // signed byte would give -1 and let the field through.
                     r.fields = {{"WIDE", 'C', 255}};
                     r.recordLength = 20;
                     r.records.clear();
                   })});
  cases.push_back({"header length naming more descriptors than the file holds",
                   with([](RawDbf& r) { r.headerLength = 32767; })});
  for (const Case& c : cases) {
    const std::string path = WriteBytes("bad.dbf", c.bytes);
    int16_t status = 99;
    EXPECT_EQ(DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status), nullptr) << c.what;
    EXPECT_EQ(status, DBF_ERR_READ_FAILED) << c.what;
    EXPECT_EQ(DbfRegistryCount(), 0) << c.what;
    EXPECT_TRUE(NobodyHasOpen(path)) << c.what;
    // A refused open must not have altered the file.
    EXPECT_EQ(testing_support::ReadFileBytes(path), c.bytes) << c.what;
  }
}

TEST_F(OpenTest, OddButSafeHeadersOpenByTheStoredLengths) {
  {  // A header length that is not 32n + 33: the field count truncates and
     // record 1 starts at the stored length.
    for (int extra = 1; extra < 32; extra += 10) {
      RawDbf raw = PeopleTable();
      raw.reservedAfterTerminator = extra;
      DbfTable* t = DbfOpen(Write("odd.dbf", raw).c_str(), DBF_OPEN_READONLY, nullptr);
      ASSERT_NE(t, nullptr) << extra;
      EXPECT_EQ(t->headerLength, 129 + extra);
      EXPECT_EQ(t->fieldCount, 3);
      EXPECT_EQ(std::string(t->recordBuffer, 29), " ADAMS     19500102   1234.50");
      DbfClose(t);
    }
  }
  {  // Reserved bytes after the terminator count as descriptors, 32 a piece.
    RawDbf raw = PeopleTable();
    // The header grows to 193 bytes, and (193 - 33) / 32 = 5 fields.
    raw.reservedAfterTerminator = 64;
    DbfTable* t = DbfOpen(Write("reserved.dbf", raw).c_str(), DBF_OPEN_READONLY, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fieldCount, 5);
    EXPECT_EQ(static_cast<int>(t->fields[3].width), 0);
    EXPECT_EQ(static_cast<int>(t->fields[4].width), 0);
    EXPECT_EQ(t->fields[3].name[0], '\r');  // the terminator begins the first of them
    // Fields of width 0 take no room, so the last pointer stays at 1 + 10 + 8 + 10 = 29, the end
    // of the record.
    EXPECT_EQ(t->fieldPointers[4], t->recordBuffer + 29);
    EXPECT_EQ(std::string(t->recordBuffer, 29), " ADAMS     19500102   1234.50");
    DbfClose(t);
  }
  {  // A record longer than its fields, and a header of no fields at all.
    RawDbf raw = PeopleTable();
    raw.recordLength = 40;
    // The first byte is neither a blank nor '*', so this also shows that opening accepts any flag
    // byte.
    raw.records = {std::string(40, 'r')};
    DbfTable* t = DbfOpen(Write("long.dbf", raw).c_str(), DBF_OPEN_READONLY, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->recordLength, 40);
    EXPECT_EQ(std::string(t->recordBuffer, 40), std::string(40, 'r'));
    DbfClose(t);
    RawDbf none;
    // With no fields a record is just its flag byte, hence the record length of 1 below.
    none.records = {" ", "*"};
    t = DbfOpen(Write("none.dbf", none).c_str(), DBF_OPEN_READONLY, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fieldCount, 0);
    EXPECT_EQ(t->recordLength, 1);
    EXPECT_EQ(t->recordBuffer[0], ' ');
    DbfClose(t);
  }
  {  // A header that claims more records than the file holds opens; record 1
     // is read as far as it goes.
    RawDbf raw = PeopleTable();
    // The count is taken from the header as it stands and is not reduced to the three records
    // present.
    raw.recordCount = 1000;
    DbfTable* t = DbfOpen(Write("claims.dbf", raw).c_str(), DBF_OPEN_READONLY, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->recordCount, 1000);
    DbfClose(t);
  }
}

TEST_F(OpenTest, MissingPathsAndNonFilesReportTheirStatus) {
  // A regular file that one case below uses as if it were a directory; that path reports not
  // found, like a missing directory.
  Write("file", PeopleTable());
  ASSERT_EQ(mkdir(dir_.File("sub.dbf").c_str(), 0755), 0);
  const std::pair<std::string, int16_t> cases[] = {
      {dir_.File("missing.dbf"), DBF_ERR_NOT_FOUND},
      {dir_.File("nodir/t.dbf"), DBF_ERR_NOT_FOUND},
      {dir_.File("file/t.dbf"), DBF_ERR_NOT_FOUND},
      {"", DBF_ERR_NOT_FOUND},
      {dir_.File("sub.dbf"), DBF_ERR_ACCESS_DENIED},
  };
  for (const auto& [path, expected] : cases) {
    for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY}) {
      int16_t status = 99;
      EXPECT_EQ(DbfOpen(path.c_str(), mode, &status), nullptr);
      EXPECT_EQ(status, expected) << path << " mode " << mode;
    }
  }
  EXPECT_EQ(DbfRegistryCount(), 0);
}

// Every operating-system result of the table's and of the memo file's open
// gives its status; the memo failure closes the table file again.
TEST_F(OpenTest, OsResultsOfTheOpensMapToStatusCodes) {
  RawDbf memo = PeopleTable();
  memo.version = 0x83;
  memo.fields.push_back({"NOTES", 'M', 10});
  for (std::string& r : memo.records) r += "          ";
  const std::string path = Write("memo.dbf", memo);
  testing_support::WriteFileBytes(dir_.File("memo.dbt"), std::vector<unsigned char>(512, 0));
  struct Case {
    uint32_t result;
    int16_t table, memo;
  };
  const Case cases[] = {
      {kOsAccessDenied, DBF_ERR_ACCESS_DENIED, DBF_ERR_ACCESS_DENIED},
      {kOsInvalidAccess, DBF_ERR_ACCESS_DENIED, DBF_ERR_ACCESS_DENIED},
      {kOsFileNotFound, DBF_ERR_NOT_FOUND, DBF_ERR_NO_MEMO_FILE},
      {kOsPathNotFound, DBF_ERR_NOT_FOUND, DBF_ERR_NO_MEMO_FILE},
      {kOsTooManyOpenFiles, DBF_ERR_TOO_MANY_FILES, DBF_ERR_TOO_MANY_FILES},
      {kOsInvalidHandle, DBF_ERR_OS, DBF_ERR_OS},
      {kOsWriteFault, DBF_ERR_OS, DBF_ERR_OS},
      {kOsSharingViolation, DBF_ERR_OS, DBF_ERR_OS},
      {kOsNotEnoughMemory, DBF_ERR_OS, DBF_ERR_OS},
      {kOsGeneralFailure, DBF_ERR_OS, DBF_ERR_OS},
  };
  // The table's open is the first, the memo file's the third: the second
  // looks for a pack's journal beside the table.
  for (const Case& c : cases) {
    for (int nth : {1, 3}) {
      ArmFault(FaultOp::kOpen, nth, c.result);
      int16_t status = 99;
      EXPECT_EQ(DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status), nullptr);
      EXPECT_EQ(status, nth == 1 ? c.table : c.memo) << "result " << c.result << " open " << nth;
      EXPECT_TRUE(NobodyHasOpen(path));
      EXPECT_EQ(DbfRegistryCount(), 0);
      DisarmFaults();
    }
  }
  // Reads of the header and of the descriptors.
  for (int nth : {1, 2}) {
    ArmFault(FaultOp::kRead, nth, kOsReadFault);
    int16_t status = 99;
    EXPECT_EQ(DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status), nullptr);
    EXPECT_EQ(status, DBF_ERR_READ_FAILED) << nth;
    EXPECT_TRUE(NobodyHasOpen(path));
    DisarmFaults();
  }
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DbfClose(t), 0);
}

TEST_F(OpenTest, MissingMemoFileFailsAndClosesTheTableFile) {
  RawDbf memo = PeopleTable();
  memo.version = 0x83;
  memo.fields.push_back({"NOTES", 'M', 10});
  for (std::string& r : memo.records) r += "         1";
  const std::string path = Write("memo.dbf", memo);
  for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY}) {
    int16_t status = 99;
    EXPECT_EQ(DbfOpen(path.c_str(), mode, &status), nullptr);
    EXPECT_EQ(status, DBF_ERR_NO_MEMO_FILE);
    EXPECT_TRUE(NobodyHasOpen(path));
    EXPECT_EQ(DbfRegistryCount(), 0);
  }
  // With the memo file present, it is opened in the table's share mode.
  const std::string dbt = dir_.File("memo.dbt");
  testing_support::WriteFileBytes(dbt, std::vector<unsigned char>(512, 0));
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(NobodyHasOpen(dbt));
  uint32_t other;
  // The memo file takes over the exclusive mode, so even a shared read is turned away until
  // DbfClose releases it.
  EXPECT_EQ(OsOpen(dbt.c_str(), kOpenIfExists, kModeSharedRead, &other), kOsSharingViolation);
  EXPECT_EQ(DbfClose(t), 0);
  EXPECT_TRUE(NobodyHasOpen(dbt));
  // A directory in the memo file's place is refused as access denied.
  RawDbf dirMemo = memo;
  const std::string path2 = Write("dm.dbf", dirMemo);
  ASSERT_EQ(mkdir(dir_.File("dm.dbt").c_str(), 0755), 0);
  int16_t status = 99;
  EXPECT_EQ(DbfOpen(path2.c_str(), DBF_OPEN_SHARED, &status), nullptr);
  // The name exists but is not a file, so the status differs from the one for a missing memo file.
  EXPECT_EQ(status, DBF_ERR_ACCESS_DENIED);
  EXPECT_TRUE(NobodyHasOpen(path2));
}

// Out of file handles for real: the process limit is lowered in a child.
TEST_F(OpenTest, NoMoreFileHandlesIsReportedAsSuch) {
  const std::string path = Write("people.dbf", PeopleTable());
  // The lowered limit and the handles used up stay in the child, so later tests keep theirs. The
  // table is written before the fork, while handles are still free.
  testing_support::ForkedChild child([&](testing_support::ParentEnd&) {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // Lowering the soft limit to 64 keeps the loop that uses up the handles short.
    limit.rlim_cur = 64;
    // 10 tells a failed setup apart from 1, a wrong result of DbfOpen.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    // The handles are kept open on purpose; the loop ends when no more can be had.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    int16_t status = 99;
    DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    return t == nullptr && status == DBF_ERR_TOO_MANY_FILES ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

}  // namespace
}  // namespace tblkit
