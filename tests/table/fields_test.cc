// Field access: descriptions, values in the record buffer, and FldReplace's
// conversions and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

using testing_support::FieldSpec;
using testing_support::TempDir;

namespace {

// Field numbers of the fixture.
enum : int16_t { kName, kCode, kQty, kWide, kBorn, kOk, kNotes, kOdd, kLongName, kFieldCount };

const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 5},       {"CODE", 'C', 10}, {"QTY", 'N', 4, 2},
    {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8},  {"OK", 'L', 1},
    {"NOTES", 'M', 10},     {"ODD", 'X', 3},   {"TENLETTERS", 'C', 2},
};

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = testing_support::WriteDbf(
        dir_.File("fields.dbf"), kFields,
        {{{"AB", "x", "3.00", "      3.25", "19990315", "t", "         1", "abc", "zz"}}});
    // The table has a memo field, so a memo file with the same base name is put beside it before
    // the open.
    testing_support::WriteFileBytes(dir_.File("fields.dbt"), std::vector<unsigned char>(513, 0));
    // Starting at -1 makes the check for 0 prove that DbfOpen stored a status.
    int16_t status = -1;
    table_ = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override { DbfCloseAll(); }

  // FldPtr points into the record buffer, where no terminator follows a field, so the width has to
  // bound the copy.
  std::string Bytes(int16_t field) const {
    return std::string(FldPtr(table_, field), static_cast<size_t>(FldWidth(table_, field)));
  }
  // The whole record with its deletion flag, compared before and after calls that must change
  // nothing.
  std::string Record() const {
    return std::string(table_->recordBuffer, static_cast<size_t>(table_->recordLength));
  }

  // TearDown closes the tables before this member is destroyed, so the files are closed while
  // their directory still exists.
  TempDir dir_;
  DbfTable* table_ = nullptr;
};

TEST_F(FieldsTest, DescribesFields) {
  EXPECT_EQ(FldCount(table_), kFieldCount);
  EXPECT_EQ(FldNRef(table_, kQty), kQty);
  EXPECT_EQ(FldType(table_, kBorn), 'D');
  EXPECT_EQ(FldType(table_, kOdd), 'X');
  EXPECT_EQ(FldWidth(table_, kWide), 10);
  EXPECT_EQ(FldDecimals(table_, kWide), 2);
  char name[11];
  // The fill shows which bytes FldName writes: the ten letters and a terminator in the eleventh
  // byte, so a caller's buffer needs 11 bytes.
  std::memset(name, '?', sizeof name);
  ASSERT_EQ(FldName(table_, kLongName, name), 0);
  EXPECT_EQ(std::string(name, 11), std::string("TENLETTERS") + '\0');
  ASSERT_EQ(FldName(table_, kQty, name), 0);
  EXPECT_STREQ(name, "QTY");
  // Byte 0 of the record is the deletion flag, so the first field starts at offset 1.
  EXPECT_EQ(FldPtr(table_, kName), table_->recordBuffer + 1);
}

TEST_F(FieldsTest, InvalidFieldNumberGetsEachCallsFailureValueAndChangesNothing) {
  const std::string before = Record();
  for (int16_t bad :
       {static_cast<int16_t>(kFieldCount), static_cast<int16_t>(-1), static_cast<int16_t>(30000)}) {
    char buffer[32];
    std::memset(buffer, '?', sizeof buffer);
    EXPECT_EQ(FldNRef(table_, bad), -1);
    EXPECT_EQ(FldName(table_, bad, buffer), -1);
    EXPECT_EQ(FldType(table_, bad), static_cast<char>(0xFF));
    EXPECT_EQ(FldWidth(table_, bad), -1);
    EXPECT_EQ(FldDecimals(table_, bad), -1);
    EXPECT_EQ(FldPtr(table_, bad), nullptr);
    EXPECT_EQ(FldCopy(table_, bad, buffer), nullptr);
    EXPECT_EQ(FldValue(table_, bad), 0.0);
    EXPECT_EQ(FldTrue(table_, bad), 0);
    double value = 1.0;
    EXPECT_EQ(FldReplace(table_, bad, &value), DBF_ERR_BAD_FIELD);
    EXPECT_EQ(buffer[0], '?');
  }
  EXPECT_EQ(Record(), before);
}

