// The key of a record as indexes store it.
#include "index/ndx_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "index/ndx_table.h"
#include "os/coding.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

// Opens a table of three records chosen for their dates: a real one, a blank one and one with
// month 13. Tests compile an expression, put a record into the buffer with Record and read the key
// bytes back through Key.
class NdxKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ndx_test::TableBytes t({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}});
    t.Add({"ADAMS", "-7.25", "19991231"});
    t.Add({"BAKER", "0", "        "});
    t.Add({"CLARK", "1", "19991301"});
    t.Write(dir_.File("K.DBF"));
    int16_t status;
    table_ = DbfOpen(dir_.File("K.DBF").c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_NE(nullptr, table_);
  }
  void TearDown() override {
    // Programs were compiled against the table, so they are freed before it is closed.
    for (KeyProgram* p : programs_) ExprFreeProgram(p);
    DbfClose(table_);
  }
  // The fixture keeps the program and frees it in TearDown; a test must not free it.
  const KeyProgram* Compile(const char* text) {
    KeyProgram* p = nullptr;
    EXPECT_GE(ExprCompile(table_, text, &p), 0) << text;
    programs_.push_back(p);
    return p;
  }
  void Record(int n) {  // puts record n into the buffer, as the build does
    auto bytes = testing_support::ReadFileBytes(dir_.File("K.DBF"));
    // Records are numbered from 1, so record 3 starts two record lengths after the header.
    // currentRecord is set by hand because nothing here goes through DbfGo.
    std::copy_n(bytes.begin() + table_->headerLength + (n - 1) * table_->recordLength,
                table_->recordLength, table_->recordBuffer);
    table_->currentRecord = n;
  }
  std::string Key(const KeyProgram* p, uint16_t length, bool days, int16_t* type = nullptr) {
    // Four spare bytes follow the key, and the first must still be 0xEE afterwards, which catches
    // a write past the requested length.
    std::vector<unsigned char> key(length + 4u, 0xEE);
    int16_t t = NdxComputeKey(p, length, days, key.data());
    if (type != nullptr) *type = t;
    EXPECT_EQ(0xEE, key[length]) << "wrote past the key length";
    return std::string(key.begin(), key.begin() + length);
  }
  static double Day(const std::string& key) {
    return GetDouble(reinterpret_cast<const unsigned char*>(key.data()));
  }

  testing_support::TempDir dir_;
  DbfTable* table_ = nullptr;
  std::vector<KeyProgram*> programs_;
};

TEST_F(NdxKeyTest, CharacterValuesArePaddedWithBlanksOrCutToTheKeyLength) {
  const KeyProgram* name = Compile("NAME");
  Record(1);
  int16_t type = 0;
  EXPECT_EQ("ADAMS     ", Key(name, 10, true, &type));
  EXPECT_EQ('C', type);
  EXPECT_EQ("ADAMS       ", Key(name, 12, true));
  EXPECT_EQ("ADA", Key(name, 3, true));
}

TEST_F(NdxKeyTest, DatesBecomeDayNumbersOrStayCharacters) {
  const KeyProgram* born = Compile("BORN");
  Record(1);
  // 2451544 is the Julian day number of 31 December 1999.
  EXPECT_EQ(2451544.0, Day(Key(born, 8, true)));
  EXPECT_EQ("19991231", Key(born, 8, false));  // a character index over a date
  Record(2);
  // A blank date becomes a number far above any real day, so in ascending order it comes after all
  // dates.
  EXPECT_EQ(1.0e100, Day(Key(born, 8, true)));
  Record(3);
  EXPECT_EQ(0.0, Day(Key(born, 8, true)));  // an impossible date
}

TEST_F(NdxKeyTest, NumbersAreLittleEndianDoublesAndNoProgramGivesZeroBytes) {
  const KeyProgram* amount = Compile("AMOUNT");
  Record(1);
  int16_t type = 0;
  // -7.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(-7.25, Day(Key(amount, 8, false, &type)));
  EXPECT_EQ('N', type);
  // Key fills its buffer with 0xEE first, so these zeros must have been written.
  EXPECT_EQ(std::string(8, '\0'), Key(nullptr, 8, true, &type));
  EXPECT_EQ(0, type);
}

}  // namespace
}  // namespace tblkit
