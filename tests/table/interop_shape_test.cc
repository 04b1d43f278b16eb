// Tables written by other dBASE-format tools open with the shape their
// headers give, in every mode, and closing them changes no byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "table/open_test_util.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// The expected description of one field, compared with the matching entry of the open table.
struct Field {
  const char* name;
  char type;
  int16_t width, decimals;
};

// Expected header values as the table structure holds them; the date bytes are compared raw, with
// no century worked in.
struct Shape {
  const char* file;
  const char* memo;  // nullptr: no memo file
  int16_t version;
  uint8_t year, month, day;
  int32_t records;
  int16_t headerLength, recordLength;
  std::vector<Field> fields;
  const char* record1;
};

const Field kName{"NAME", 'C', 10, 0}, kBorn{"BORN", 'D', 8, 0}, kAmount{"AMOUNT", 'N', 10, 2},
    kActive{"ACTIVE", 'L', 1, 0}, kNotes{"NOTES", 'M', 10, 0};

// The lengths can be checked by hand. PEOPLE.DBF has five fields: 32 + 5 * 32 + 1 = 193 header
// bytes, and 1 + 10 + 8 + 10 + 1 + 10 = 40 bytes per record, the first being the deletion flag.
const Shape kShapes[] = {
    {"PEOPLE.DBF", "PEOPLE.DBT", 0x83, 0x7E, 0x0C, 0x15, 6, 193, 40, {kName, kBorn, kAmount, kActive, kNotes},
     " ADAMS     19500102   1234.50T         1"},
    {"XB.DBF", nullptr, 0x03, 0x1A, 0x0C, 0x15, 400, 129, 29, {kName, kBorn, kAmount},
     " RPSDJIQEML19450607    -20.81"},
    {"perl.dbf", "perl.dbt", 0x83, 0x1A, 0x0C, 0x15, 3, 161, 39, {kName, kBorn, kAmount, kNotes},
     " ADAMS     19500102   1234.50         1"},
    {"SHAPELIB.dbf", nullptr, 0x03, 0x5F, 0x07, 0x1A, 3, 161, 30, {kName, kBorn, kAmount, kActive},
     " ADAMS     19500102   1234.50T"},
};

std::string Interop(const std::string& name) { return std::string(TBLKIT_INTEROP_DIR) + "/" + name; }

void ExpectShape(const Shape& s, DbfTable* t) {
  EXPECT_EQ(t->version, s.version);
  EXPECT_EQ(t->updateYear, s.year);
  EXPECT_EQ(t->updateMonth, s.month);
  EXPECT_EQ(t->updateDay, s.day);
  EXPECT_EQ(t->recordCount, s.records);
  EXPECT_EQ(t->headerLength, s.headerLength);
  EXPECT_EQ(t->recordLength, s.recordLength);
  // This has to be an ASSERT: the loop below indexes the table's fields by the expected count.
  ASSERT_EQ(t->fieldCount, static_cast<int16_t>(s.fields.size()));
  for (size_t i = 0; i < s.fields.size(); ++i) {
    EXPECT_STREQ(t->fields[i].name, s.fields[i].name) << i;
    EXPECT_EQ(t->fields[i].type, s.fields[i].type) << i;
    EXPECT_EQ(static_cast<int>(t->fields[i].width), s.fields[i].width) << i;
    EXPECT_EQ(static_cast<int>(t->fields[i].decimals), s.fields[i].decimals) << i;
  }
  // No record has been asked for yet, so this also checks that opening a table leaves record 1 in
  // the buffer.
  EXPECT_EQ(std::string(t->recordBuffer, static_cast<size_t>(t->recordLength)), s.record1);
}

TEST(InteropShapeTest, ForeignTablesOpenReadOnlyWithTheirShape) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.file);
    int16_t status = 99;
    DbfTable* t = DbfOpen(Interop(s.file).c_str(), DBF_OPEN_READONLY, &status);
    ASSERT_NE(t, nullptr) << status;
    ExpectShape(s, t);
    if (s.memo != nullptr) {
      // memoFile is used as a file descriptor. Equal inode numbers show that the open found the
      // memo file belonging to this table, whether its extension is .DBT or .dbt.
      struct stat held, wanted;
      ASSERT_EQ(fstat(static_cast<int>(t->memoFile), &held), 0);
      ASSERT_EQ(stat(Interop(s.memo).c_str(), &wanted), 0);
      EXPECT_EQ(held.st_ino, wanted.st_ino);
    }
    EXPECT_EQ(DbfClose(t), 0);
  }
}

TEST(InteropShapeTest, CopiesOpenInEveryModeAndCloseUnchanged) {
  testing_support::TempDir dir;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.file);
    // The copies keep the exact names, upper or lower case, so the memo file is looked up as it is
    // for the originals.
    testing_support::CopyFile(Interop(s.file), dir.File(s.file));
    if (s.memo != nullptr) testing_support::CopyFile(Interop(s.memo), dir.File(s.memo));
    // Taken once, before the first open, so a byte changed in one mode would also fail the modes
    // after it.
    const std::vector<unsigned char> before = testing_support::ReadFileBytes(dir.File(s.file));
    // The modes use the same copy in turn, and the table is closed before the bytes are compared,
    // so anything written by the close is seen as well.
    for (int16_t mode : {DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE, DBF_OPEN_READONLY}) {
      DbfTable* t = DbfOpen(dir.File(s.file).c_str(), mode, nullptr);
      ASSERT_NE(t, nullptr) << mode;
      ExpectShape(s, t);
      EXPECT_EQ(DbfClose(t), 0);
      EXPECT_EQ(testing_support::ReadFileBytes(dir.File(s.file)), before) << mode;
    }
  }
}

}  // namespace
}  // namespace tblkit
