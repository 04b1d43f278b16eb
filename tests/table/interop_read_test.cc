// Tables written by other dBASE-format tools read back through the field
// calls exactly as those tools stored them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

// One expected record. Texts carry their padding, since they are compared with the field's full
// width.
struct Row {
  bool deleted;
  std::vector<std::string> values;  // stored text of each field, in field order
};

std::string Interop(const char* name) { return std::string(TBLKIT_INTEROP_DIR) + "/" + name; }

// The extra byte holds the terminator FldCopy adds. The returned pointer leads into the local
// buffer, and the string is built from it before the buffer goes away.
std::string Stored(DbfTable* table, int16_t field) {
  std::vector<char> buffer(static_cast<size_t>(FldWidth(table, field)) + 1);
  return FldCopy(table, field, buffer.data());
}

// Walks the whole table with DbfSkip and compares every field of every row.
void ExpectRows(const char* file, const std::vector<Row>& rows) {
  int16_t status = -1;
  DbfTable* table = DbfOpen(Interop(file).c_str(), DBF_OPEN_READONLY, &status);
  // A failed ASSERT leaves this helper but not the test that called it, so a test with several
  // files goes on to the next one.
  ASSERT_EQ(status, 0) << file;
  ASSERT_EQ(DbfReccount(table), static_cast<int32_t>(rows.size())) << file;
  ASSERT_EQ(DbfTop(table), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(DbfRecno(table), static_cast<int32_t>(r + 1));
    // Records marked deleted are not passed over by DbfSkip, so they take part in the walk and
    // keep their record numbers; the mark is the '*' in byte 0.
    EXPECT_EQ(table->recordBuffer[0] == '*', rows[r].deleted) << file << " record " << r + 1;
    ASSERT_EQ(FldCount(table), static_cast<int16_t>(rows[r].values.size()));
    for (int16_t f = 0; f < FldCount(table); ++f) {
      EXPECT_EQ(Stored(table, f), rows[r].values[static_cast<size_t>(f)]) << file << " record " << r + 1 << " field " << f;
    }
    // The skip from the last record has to report DBF_EOF: with six rows, r = 0 to 4 expect 0 and
    // r = 5 expects the end.
    EXPECT_EQ(DbfSkip(table, 1), r + 1 < rows.size() ? 0 : DBF_EOF);
  }
  DbfClose(table);
}

// Empty values must come back just as stored: BAKER's memo and DAVIS's date as blanks, and DAVIS's
// unset logical as '?'. The lower-case "evans" must not be upper-cased.
TEST(InteropReadTest, PeopleTableFromPythonDbf) {
  ExpectRows("PEOPLE.DBF", {
                               {false, {"ADAMS     ", "19500102", "   1234.50", "T", "         1"}},
                               {false, {"BAKER     ", "20000229", "     -7.25", "F", "          "}},
                               {true, {"CLARK     ", "19991231", "      0.00", "T", "         3"}},
                               {false, {"DAVIS     ", "        ", "  99999.99", "?", "         4"}},
                               {false, {"evans     ", "19000101", "     -0.01", "F", "         5"}},
                               {false, {"FOSTER    ", "20201231", "      5.00", "T", "         6"}},
                           });
}

// These tables have other columns than PEOPLE.DBF: the first has no logical field, the second no
// memo field. In both, one record is marked deleted.
TEST(InteropReadTest, PerlAndShapelibTables) {
  ExpectRows("perl.dbf", {
                             {false, {"ADAMS     ", "19500102", "   1234.50", "         1"}},
                             {false, {"BAKER     ", "20000229", "     -7.25", "          "}},
                             {true, {"CLARK     ", "19991231", "      0.00", "         3"}},
                         });
  ExpectRows("SHAPELIB.dbf", {
                                 {false, {"ADAMS     ", "19500102", "   1234.50", "T"}},
                                 {true, {"BAKER     ", "20000229", "     -7.25", "F"}},
                                 {false, {"CLARK     ", "19991231", "      0.00", "T"}},
                             });
}

TEST(InteropReadTest, ValuesConvertFromStoredText) {
  int16_t status;
  DbfTable* table = DbfOpen(Interop("PEOPLE.DBF").c_str(), DBF_OPEN_READONLY, &status);
  ASSERT_NE(table, nullptr);
  const int16_t amount = FldRef(table, "amount"), active = FldRef(table, "ACTIVE");
  const double amounts[] = {1234.50, -7.25, 0.0, 99999.99, -0.01, 5.0};
  // Record 4 stores '?', which counts as false, the same as 'F'.
  const int16_t truths[] = {1, 0, 1, 0, 0, 1};
  for (int32_t r = 1; r <= 6; ++r) {
    // DbfGo returns the number of the record it reached. Record 3 is marked deleted and can still
    // be read by number.
    ASSERT_EQ(DbfGo(table, r), r);
    EXPECT_DOUBLE_EQ(FldValue(table, amount), amounts[r - 1]) << r;
    EXPECT_EQ(FldTrue(table, active), truths[r - 1]) << r;
  }
  DbfClose(table);
}

TEST(InteropReadTest, XbaseTableOfFourHundredRecords) {
  int16_t status;
  DbfTable* table = DbfOpen(Interop("XB.DBF").c_str(), DBF_OPEN_READONLY, &status);
  ASSERT_NE(table, nullptr);
  const int16_t name = FldRef(table, "NAME"), born = FldRef(table, "BORN"), amount = FldRef(table, "AMOUNT");
  ASSERT_EQ(DbfReccount(table), 400);
  // A nullptr column is not checked for that record, while a string of blanks is an expected
  // value: record 3 must have an empty date.
  struct Spot {
    int32_t record;
    const char* name;
    const char* born;
  } spots[] = {
      {1, "RPSDJIQEML", "19450607"}, {2, "HXUGTEMIAG", nullptr}, {3, "UWLIHJGLYB", "        "},
      {7, "Zebra     ", nullptr},    {8, "apple     ", nullptr}, {9, "ZEBRA     ", nullptr},
      {10, "XIASTRHEGA", nullptr},   {185, "ABBTSTJFWQ", nullptr}, {200, "RPSDJIQEML", nullptr},
      {251, nullptr, "19000131"},    {204, nullptr, "20201207"}, {300, nullptr, "        "},
  };
  for (const auto& s : spots) {
    ASSERT_EQ(DbfGo(table, s.record), s.record);
    if (s.name != nullptr) {
      EXPECT_EQ(Stored(table, name), s.name) << s.record;
    }
    if (s.born != nullptr) {
      EXPECT_EQ(Stored(table, born), s.born) << s.record;
    }
  }
  int32_t deleted = 0;
  for (int32_t i = 1; i <= 400; ++i) {
    ASSERT_EQ(DbfGo(table, i), i);
    // The amount follows from the record number, so every record can be checked without a list.
    // For record 1, 7919 % 20001 - 10000 = -2081, which gives -20.81. The largest product, 400 *
    // 7919 = 3167600, stays well inside int32_t.
    const double expected = static_cast<double>((i * 7919) % 20001 - 10000) / 100;
    char text[16];
    std::snprintf(text, sizeof text, "%10.2f", expected);
    // The text check covers the padding and both decimals; the next one covers the conversion to a
    // number.
    EXPECT_EQ(Stored(table, amount), text) << i;
    EXPECT_DOUBLE_EQ(FldValue(table, amount), expected) << i;
    if (table->recordBuffer[0] == '*') ++deleted;
  }
  // The loop visits all 400 records by number, so deleted ones are included in both the amounts
  // and this count.
  EXPECT_EQ(deleted, 2);
  DbfClose(table);
}

}  // namespace
