// Creating tables: the bytes of the new files, the refused field lists, and
// the statuses of failed creations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/fault.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Builds a descriptor without checking it, so tests can also pass widths and types that DbfCreate
// must judge.
DbfFieldDesc Field(const char* name, char type, int16_t width, int16_t decimals = 0) {
  DbfFieldDesc f;
  std::memset(&f, 0, sizeof f);
  // The copy stops one byte short of the array, and the memset above supplies the closing NUL.
  std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name - 1));
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

// Reads two bytes, low byte first: 0x81 followed by 0x00 gives 129.
int GetU16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

class CreateTest : public ::testing::Test {
 protected:
  // Faults are disarmed first so that the closes cannot meet one. The tables are closed here,
  // before the destruction of dir_ removes their files.
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }
  TempDir dir_;
};

TEST_F(CreateTest, ThreeFieldTableIsTheDocumentedHundredThirtyBytes) {
  const DbfFieldDesc fields[] = {Field("NAME", 'C', 10), Field("BORN", 'D', 8),
                                 Field("OK", 'L', 1)};
  const std::string path = dir_.File("PEOPLE.DBF");
  const tblkit::OsDateTime before = tblkit::OsNow();
  int16_t status = 99;
  DbfTable* table = DbfCreate(path.c_str(), 3, fields, &status);
  const tblkit::OsDateTime after = tblkit::OsNow();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table->fieldCount, 3);
  EXPECT_EQ(table->recordCount, 0);
  EXPECT_EQ(table->headerLength, 129);
  EXPECT_EQ(table->recordLength, 20);
  EXPECT_EQ(table->version, 0x03);
  EXPECT_STREQ(table->fields[1].name, "BORN");
  EXPECT_EQ(table->fields[1].type, 'D');
  EXPECT_EQ(table->fields[1].width, 8);
  ASSERT_EQ(DbfClose(table), 0);

  const std::vector<unsigned char> b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 130u);
  EXPECT_EQ(b[0], 0x03);
  // The creation date, the year as years since 1900 (the clock may pass
  // midnight).
  const bool onBefore = b[1] == before.year - 1900 && b[2] == before.month && b[3] == before.day;
  const bool onAfter = b[1] == after.year - 1900 && b[2] == after.month && b[3] == after.day;
  EXPECT_TRUE(onBefore || onAfter) << int(b[1]) << "-" << int(b[2]) << "-" << int(b[3]);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 4, b.begin() + 8),
            std::vector<unsigned char>(4, 0));
  EXPECT_EQ(GetU16(b, 8), 129);
  EXPECT_EQ(GetU16(b, 10), 20);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 12, b.begin() + 32),
            std::vector<unsigned char>(20, 0));
  // Descriptor 1 (BORN): name NUL-padded, type, zero offset bytes, width, decimals, zeros.
  const unsigned char born[32] = {'B', 'O', 'R', 'N', 0, 0, 0, 0, 0, 0, 0, 'D', 0, 0, 0, 0, 8, 0};
  EXPECT_EQ(0, std::memcmp(b.data() + 64, born, 32));
  EXPECT_EQ(b[96 + 11], 'L');
  EXPECT_EQ(b[96 + 16], 1);
  EXPECT_EQ(b[128], 0x0D);
  EXPECT_EQ(b[129], 0x1A);
}

// One memo field is enough to change the version byte, both in memory and in the file, and to
// create a second file beside the table.
TEST_F(CreateTest, MemoFieldGivesVersion83AndA513ByteMemoFile) {
  const DbfFieldDesc fields[] = {Field("NAME", 'C', 10), Field("NOTES", 'M', 10)};
  const std::string path = dir_.File("CUSTOMER.DBF");
  int16_t status = 99;
  DbfTable* table = DbfCreate(path.c_str(), 2, fields, &status);
  ASSERT_NE(table, nullptr) << status;
  EXPECT_EQ(table->version, 0x83);
  ASSERT_EQ(DbfClose(table), 0);
  EXPECT_EQ(ReadFileBytes(path)[0], 0x83);

  const std::vector<unsigned char> m = ReadFileBytes(dir_.File("CUSTOMER.DBT"));
  // One block of 512 bytes and the 0x1A end mark.
  ASSERT_EQ(m.size(), 513u);
  std::vector<unsigned char> expected(513, 0);
  expected[0] = 1;
  const char banner[] = "Morvex Programming Library";
  std::memcpy(expected.data() + 5, banner, sizeof banner);  // with its NUL, bytes 5-31
  expected[512] = 0x1A;
  EXPECT_EQ(m, expected);
}

