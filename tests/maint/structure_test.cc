// Structure-extended tables: the four-field table that describes another
// table's fields, and tables created from its rows (rows other dBASE tools
// could not read give no table at all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::RecordSpec;
using testing_support::TempDir;

// Writes small structure tables to disk, opens them and passes them to DbfCreateFromExtended, then
// checks the fields of the new table or that null came back. Rows lays out text values as
// kStructure says, so widths and decimals reach the code as characters, the way a file holds them.
// One test starts from DbfCreateExtended instead, and two write sources with a different layout to
// see how missing or wider columns are handled.
const std::vector<FieldSpec> kStructure = {
    {"FIELD_NAME", 'C', 10}, {"FIELD_TYPE", 'C', 1}, {"FIELD_LEN", 'N', 3}, {"FIELD_DEC", 'N', 3}};

class StructureTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so tables still open, even after a failed ASSERT has ended the
  // test early, are closed first.
  void TearDown() override { DbfCloseAll(); }

  // A structure table written byte by byte with these rows, opened.
  DbfTable* Rows(const std::vector<RecordSpec>& rows) {
    // Each call writes the same STRU.DBF, so a test that calls this repeatedly closes the earlier
    // table before the next call.
    const std::string path = testing_support::WriteDbf(dir_.File("STRU.DBF"), kStructure, rows);
    return DbfUse(path.c_str());
  }

  TempDir dir_;
};

TEST_F(StructureTest, NewStructureTableHasTheFourFieldsAndNoRecords) {
  DbfTable* t = DbfCreateExtended(dir_.File("EXT.DBF").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DbfReccount(t), 0);
  // One byte for the deletion mark plus the widths 10 + 1 + 3 + 3.
  EXPECT_EQ(t->recordLength, 18);
  // A 32-byte header, four descriptors of 32 bytes and one terminator byte: 32 + 4 * 32 + 1 = 161.
  EXPECT_EQ(t->headerLength, 161);
  EXPECT_EQ(t->version, 0x03);
  const char* names[] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
  const char types[] = {'C', 'C', 'N', 'N'};
  const int16_t widths[] = {10, 1, 3, 3};
  for (int16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FldRef(t, names[i]), i);
    EXPECT_EQ(FldType(t, i), types[i]);
    EXPECT_EQ(FldWidth(t, i), widths[i]);
    EXPECT_EQ(FldDecimals(t, i), 0);
  }
  // A path in a directory that does not exist gives null.
  EXPECT_EQ(DbfCreateExtended(dir_.File("no/such/dir/EXT.DBF").c_str()), nullptr);
}

TEST_F(StructureTest, RowsBecomeFieldsInOrderMarkedRowsIncluded) {
  // Number columns are parsed from text: "5.9" gives 5, and the all-blank decimals of OK give 0.
  DbfTable* source = Rows({
      {{"AMOUNT", "N", " 10", "  2"}},
      {{"AB CD", "C", "5.9", "0"}},            // cut at the blank; width truncated
      {{"BORN", "DATE", "  8", "  0"}, true},  // marked rows count; first letter of the type
      {{"NOTES", "M", " 10", "  0"}},
      {{"OK", "L", "  1", "   "}},
  });
  ASSERT_NE(source, nullptr);
  DbfTable* t = DbfCreateFromExtended(dir_.File("NEW.DBF").c_str(), source);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(FldCount(t), 5);
  struct Expected {
    const char* name;
    char type;
    int16_t width, decimals;
  };
  const Expected expected[] = {{"AMOUNT", 'N', 10, 2},
                               {"AB", 'C', 5, 0},
                               {"BORN", 'D', 8, 0},
                               {"NOTES", 'M', 10, 0},
                               {"OK", 'L', 1, 0}};
  for (int16_t i = 0; i < 5; ++i) {
    char name[11];
    ASSERT_EQ(FldName(t, i, name), 0);
    EXPECT_STREQ(name, expected[i].name) << i;
    EXPECT_EQ(FldType(t, i), expected[i].type) << i;
    EXPECT_EQ(FldWidth(t, i), expected[i].width) << i;
    EXPECT_EQ(FldDecimals(t, i), expected[i].decimals) << i;
  }
  // The deletion mark comes first, then the five widths, 35 bytes in all.
  EXPECT_EQ(t->recordLength, 1 + 10 + 5 + 8 + 10 + 1);
  EXPECT_EQ(t->version, 0x83);     // the memo field made a memo file
  EXPECT_EQ(DbfRecno(source), 5);  // the source is left past its last row
  // Past the last row the buffer holds a blank record: the mark reads as unset and FIELD_NAME
  // starts with a blank, not with the O of OK.
  EXPECT_EQ(DbfDeleted(source), 0);
  EXPECT_EQ(FldPtr(source, 0)[0], ' ');
}