TEST_F(FieldsTest, CopyValueAndTruthReadTheBuffer) {
  char buffer[16];
  EXPECT_STREQ(FldCopy(table_, kName, buffer), "AB   ");
  EXPECT_DOUBLE_EQ(FldValue(table_, kWide), 3.25);
  EXPECT_DOUBLE_EQ(FldValue(table_, kQty), 3.0);
  EXPECT_DOUBLE_EQ(FldValue(table_, kName), 0.0);
  EXPECT_EQ(FldTrue(table_, kOk), 1);
  struct Truth {
    char stored;
    int16_t expected;
  } truths[] = {{'T', 1}, {'t', 1}, {'Y', 1}, {'y', 1}, {'1', 1},
                {'F', 0}, {'N', 0}, {' ', 0}, {'0', 0}};
  for (const auto& t : truths) {
    FldPtr(table_, kOk)[0] = t.stored;
    EXPECT_EQ(FldTrue(table_, kOk), t.expected) << t.stored;
  }
}

TEST_F(FieldsTest, RefFindsNamesByUpperCasedFirstTenCharacters) {
  struct Case {
    const char* name;
    int16_t expected;
  } cases[] = {
      {"name", kName},
      {"NAME", kName},
      {"Amount", kWide},
      {"TENLETTERS", kLongName},
      {"tenlettersX", kLongName},
      {"", -1},
      {" NAME", -1},
      {"NAME ", -1},
      {"NAMES", -1},
      {"TENLETTER", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FldRef(table_, c.name), c.expected) << '"' << c.name << '"';
}

// Tables other tools write keep names in lower and mixed case: a name is
// found whatever the case of its ASCII letters, FldName still gives it as
// stored, and of names that differ only in case the first is found.  Bytes
// beyond ASCII compare as they stand (the C locale upper-cases none).
TEST(FieldsNameCaseTest, NamesAreFoundWithoutRegardToAsciiCase) {
  TempDir dir;
  enum : int16_t { kIso, kShape, kUpper, kMixed, kLower, kAccent };
  std::string path = testing_support::WriteDbf(dir.File("names.dbf"),
                                               {{"iso_a2", 'C', 2},
                                                {"Shape_Leng", 'N', 19, 11},
                                                {"NAME", 'C', 3},
                                                {"Name", 'C', 3},
                                                {"name", 'C', 3},
                                                {"pr\xc9", 'C', 1}},
                                               {});
  int16_t status;
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(table, nullptr) << status;
  const struct {
    const char* name;
    int16_t expected;
  } cases[] = {
      {"iso_a2", kIso},       {"ISO_A2", kIso},         {"Iso_A2", kIso}, {"shape_leng", kShape},
      {"SHAPE_LENG", kShape}, {"Shape_LengTH", kShape}, {"name", kUpper}, {"Name", kUpper},
      {"nAME", kUpper},       {"PR\xc9", kAccent},      {"pr\xe9", -1},   {"iso_a", -1},
      {"iso_a2 ", -1},        {"iso-a2", -1},           {" iso_a2", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FldRef(table, c.name), c.expected) << c.name;
  char name[11];
  for (const auto& [field, stored] : {std::pair<int16_t, const char*>{kShape, "Shape_Leng"},
                                      {kMixed, "Name"},
                                      {kLower, "name"}}) {
    ASSERT_EQ(FldName(table, field, name), 0);
    EXPECT_STREQ(name, stored);
  }
  DbfClose(table);
}

// Text is left-justified, padded with blanks to the width and cut without an error when too long:
// "ABCDEFG" in five columns becomes "ABCDE". The memo field takes its block number as text in the
// same way.
TEST_F(FieldsTest, ReplaceText) {
  struct Case {
    int16_t field;
    const char* value;
    const char* stored;
  } cases[] = {
      {kName, "ABC", "ABC  "},
      {kName, "ABCDEFG", "ABCDE"},
      {kName, "", "     "},
      {kNotes, "7", "7         "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FldReplace(table_, c.field, c.value), 0) << c.value;
    EXPECT_EQ(Bytes(c.field), c.stored) << c.value;
  }
}

// Numbers are stored as other dBASE tools write and read them: right-
// justified with the field's decimals, or with as many as fit beside the
// integer part and sign, rounded as CvtDoubleToAscii rounds to that many.
// A number whose rounded whole part does not fit is refused and the field
// keeps what it held: it is never stored cut.  F fields store as N.
TEST(FieldsNumberTest, ReplaceStoresTheFieldsDecimalsOrAsManyAsFitOrRefuses) {
  TempDir dir;
  enum : int16_t { kInt, kMoney, kQty, kOne, kTiny, kSmall, kShape, kFloat };
  std::string path = testing_support::WriteDbf(
      dir.File("numbers.dbf"),
      {{"INT", 'N', 5},
       {"MONEY", 'N', 10, 2},
       {"QTY", 'N', 4, 2},
       {"ONE", 'N', 1},
       {"TINY", 'N', 1, 1},
       {"SMALL", 'N', 5, 3},
       {"SHAPE", 'N', 19, 11},
       {"FLOAT", 'F', 10, 2}},
      {{{"  old", "       old", " old", "o", "o", "  old", "old", "       old"}}});
  int16_t status;
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(table, nullptr) << status;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int16_t field;
    double value;
    const char* stored;  // nullptr: refused with CVT_ERR_OVERFLOW
    int16_t decimals;    // those the text shows
  } cases[] = {
      // Fits with the field's decimals.
      {kInt, 3, "    3", 0},
      {kInt, 99999, "99999", 0},
      {kMoney, 3.5, "      3.50", 2},
      {kMoney, 0.0000005, "      0.00", 2},
      {kMoney, 1234567.891, "1234567.89", 2},
      {kQty, 3.5, "3.50", 2},
      {kSmall, 1.23456, "1.235", 3},
      {kShape, 1429.48681360561, "   1429.48681360561", 11},
      {kFloat, 3.5, "      3.50", 2},
      // Fits with fewer decimals.
      {kMoney, 12345678.5, "12345678.5", 1},
      {kMoney, 123456789, " 123456789", 0},
      {kQty, 567.25, " 567", 0},
      {kSmall, 12.5, "12.50", 2},
      {kSmall, 12345.4, "12345", 0},
      {kShape, 19218883.7243, "19218883.7243000008", 10},
      {kShape, 123456789012.5, "123456789012.500000", 6},
      {kTiny, 0, "0", 0},  // the point alone would hold no digit
      {kTiny, 7, "7", 0},
      {kFloat, 12345678.5, "12345678.5", 1},
      // Rounding at the cut, ties to even.
      {kInt, 2.5, "    2", 0},
      {kInt, 3.5, "    4", 0},
      {kMoney, 12345678.96, "12345679.0", 1},
      {kMoney, 12345678.25, "12345678.2", 1},
      {kMoney, 99999999.96, " 100000000", 0},  // the carry leaves no room for a decimal
      {kQty, 9.995, "9.99", 2},                // 9.995 is just below the tie
      {kQty, 9.996, "10.0", 1},
      {kQty, 99.96, " 100", 0},
      {kTiny, 0.5, "0", 0},
      {kTiny, 9.5, nullptr, 0},
      // Negative numbers: the sign stays.
      {kInt, -3, "   -3", 0},
      {kInt, -9999, "-9999", 0},
      {kMoney, -2, "     -2.00", 2},
      {kMoney, -0.004, "     -0.00", 2},
      {kMoney, -1234567.5, "-1234567.5", 1},
      {kMoney, -123456789.4, "-123456789", 0},
      {kQty, -0.5, "-.50", 2},
      {kQty, -12.5, " -12", 0},
      {kFloat, -12345678.5, " -12345678", 0},
      {kFloat, -123456789.5, "-123456790", 0},
      {kOne, -1, nullptr, 0},
      // A negative number that rounds to zero where its sign has no room is a zero.
      {kOne, -0.4, "0", 0},
      {kTiny, -0.04, "0", 0},
      {kInt, -10000, nullptr, 0},
      // Does not fit: the whole number is too wide.
      {kInt, 99999.5, nullptr, 0},
      {kInt, 1234567, nullptr, 0},
      {kMoney, 12345678901.0, nullptr, 0},
      {kSmall, 123456, nullptr, 0},
      {kOne, 10, nullptr, 0},
      {kFloat, -1234567890.0, nullptr, 0},
      {kMoney, nan, nullptr, 0},
      {kMoney, inf, nullptr, 0},
      {kMoney, -inf, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
    const std::string before =
        std::string(table->recordBuffer, static_cast<size_t>(table->recordLength));
    const int16_t width = FldWidth(table, c.field);
    if (c.stored == nullptr) {
      EXPECT_EQ(FldReplace(table, c.field, &c.value), CVT_ERR_OVERFLOW);
      EXPECT_EQ(std::string(table->recordBuffer, static_cast<size_t>(table->recordLength)), before);
    } else {
      EXPECT_EQ(FldReplace(table, c.field, &c.value), 0);
      EXPECT_EQ(std::string(FldPtr(table, c.field), static_cast<size_t>(width)), c.stored);
      // A negative value stored without its sign is a zero.
      const bool unsigned_zero = c.value < 0 && std::strchr(c.stored, '-') == nullptr;
      char expected[32];
      ASSERT_EQ(CvtDoubleToAscii(unsigned_zero ? 0.0 : c.value, width, c.decimals, expected), 0);
      EXPECT_EQ(std::string(expected), c.stored);
      EXPECT_EQ(FldValue(table, c.field), CvtAsciiToDouble(c.stored, width));
    }
  }
  EXPECT_EQ(table->headerDirty, 0);
  DbfClose(table);
}

// A number right-justified in a field wider than the 49 characters
// CvtAsciiToDouble reads is read after its leading blanks, by FldValue,
// DbfLocate and index keys alike, built or kept by writes.
TEST(FieldsNumberTest, NumbersInFieldsWiderThanFortyNineCharactersAreRead) {
  TempDir dir;
  const std::string pad(53, ' ');
  std::string path =
      testing_support::WriteDbf(dir.File("wide.dbf"), {{"WIDE", 'N', 60, 2}, {"FLOAT", 'F', 80, 0}},
                                {{{pad + "   3.50", std::string(73, ' ') + "1.5E+03"}},
                                 {{"-12.25", std::string(75, ' ') + "-42"}},
                                 {{std::string(60, ' '), std::string(80, ' ')}}});
  DbfTable* table = DbfUse(path.c_str());
  ASSERT_NE(table, nullptr);
  const double expected[][2] = {{3.5, 1500}, {-12.25, -42}, {0, 0}};
  for (int32_t r = 1; r <= 3; ++r) {
    ASSERT_EQ(DbfGo(table, r), r);
    EXPECT_EQ(FldValue(table, 0), expected[r - 1][0]) << r;
    EXPECT_EQ(FldValue(table, 1), expected[r - 1][1]) << r;
  }
  const double value = 7.75;
  ASSERT_EQ(FldReplace(table, 0, &value), 0);
  EXPECT_EQ(FldValue(table, 0), 7.75);
  ASSERT_EQ(DbfWriteRec(table, 3), 0);

  ASSERT_EQ(DbfTop(table), 0);
  double key = 1500;
  EXPECT_EQ(DbfLocate(table, 1, &key), 1);
  ASSERT_EQ(NdxCreate(table, dir.File("wide.ndx").c_str(), "WIDE"), 0);
  key = 3.5;
  EXPECT_EQ(DbfSeek(table, &key), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 1);
  ASSERT_EQ(DbfGo(table, 2), 2);
  key = 99.5;
  ASSERT_EQ(FldReplace(table, 0, &key), 0);
  ASSERT_EQ(DbfWriteRec(table, 2), 0);
  EXPECT_EQ(DbfSeek(table, &key), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 2);
  ASSERT_EQ(NdxTop(table), 0);
  EXPECT_EQ(DbfRecno(table), 1);  // 3.5, 7.75, 99.5
  ASSERT_EQ(NdxBottom(table), 0);
  EXPECT_EQ(DbfRecno(table), 2);
  DbfClose(table);
}

// A number whose text runs past 49 characters from its first character
// that is no blank is read whole: what FldReplace stores in a wide field
// reads back as the number it was given, not as its first 49 characters.
TEST(FieldsNumberTest, NumbersLongerThanFortyNineCharactersAreReadWhole) {
  TempDir dir;
  std::string path = testing_support::WriteDbf(
      dir.File("long.dbf"), {{"WIDE", 'N', 80, 2}, {"HUGE", 'F', 255, 15}},
      {{{std::string(20, ' ') + std::string(1, '1') + std::string(56, '0') + ".25",
         "-1" + std::string(59, '0') + std::string(194, ' ')}}});
  DbfTable* table = DbfUse(path.c_str());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(FldValue(table, 0), 1e56);
  EXPECT_EQ(FldValue(table, 1), -1e59);
  for (const double value : {1e55, -1e70, 123456789e50, 1e200}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(FldReplace(table, 0, &value), value < 1e75 ? 0 : CVT_ERR_OVERFLOW);
    if (value < 1e75) {
      EXPECT_EQ(FldValue(table, 0), value);
    }
    ASSERT_EQ(FldReplace(table, 1, &value), 0);
    EXPECT_EQ(FldValue(table, 1), value);
  }
  const double key = 1e200;
  ASSERT_EQ(DbfWriteRec(table, 1), 0);
  ASSERT_EQ(DbfTop(table), 0);
  EXPECT_EQ(DbfLocate(table, 1, &key), 1);
  DbfClose(table);
}

TEST_F(FieldsTest, ReplaceDateValidatesAndLeavesFieldBlankOnFailure) {
  struct Case {
    const char* value;
    int16_t result;
    const char* stored;
  } cases[] = {
      {"20000229", 0, "20000229"},
      {"19000229", DBF_ERR_BAD_DATE, "        "},
      {"        ", DBF_ERR_BAD_DATE, "        "},
      {"2000022", DBF_ERR_BAD_DATE, "        "},
      {"2000022912", 0, "20000229"},
      {"19991301", DBF_ERR_BAD_DATE, "        "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(FldReplace(table_, kBorn, "19990315"), 0);
    EXPECT_EQ(FldReplace(table_, kBorn, c.value), c.result) << c.value;
    EXPECT_EQ(Bytes(kBorn), c.stored) << c.value;
  }
}

TEST_F(FieldsTest, ReplaceLogicalStoresYOrN) {
  // The field type decides what the value pointer must point to: an int16_t here, a double for N
  // fields, text for C, D and M fields. Using 7 shows that a true value need not be 1.
  const int16_t yes = 7, no = 0;
  ASSERT_EQ(FldReplace(table_, kOk, &yes), 0);
  EXPECT_EQ(Bytes(kOk), "Y");
  EXPECT_EQ(FldTrue(table_, kOk), 1);
  ASSERT_EQ(FldReplace(table_, kOk, &no), 0);
  EXPECT_EQ(Bytes(kOk), "N");
  EXPECT_EQ(FldTrue(table_, kOk), 0);
}

TEST_F(FieldsTest, ReplaceRefusesNullValueAndUnknownType) {
  const std::string before = Record();
  EXPECT_EQ(FldReplace(table_, kName, nullptr), DBF_ERR_NULL_VALUE);
  // "zzz" fits the field's width of 3, so the refusal comes from the type and not from the length.
  EXPECT_EQ(FldReplace(table_, kOdd, "zzz"), DBF_ERR_BAD_FIELD);
  EXPECT_EQ(Record(), before);
  EXPECT_EQ(table_->headerDirty, 0);
}

// A field of width 0 at the very end of the record: every call stays inside
// the record buffer.
TEST(FieldsEdgeTest, ZeroWidthFieldAtRecordEndStaysInsideBuffer) {
  TempDir dir;
  std::string path = testing_support::WriteDbf(dir.File("zero.dbf"), {{"A", 'C', 2}, {"Z", 'L', 0}},
                                               {{{"ab", ""}}});
  int16_t status;
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
  ASSERT_NE(table, nullptr);
  const int16_t yes = 1;
  char copy[4] = "???";
  EXPECT_EQ(FldTrue(table, 1), 0);
  EXPECT_EQ(FldReplace(table, 1, &yes), 0);
  EXPECT_STREQ(FldCopy(table, 1, copy), "");
  EXPECT_EQ(FldValue(table, 1), 0.0);
  EXPECT_EQ(std::string(table->recordBuffer, 3), " ab");
  DbfClose(table);
}

}  // namespace