// A lower-case table extension must give a lower-case memo extension. ReadFileBytes throws when no
// file has exactly that name, where file names are case-sensitive. The null status pointer also
// shows that the caller may leave the status out.
TEST_F(CreateTest, MemoFileKeepsTheCaseOfTheTableName) {
  const DbfFieldDesc fields[] = {Field("NOTES", 'M', 10)};
  DbfTable* table = DbfCreate(dir_.File("data.dbf").c_str(), 1, fields, nullptr);
  ASSERT_NE(table, nullptr);
  DbfClose(table);
  EXPECT_EQ(ReadFileBytes(dir_.File("data.dbt")).size(), 513u);
}

TEST_F(CreateTest, CreatingOverAnExistingTableReplacesItAndItsMemoFile) {
  const std::string path = dir_.File("T.DBF");
  // Both old files are longer than the new ones, so any part not truncated would show in the sizes
  // below.
  WriteFileBytes(path, std::vector<unsigned char>(5000, 'x'));
  WriteFileBytes(dir_.File("T.DBT"), std::vector<unsigned char>(5000, 'y'));
  const DbfFieldDesc fields[] = {Field("A", 'C', 4), Field("B", 'M', 10)};
  DbfTable* table = DbfCreate(path.c_str(), 2, fields, nullptr);
  ASSERT_NE(table, nullptr);
  DbfClose(table);
  // Header, two descriptors, terminator and end mark: 98 bytes.
  EXPECT_EQ(ReadFileBytes(path).size(), 32u + 2 * 32 + 2);
  EXPECT_EQ(ReadFileBytes(dir_.File("T.DBT")).size(), 513u);
}

// With no fields the header is 32 + 1 = 33 bytes and a record is its deletion byte alone. A null
// field list is accepted here because the count is 0.
TEST_F(CreateTest, TableWithoutFieldsIsThirtyFourBytesAndOpens) {
  const std::string path = dir_.File("EMPTY.DBF");
  int16_t status = 99;
  DbfTable* table = DbfCreate(path.c_str(), 0, nullptr, &status);
  ASSERT_NE(table, nullptr) << status;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table->fieldCount, 0);
  EXPECT_EQ(table->headerLength, 33);
  EXPECT_EQ(table->recordLength, 1);
  EXPECT_EQ(DbfAllocRec(table), 1);
  DbfClose(table);
  const std::vector<unsigned char> b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 35u);  // 34 bytes and the one-byte record
  EXPECT_EQ(b[32], 0x0D);
  // The new record starts where the end mark stood, and the mark moves one byte on.
  EXPECT_EQ(b[33], ' ');
  EXPECT_EQ(b[34], 0x1A);
}

TEST_F(CreateTest, NamesAndTypeLettersAreWrittenUnchanged) {
  const DbfFieldDesc fields[] = {Field("lower", 'C', 3), Field("ELEVENCHARS", 'X', 2, 1)};
  const std::string path = dir_.File("RAW.DBF");
  DbfTable* table = DbfCreate(path.c_str(), 2, fields, nullptr);
  ASSERT_NE(table, nullptr);
  // A name is found without regard to case, and kept as written.
  EXPECT_EQ(FldRef(table, "lower"), 0);
  EXPECT_EQ(FldRef(table, "LOWER"), 0);
  DbfClose(table);
  const std::vector<unsigned char> b = ReadFileBytes(path);
  EXPECT_EQ(0, std::memcmp(b.data() + 32, "lower\0\0\0\0\0\0C", 12));
  EXPECT_EQ(0, std::memcmp(b.data() + 64, "ELEVENCHARSX", 12));
  EXPECT_EQ(b[64 + 17], 1);
}

