// The memo field's block number: read from the first ten characters in any
// form other tools write, and written right-justified without a point.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "memo/dbt_format.h"

namespace {

// Checks the conversions between a memo field's text and its block number in both directions, and
// how many blocks a text needs. Tables of cases drive the first two tests, and the writing test
// feeds its output back through DecodeMemoField to show that both sides agree.
TEST(DbtFormatTest, BlockNumberIsReadFromTheFirstTenCharacters) {
  struct Case {
    const char* field;
    int width;
    int32_t block;
  };
  // Digits are taken up to the first other character, so "12x34" gives 12; with no digits the
  // result is 0, and a number too large stops at INT32_MAX. A width below ten limits the reading
  // further: "   12345" at width 4 leaves only "   1".
  const Case cases[] = {
      {"         7", 10, 7},      {"7         ", 10, 7},       {"7.000000  ", 10, 7},
      {"       +12", 10, 12},     {"        -3", 10, -3},      {"          ", 10, 0},
      {"abc       ", 10, 0},      {"  12x34   ", 10, 12},      {"0000000042", 10, 42},
      {"9999999999", 10, INT32_MAX}, {"1234567890123", 13, 1234567890},  // only ten characters count
      {"   12345", 4, 1},          {"12345", 3, 123},          {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tblkit::DecodeMemoField(c.field, c.width), c.block) << "[" << c.field << "] width " << c.width;
  }
}

TEST(DbtFormatTest, BlockNumberIsWrittenRightJustifiedAndReadsBack) {
  struct Case {
    int32_t block;
    int width;
    const char* text;  // nullptr: does not fit
  };
  // Width 12 still gives ten characters, since only those are read back.
  const Case cases[] = {{7, 10, "         7"}, {1, 10, "         1"}, {8388607, 10, "   8388607"},
                        {7, 12, "         7"}, {123, 3, "123"},       {1234, 3, nullptr},
                        {5, 0, nullptr}};
  for (const Case& c : cases) {
    char text[tblkit::kMemoFieldDigits + 1] = "unchanged";
    const bool fits = tblkit::FormatMemoField(c.block, c.width, text);
    EXPECT_EQ(fits, c.text != nullptr) << c.block << " width " << c.width;
    if (!fits) continue;
    EXPECT_STREQ(text, c.text);
    std::string field(text);
    // Pads the ten characters to the full field width, as for width 12, before reading back.
    field.resize(static_cast<size_t>(c.width), ' ');
    EXPECT_EQ(tblkit::DecodeMemoField(field.c_str(), c.width), c.block);
  }
}

TEST(DbtFormatTest, TextsTakeWholeBlocksWithTheirTwoTerminators) {
  // Blocks are 512 bytes and the terminators take two, so 510 fills one exactly and 511 spills
  // into a second. The largest case needs 32769 bytes, one more than 64 blocks hold.
  EXPECT_EQ(tblkit::MemoBlocksFor(0), 1);
  EXPECT_EQ(tblkit::MemoBlocksFor(510), 1);
  EXPECT_EQ(tblkit::MemoBlocksFor(511), 2);
  EXPECT_EQ(tblkit::MemoBlocksFor(1022), 2);
  EXPECT_EQ(tblkit::MemoBlocksFor(1023), 3);
  EXPECT_EQ(tblkit::MemoBlocksFor(32767), 65);
}

}  // namespace
