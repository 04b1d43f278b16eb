// The key of an index over one field, made straight from the record: the
// same bytes and type as the evaluator's key for every record content,
// however odd its bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "index/ndx_key.h"
#include "index/ndx_table.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using ndx_test::TableBytes;
using testing_support::TempDir;

TEST(NdxFieldKeyTest, KeyIsTheEvaluatorsForEveryRecord) {
  const std::vector<ndx_test::Field> fields = {{"C1", 'C', 1, 0},  {"C10", 'C', 10, 0}, {"C30", 'C', 30, 0},
                                               {"N1", 'N', 1, 0},  {"N10", 'N', 10, 2}, {"N20", 'N', 20, 5},
                                               {"D8", 'D', 8, 0},  {"D6", 'D', 6, 0}};
  TableBytes t(fields);
  // The fixed seed makes the same 3000 records on each run, so a failing record number can be
  // found again.
  std::mt19937 rng(1515);
  // 40 of the 49 characters are digits, so many values come close to real numbers. The zero byte
  // is added as a separate string because a conversion from the literal alone would stop at it.
  const std::string alphabet = " 0123456789012345678901234567890123456789.-+eE\x01\xff" + std::string(1, '\0');
  for (int r = 0; r < 3000; ++r) {
    std::vector<std::string> values;
    for (const ndx_test::Field& f : fields) {
      std::string v;
      // Kind 0 fills the field with arbitrary bytes. The other kinds draw from the alphabet, or
      // from digits for dates, and the lines after the loop replace some of those values whole.
      const int kind = static_cast<int>(rng() % 4);
      for (int i = 0; i < f.width; ++i) {
        if (kind == 0) {
          v += static_cast<char>(rng() % 256);  // anything
        } else if (f.type == 'D' && kind != 3) {
          v += static_cast<char>('0' + rng() % 10);
        } else {
          v += alphabet[rng() % alphabet.size()];
        }
      }
      if (f.type == 'D' && kind == 1) {
        // Always eight characters with a day from 10 to 19, so the date exists: 1987, "0", 5, "1",
        // 3 gives 19870513.
        v = std::to_string(1900 + rng() % 200) + "0" + std::to_string(1 + rng() % 9) + "1" + std::to_string(rng() % 10);
      }
      if (kind == 2 && f.type == 'N') v = std::to_string(static_cast<int>(rng() % 100000) - 50000);
      if (kind == 3 && f.type == 'D' && rng() % 2 == 0) v = std::string(static_cast<size_t>(f.width), ' ');
      values.push_back(v);
    }
    t.Add(values, rng() % 7 == 0);
  }
  TempDir dir;
  t.Write(dir.File("K.DBF"));
  DbfTable* table = DbfOpen(dir.File("K.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table, nullptr);

  for (const ndx_test::Field& f : fields) {
    KeyProgram* program = nullptr;
    ASSERT_GE(ExprCompile(table, f.name.c_str(), &program), 0) << f.name;
    // Numbers and dates are compared as 8-byte keys. Character fields get a key of one byte, one
    // of the exact width and one five bytes longer, so C10 runs with 1, 10 and 15 and covers both
    // cutting and padding.
    std::vector<uint16_t> keyLengths = {8};
    if (f.type == 'C') keyLengths = {1, static_cast<uint16_t>(f.width), static_cast<uint16_t>(f.width + 5)};
    for (uint16_t keyLength : keyLengths) {
      const NdxFieldKey fieldKey(table, program, keyLength);
      ASSERT_TRUE(fieldKey.Usable()) << f.name;
      for (int32_t n = 1; n <= DbfReccount(table); ++n) {
        ASSERT_EQ(DbfGo(table, n), n);
        // The two buffers start with different bytes, so a byte that neither side writes shows up
        // as a difference instead of passing as equal.
        std::vector<unsigned char> expected(keyLength, 0xAA), got(keyLength, 0x55);
        const int16_t expectedType = NdxComputeKey(program, keyLength, true, expected.data());
        ASSERT_EQ(fieldKey.Compute(got.data()), expectedType) << f.name << " record " << n;
        ASSERT_EQ(got, expected) << f.name << " key length " << keyLength << " record " << n;
      }
    }
    // Freed only after the loop over key lengths, when no NdxFieldKey made from this program is
    // left.
    ExprFreeProgram(program);
  }
  // Anything but one field of the table itself goes through the evaluator.
  for (const char* text : {"C10+C10", "UPPER(C10)", "N10*2", "\"X\"", "RECNO()"}) {
    KeyProgram* program = nullptr;
    ASSERT_GE(ExprCompile(table, text, &program), 0) << text;
    EXPECT_FALSE(NdxFieldKey(table, program, 8).Usable()) << text;
    ExprFreeProgram(program);
  }
  ASSERT_EQ(DbfClose(table), 0);
}

}  // namespace
}  // namespace tblkit