// Lists the file format cannot hold are refused before anything is created
// or replaced.
TEST_F(CreateTest, UnstorableFieldListsAreRefusedAndTouchNothing) {
  // count is kept apart from the vector so that a case can pass a count its list does not have,
  // such as -1.
  struct Case {
    const char* what;
    std::vector<DbfFieldDesc> fields;
    int16_t count;
  };
  // 130 * 255 + 1 = 33,151, while each single width is still allowed.
  std::vector<DbfFieldDesc> wide(130, Field("F", 'C', 255));  // record length 33,151
  // 32 + 1024 * 32 + 1 = 32,801, although the record would be just 1,025 bytes long.
  std::vector<DbfFieldDesc> many(1024, Field("F", 'C', 1));   // header length 32,801
  const std::vector<Case> cases = {
      {"width 256", {Field("A", 'C', 256)}, 1},
      {"negative width", {Field("A", 'C', 10), Field("B", 'C', -1)}, 2},
      {"negative count", {Field("A", 'C', 10)}, -1},
      {"record longer than 32767", wide, 130},
      {"header longer than 32767", many, 1024},
  };
  const std::string path = dir_.File("KEEP.DBF");
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    // Written anew for each case, so damage done by one case cannot be blamed on the next.
    WriteFileBytes(path, old);
    int16_t status = 0;
    EXPECT_EQ(DbfCreate(path.c_str(), c.count, c.fields.data(), &status), nullptr) << c.what;
    EXPECT_EQ(status, DBF_ERR_BAD_FIELD) << c.what;
    EXPECT_EQ(ReadFileBytes(path), old) << c.what;
  }
  int16_t status = 0;
  // A null list is refused as soon as the count is not 0.
  EXPECT_EQ(DbfCreate(path.c_str(), 2, nullptr, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_BAD_FIELD);

  // The largest widths that fit are accepted.
  std::vector<DbfFieldDesc> widest(128, Field("F", 'C', 255));  // record length 32,641
  // 128 * 255 + 1 = 32,641 fits; one more field of this width would give 32,896. The same path is
  // used, so the old file is now replaced.
  DbfTable* table = DbfCreate(path.c_str(), 128, widest.data(), &status);
  ASSERT_NE(table, nullptr) << status;
  EXPECT_EQ(table->recordLength, 32641);
  DbfClose(table);
}

