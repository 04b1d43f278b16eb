// Tables as today's tools write them (shapefile attribute tables, dBASE IV
// tables): field names in lower and mixed case, indexed and searched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::TempDir;

class ModernTablesTest : public ::testing::Test {
 protected:
  void TearDown() override { DbfCloseAll(); }

  DbfTable* Create(const std::string& file, const std::vector<FieldSpec>& fields) {
    const std::vector<DbfFieldDesc> list = testing_support::FieldList(fields);
    int16_t status = -1;
    DbfTable* table =
        DbfCreate(dir_.File(file).c_str(), static_cast<int16_t>(list.size()), list.data(), &status);
    EXPECT_NE(table, nullptr) << status;
    return table;
  }

  // Appends one record of blanks and the given field values.
  void Append(DbfTable* table, const std::vector<const char*>& texts) {
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    for (size_t f = 0; f < texts.size(); ++f) {
      ASSERT_EQ(FldReplace(table, static_cast<int16_t>(f), texts[f]), 0);
    }
    ASSERT_EQ(DbfWriteRec(table, 0), 0);
  }

  TempDir dir_;
};

// An index over a lower-case name is built, stored with the expression as
// given, searched, opened again and kept current by writes.
TEST_F(ModernTablesTest, IndexOverALowerCaseNameIsBuiltSearchedAndKept) {
  DbfTable* table = Create("countries.dbf", {{"iso_a2", 'C', 2}, {"Name_Long", 'C', 12}});
  ASSERT_NE(table, nullptr);
  Append(table, {"FR", "France"});
  Append(table, {"DE", "Germany"});
  Append(table, {"IT", "Italy"});
  const std::string ndx = dir_.File("iso.ndx");
  ASSERT_EQ(NdxCreate(table, ndx.c_str(), "iso_a2"), 0);
  EXPECT_STREQ(table->indexes[0].header.expression, "iso_a2");
  EXPECT_EQ(DbfSeek(table, "DE"), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 2);
  EXPECT_EQ(DbfLocate(table, FldRef(table, "NAME_LONG"), "Italy       "), 3);

  ASSERT_EQ(NdxClose(table, 0), 0);
  ASSERT_GE(NdxOpen(table, ndx.c_str()), 0);
  Append(table, {"AT", "Austria"});
  ASSERT_EQ(NdxTop(table), 0);
  EXPECT_EQ(DbfRecno(table), 4);
  ASSERT_EQ(NdxCreate(table, dir_.File("name.ndx").c_str(), "UPPER(name_long)+ISO_A2"), 1);
  EXPECT_EQ(DbfSeek(table, "GERMANY"), NDX_SEEK_PARTIAL);
  EXPECT_EQ(DbfRecno(table), 2);
}

}  // namespace