TEST_F(StructureTest, TableFromNoRowsHasNoFieldsAndOpens) {
  DbfTable* source = Rows({});
  ASSERT_NE(source, nullptr);
  DbfTable* t = DbfCreateFromExtended(dir_.File("NONE.DBF").c_str(), source);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FldCount(t), 0);
  // With no fields a record is just its deletion mark.
  EXPECT_EQ(t->recordLength, 1);
}

// Rows whose table other dBASE tools could not read give null and create
// nothing.
TEST_F(StructureTest, RowsOtherToolsCouldNotReadGiveNoTable) {
  // Each row breaks one rule and is otherwise acceptable, so a null result points to that rule.
  // Width 300 fits the three-character column but not the single byte a descriptor has for a
  // width.
  const struct {
    const char* what;
    RecordSpec row;
  } cases[] = {
      {"width 0", {{"A", "C", "  0", "  0"}}},
      {"width 300", {{"A", "C", "300", "  0"}}},
      {"negative width", {{"A", "N", " -5", "  0"}}},
      {"unknown type", {{"A", "X", "  3", "  0"}}},
      {"blank type", {{"A", " ", "  3", "  0"}}},
      {"date not 8 wide", {{"A", "D", "  5", "  0"}}},
      {"logical not 1 wide", {{"A", "L", "  3", "  0"}}},
      {"memo not 10 wide", {{"A", "M", "  4", "  0"}}},
      {"negative decimals", {{"A", "N", "  5", " -1"}}},
      {"blank name", {{"", "C", "  3", "  0"}}},
      {"name starting with a blank", {{" A", "C", "  3", "  0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The valid row comes first, so a bad row further down must still stop the whole table, not
    // just drop its own field.
    DbfTable* source = Rows({{{"OK", "C", "  2", "  0"}}, c.row});
    ASSERT_NE(source, nullptr);
    const std::string path = dir_.File("BAD.DBF");
    EXPECT_EQ(DbfCreateFromExtended(path.c_str(), source), nullptr);
    EXPECT_EQ(DbfUse(path.c_str()), nullptr);  // nothing was created
    // Closed here because the next pass writes STRU.DBF again.
    DbfClose(source);
  }
  // The names differ only in case and the types differ too, yet they count as the same field name.
  DbfTable* source = Rows({{{"A", "C", "  2", "  0"}}, {{"a", "N", "  2", "  0"}}});
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(DbfCreateFromExtended(dir_.File("DUP.DBF").c_str(), source), nullptr)
      << "duplicate names";
}

// FIELD_NAME alone is not enough: the row holds a usable name, but the type, length and decimals
// columns are absent.
TEST_F(StructureTest, SourceWithoutTheFourFieldsGivesNoTable) {
  const std::string path =
      testing_support::WriteDbf(dir_.File("PLAIN.DBF"), {{"FIELD_NAME", 'C', 10}}, {{{"A"}}});
  DbfTable* source = DbfUse(path.c_str());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(DbfCreateFromExtended(dir_.File("NEW.DBF").c_str(), source), nullptr);
}

// A structure table another tool wrote with lower-case column names is
// read like ours, names in any case become fields as written, and an F row
// a floating number field.
TEST_F(StructureTest, ColumnsAndNamesInLowerCaseAreTakenAsWritten) {
  const std::string path = testing_support::WriteDbf(
      dir_.File("LOWER.DBF"),
      {{"field_name", 'C', 10},
       {"Field_Type", 'C', 1},
       {"field_len", 'N', 3},
       {"FIELD_dec", 'N', 3}},
      {{{"iso_a2", "C", "  2", "  0"}}, {{"Shape_Leng", "F", " 19", " 11"}}});
  DbfTable* source = DbfUse(path.c_str());
  ASSERT_NE(source, nullptr);
  DbfTable* t = DbfCreateFromExtended(dir_.File("NEW.DBF").c_str(), source);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(FldCount(t), 2);
  EXPECT_STREQ(t->fields[0].name, "iso_a2");
  EXPECT_STREQ(t->fields[1].name, "Shape_Leng");
  EXPECT_EQ(FldRef(t, "SHAPE_LENG"), 1);
  EXPECT_EQ(FldType(t, 1), 'F');
  EXPECT_EQ(FldWidth(t, 1), 19);
  EXPECT_EQ(FldDecimals(t, 1), 11);
}

// A structure table whose FIELD_NAME column is wider than a descriptor's
// name holds the first 11 characters, never more.
TEST_F(StructureTest, WideNameColumnIsCutToElevenCharacters) {
  const std::string path =
      testing_support::WriteDbf(dir_.File("WIDE.DBF"),
                                {{"FIELD_NAME", 'C', 40},
                                 {"FIELD_TYPE", 'C', 20},
                                 {"FIELD_LEN", 'N', 3},
                                 {"FIELD_DEC", 'N', 3}},
                                {{{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "CHARACTER", "  4", "  0"}}});
  DbfTable* source = DbfUse(path.c_str());
  ASSERT_NE(source, nullptr);
  DbfTable* t = DbfCreateFromExtended(dir_.File("NEW.DBF").c_str(), source);
  ASSERT_NE(t, nullptr);
  // K is the eleventh letter. Building the string from the bare pointer also needs a terminator
  // right after it, so the name must not run on into the bytes that follow.
  EXPECT_EQ(std::string(t->fields[0].name), "ABCDEFGHIJK");
  EXPECT_EQ(t->fields[0].type, 'C');
}

}  // namespace

namespace {

TEST_F(StructureTest, RowsAreTakenInTheSourcesIndexOrder) {
  DbfTable* source = Rows({
      {{"ZETA", "C", "  3", "  0"}},
      {{"ALPHA", "N", "  5", "  1"}, true},
      {{"MIDDLE", "L", "  1", "  0"}},
  });
  ASSERT_NE(source, nullptr);
  // The new index is already in control of the source when this returns; no separate call selects
  // it. Stored order is ZETA, ALPHA, MIDDLE, while key order is ALPHA, MIDDLE, ZETA.
  ASSERT_EQ(NdxCreate(source, dir_.File("STRU.NDX").c_str(), "FIELD_NAME"), 0);
  DbfTable* t = DbfCreateFromExtended(dir_.File("NEW.DBF").c_str(), source);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(FldCount(t), 3);
  EXPECT_STREQ(t->fields[0].name, "ALPHA");
  // Type and decimals come from ALPHA's own row, so whole rows follow the index, not just names,
  // and the marked row keeps its place.
  EXPECT_EQ(t->fields[0].type, 'N');
  EXPECT_EQ(FldDecimals(t, 0), 1);
  EXPECT_STREQ(t->fields[1].name, "MIDDLE");
  EXPECT_STREQ(t->fields[2].name, "ZETA");
}

}  // namespace