// The first creation fails for real, in a directory that does not exist; the others fail through
// an injected error at the first open.
TEST_F(CreateTest, FailedCreationOfTheFileReportsTheMappedStatus) {
  const DbfFieldDesc fields[] = {Field("A", 'C', 4)};
  int16_t status = 0;
  EXPECT_EQ(DbfCreate(dir_.File("missing/T.DBF").c_str(), 1, fields, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_NOT_FOUND);

  struct Case {
    uint32_t os;
    int16_t status;
  };
  // Several system errors share one status, and one without a status of its own, here the sharing
  // violation, comes back as DBF_ERR_OS.
  const Case cases[] = {{tblkit::kOsAccessDenied, DBF_ERR_ACCESS_DENIED},
                        {tblkit::kOsInvalidAccess, DBF_ERR_ACCESS_DENIED},
                        {tblkit::kOsPathNotFound, DBF_ERR_NOT_FOUND},
                        {tblkit::kOsTooManyOpenFiles, DBF_ERR_TOO_MANY_FILES},
                        {tblkit::kOsSharingViolation, DBF_ERR_OS}};
  for (const Case& c : cases) {
    tblkit::ArmFault(tblkit::FaultOp::kOpen, 1, c.os);
    // Reset so that a status left by the previous case cannot satisfy the check.
    status = 0;
    EXPECT_EQ(DbfCreate(dir_.File("T.DBF").c_str(), 1, fields, &status), nullptr) << c.os;
    EXPECT_EQ(status, c.status) << c.os;
  }
}

TEST_F(CreateTest, FailedWriteOfTheTableReportsTheMappedStatus) {
  const DbfFieldDesc fields[] = {Field("A", 'C', 4)};
  struct Case {
    uint32_t os;
    int16_t status;
  };
  // The mapping depends on the call that failed: kOsInvalidAccess is DBF_ERR_ACCESS_DENIED for an
  // open but DBF_ERR_OS for a write.
  const Case cases[] = {{tblkit::kOsInvalidHandle, DBF_ERR_INVALID_HANDLE},
                        {tblkit::kOsAccessDenied, DBF_ERR_ACCESS_DENIED},
                        {tblkit::kOsWriteFault, DBF_ERR_WRITE_FAULT},
                        {tblkit::kOsInvalidAccess, DBF_ERR_OS},
                        {tblkit::kOsDiskFull, DBF_ERR_OS}};
  for (const Case& c : cases) {
    tblkit::ArmFault(tblkit::FaultOp::kWrite, 1, c.os);
    int16_t status = 0;
    EXPECT_EQ(DbfCreate(dir_.File("T.DBF").c_str(), 1, fields, &status), nullptr) << c.os;
    EXPECT_EQ(status, c.status) << c.os;
  }
}

TEST_F(CreateTest, FailedWriteOfTheMemoFileFailsTheCreation) {
  const DbfFieldDesc fields[] = {Field("NOTES", 'M', 10)};
  // Relies on the table taking the first write and the memo file the second. A change in the
  // number or order of writes during creation would move the fault to another place.
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 2, tblkit::kOsWriteFault);
  int16_t status = 0;
  EXPECT_EQ(DbfCreate(dir_.File("T.DBF").c_str(), 1, fields, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_WRITE_FAULT);
}

// The same fault is armed twice, first with no memo file in the directory and then with one. Just
// the second creation returns a table, and it uses the old memo file as it stands.
TEST_F(CreateTest, MemoFileThatCannotBeCreatedFailsTheOpenUnlessAnOldOneExists) {
  const DbfFieldDesc fields[] = {Field("NOTES", 'M', 10)};
  const std::string path = dir_.File("T.DBF");
  // The second open is the memo file's creation.
  tblkit::ArmFault(tblkit::FaultOp::kOpen, 2, tblkit::kOsAccessDenied);
  int16_t status = 0;
  EXPECT_EQ(DbfCreate(path.c_str(), 1, fields, &status), nullptr);
  EXPECT_EQ(status, DBF_ERR_NO_MEMO_FILE);

  // At 1024 bytes with a first byte of 2, the old file cannot be mistaken for a newly created one
  // of 513 bytes.
  std::vector<unsigned char> oldMemo(1024, 0);
  oldMemo[0] = 2;
  WriteFileBytes(dir_.File("T.DBT"), oldMemo);
  tblkit::ArmFault(tblkit::FaultOp::kOpen, 2, tblkit::kOsAccessDenied);
  DbfTable* table = DbfCreate(path.c_str(), 1, fields, &status);
  ASSERT_NE(table, nullptr) << status;
  DbfClose(table);
  // The refused creation must not have truncated or rewritten the old memo file.
  EXPECT_EQ(ReadFileBytes(dir_.File("T.DBT")), oldMemo);
}

// A table open exclusively elsewhere cannot be replaced, and is not damaged
// by the attempt.
TEST_F(CreateTest, CreatingOverAnExclusivelyOpenTableFailsAndKeepsIt) {
  const DbfFieldDesc fields[] = {Field("A", 'C', 4)};
  const std::string path = dir_.File("T.DBF");
  DbfTable* first = DbfCreate(path.c_str(), 1, fields, nullptr);
  ASSERT_NE(first, nullptr);
  // The record makes the file differ from a newly created table, so a silent replacement would
  // show in the final comparison.
  ASSERT_EQ(DbfAllocRec(first), 1);
  DbfClose(first);
  const std::vector<unsigned char> before = ReadFileBytes(path);
  int16_t status = 0;
  DbfTable* held = DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, &status);
  ASSERT_NE(held, nullptr) << status;
  EXPECT_EQ(DbfCreate(path.c_str(), 1, fields, &status), nullptr);
  // The same status that a sharing violation gives when an open fails.
  EXPECT_EQ(status, DBF_ERR_OS);
  DbfClose(held);
  // Compared after the holder has closed, so anything its close wrote would show as well.
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
