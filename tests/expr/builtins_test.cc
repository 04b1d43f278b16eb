// The built-in functions: arguments, type rules and the exact form of each
// result.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <ctime>
#include <string>

#include "expr_fixture.h"

namespace expr_test {
namespace {

// Puts expression texts through compilation and evaluation and compares the type, bytes and length
// of the results. Most tests hand rows of Expect to CheckAll, which compiles a text against the
// fixture's table people and evaluates it at once. Field values and record facts come from that
// table's buffer and handle, so a change made with Put or by assignment affects the rows checked
// after it. Type -1 marks a text that compiles but fails when evaluated, and its value is not
// compared.
struct Expect {
  const char* text;
  int16_t type;  // -1: the evaluation fails
  std::string value;
};

class BuiltinTest : public ExprTest {
 protected:
  // Even a row that expects failure must compile, because wrong argument types and counts show
  // only at evaluation. The ASSERT returns from CheckAll alone: a text that does not compile skips
  // the remaining rows, while the calling test goes on.
  void CheckAll(const std::vector<Expect>& cases) {
    for (const Expect& c : cases) {
      Program p = Compile(people, c.text);
      ASSERT_TRUE(p) << c.text;
      Value v = Evaluate(p.get());
      EXPECT_EQ(v.type, c.type) << c.text;
      if (c.type > 0) {
        EXPECT_EQ(v.bytes, c.value) << c.text;
        EXPECT_EQ(v.length, static_cast<int16_t>(c.value.size())) << c.text;
      }
    }
  }
};

// NUL bytes need an explicit count, since a literal converted to std::string ends at its first
// NUL.
std::string Z(size_t n) { return std::string(n, '\0'); }

TEST_F(BuiltinTest, Str) {
  // The number is written with six decimals, then cut or filled with NULs to the width, which is
  // 10 when left out. So -3 becomes -3.000000 and width 4 keeps "-3.0", while width 12.9 counts as
  // 12 and adds four NULs to "1.000000". The third argument must be a number but does not change
  // the decimals.
  CheckAll({
      {"STR(12.5)", 'C', "12.500000" + Z(1)},
      {"STR(5)", 'C', "5.000000" + Z(2)},
      {"STR(123.456)", 'C', "123.456000"},
      {"STR(-3,4)", 'C', "-3.0"},
      {"STR(100,2)", 'C', "10"},
      {"STR(AMOUNT,8)", 'C', "3.250000"},
      {"STR(1,10,4)", 'C', "1.000000" + Z(2)},
      {"STR(1,10,2)", 'C', "1.000000" + Z(2)},
      {"STR(1,12.9)", 'C', "1.000000" + Z(4)},
      {"STR(1,0)", 'C', ""},
      {"STR(1,-5)", 'C', ""},
      {"STR(0.0000004,9)", 'C', "0.000000" + Z(1)},
      {"STR(-0.0000004,9)", 'C', "-0.000000"},
      {"STR(1E20,30)", 'C', "100000000000000000000.000000" + Z(2)},
      {"STR(-INF,6)", 'C', "-inf" + Z(2)},
      {"STR(1,10,'x')", -1, ""},
      {"STR(1,'x')", -1, ""},
      {"STR('x')", -1, ""},
      {"STR()", -1, ""},
      {"STR(NAME)", -1, ""},
  });
}

TEST_F(BuiltinTest, Val) {
  // The longest numeric start of the text counts and the rest is dropped: '1e+' gives 1 because
  // the exponent has no digits. Text without a number gives 0 instead of failing.
  CheckAll({
      {"VAL('  42abc')", 'N', Num(42)},
      {"VAL('abc')", 'N', Num(0)},
      {"VAL('-1.5E2')", 'N', Num(-150)},
      {"VAL('+.5')", 'N', Num(0.5)},
      {"VAL('5.')", 'N', Num(5)},
      {"VAL('1e')", 'N', Num(1)},
      {"VAL('1e+')", 'N', Num(1)},
      {"VAL('.')", 'N', Num(0)},
      {"VAL('-')", 'N', Num(0)},
      {"VAL('- 1')", 'N', Num(0)},
      {"VAL('1,5')", 'N', Num(1)},
      {"VAL('0x10')", 'N', Num(0)},
      {"VAL('inf')", 'N', Num(INFINITY)},
      {"VAL('-Infinity')", 'N', Num(-INFINITY)},
      {"VAL('1e999')", 'N', Num(INFINITY)},
      {"VAL('-1e999')", 'N', Num(-INFINITY)},
      {"VAL('1e-999')", 'N', Num(0)},
      {"VAL('0.00001e-320')", 'N', Num(0)},
      {"VAL('')", 'N', Num(0)},
      {"VAL(AGE)", -1, ""},
      {"VAL()", -1, ""},
  });
  // Only the value's own length is read: AGE's digits end at the field.
  Put(people, "NAME", "12");
  Put(people, "AGE", "34");
  // NAME holds 12, so reading past the one-character SUBSTR result would give 12 instead of 1.
  CheckAll({{"VAL(SUBSTR(NAME,1,1))", 'N', Num(1)}, {"VAL(NAME)", 'N', Num(12)}});
  Value nan = Eval("VAL('nan')");
  ASSERT_EQ(nan.type, 'N');
  double d;
  // NaN compares unequal to itself and has many bit patterns, so the bytes are copied into a
  // double and tested with isnan.
  std::memcpy(&d, nan.bytes.data(), 8);
  EXPECT_TRUE(std::isnan(d));
}

TEST_F(BuiltinTest, Substr) {
  // The start is clamped into the text: -7 becomes the first character and 9 the last, "E". A
  // count of 99999 must be clamped before any narrowing, as in 16 bits it would turn into -31073
  // and give an empty result.
  CheckAll({
      {"SUBSTR('ABCDE',2,3)", 'C', "BCD"},
      {"SUBSTR('ABCDE',0,2)", 'C', "AB"},
      {"SUBSTR('ABCDE',-7,2)", 'C', "AB"},
      {"SUBSTR('ABCDE',9,2)", 'C', "E"},
      {"SUBSTR('ABCDE',4,9)", 'C', "DE"},
      {"SUBSTR('ABCDE',2,0)", 'C', ""},
      {"SUBSTR('ABCDE',2,-1)", 'C', ""},
      {"SUBSTR('ABCDE',2.9,1.9)", 'C', "B"},
      {"SUBSTR('',1,1)", 'C', ""},
      {"SUBSTR('ABCDE',1,99999)", 'C', "ABCDE"},
      {"SUBSTR(NAME,1,3)", 'C', "Smi"},
      {"SUBSTR('ABCDE',2)", -1, ""},
      {"SUBSTR('ABCDE','2',1)", -1, ""},
      {"SUBSTR(1,1,1)", -1, ""},
  });
}

TEST_F(BuiltinTest, IifUpperAndDates) {
  // Both IIF branches are evaluated and must agree in type, whichever is chosen. CTOD checks no
  // digits: it takes eight characters, filling short text with blanks.
  CheckAll({
      {"IIF(.T.,'A','BB')", 'C', "A"},
      {"IIF(.F.,'A','BB')", 'C', "BB"},
      {"IIF(AGE>40,AGE,0)", 'N', Num(42)},
      {"IIF(.F.,BIRTH,LATER)", 'D', "20010911"},
      {"IIF(.T.,'A',1)", -1, ""},
      {"IIF(1,'A','B')", -1, ""},
      {"IIF(.T.,'A')", -1, ""},
      {"IIF(.T.,'A',NAME+1)", -1, ""},  // the branch not taken still fails
      {"UPPER('ab1')", 'C', "AB1"},
      {"UPPER(NAME)", 'C', "SMITH     "},
      {"UPPER(NAME, 1)", 'C', "SMITH     "},
      {"UPPER('')", 'C', ""},
      {"UPPER()", -1, ""},
      {"UPPER(1)", -1, ""},
      {"DTOS(BIRTH)", 'C', "19840229"},
      {"DTOC(BIRTH)", 'C', "19840229"},
      {"DTOS(CTOD('20240229xyz'))", 'C', "20240229"},
      {"CTOD('2024')", 'D', "2024    "},
      {"CTOD('abcdefgh') = BIRTH", 'L', Bool(false)},
      {"DTOS(NAME)", -1, ""},
      {"DTOC('19840229')", -1, ""},
      {"CTOD(1)", -1, ""},
  });
}

// UPPER maps every byte as the C library's toupper does in the current
// locale.
TEST_F(BuiltinTest, UpperMapsEveryByteLikeToupper) {
  std::string all(255, ' ');
  for (int i = 0; i < 255; ++i) all[i] = static_cast<char>(i + 1);
  Put(people, "WIDE", all);
  for (const char* locale : {"C", "C.UTF-8"}) {
    // A locale that is not installed is skipped; setlocale then leaves the current one in force.
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    std::string expected = all;
    // Without the cast, bytes above 127 could reach toupper as negative values, which is
    // undefined.
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Eval("UPPER(WIDE)").bytes, expected) << locale;
  }
  // The locale belongs to the whole process, so it is put back for later tests.
  std::setlocale(LC_CTYPE, "C");
}

TEST_F(BuiltinTest, RecordFunctions) {
  // Different numbers in the two handle fields keep a mix-up of RECNO and RECCOUNT from passing.
  people->currentRecord = 7;
  people->recordCount = 9;
  CheckAll({
      {"RECNO()", 'N', Num(7)},
      {"RECNO(5)", 'N', Num(7)},
      {"RECCOUNT()", 'N', Num(9)},
      {"DEL()", 'C', " "},
      {"DELETED()", 'L', Bool(false)},
  });
  // Byte 0 of the record buffer is the deletion mark; DEL returns it as it stands and DELETED
  // tests it.
  people->recordBuffer[0] = '*';
  CheckAll(
      {{"DEL()", 'C', "*"}, {"DELETED()", 'L', Bool(true)}, {".NOT. DELETED()", 'L', Bool(false)}});
  // A failing extra argument fails the call even though it is ignored.
  CheckAll({{"RECNO(NAME+1)", -1, ""}, {"DEL(1,2,3,4)", 'C', "*"}});
}

TEST_F(BuiltinTest, ArgumentsBeyondTheThirdAreEvaluatedAndDropped) {
  // A fourth argument may have any type, as 'junk' shows, but an error inside it still fails the
  // call.
  CheckAll({
      {"SUBSTR('ABCDE',2,3,'x')", 'C', "BCD"},
      {"IIF(.T.,'A','B',1,2)", 'C', "A"},
      {"STR(1,4,2,'junk')", 'C', "1.00"},
      {"SUBSTR('ABCDE',2,3,NAME+1)", -1, ""},
  });
}

TEST_F(BuiltinTest, ClockFunctionsGiveFixedWidthDigits) {
  // The clock may tick between the calls, so a result may match the time taken before or after
  // them.
  std::time_t before = std::time(nullptr);
  Value date = Eval("DATE()");
  Value time = Eval("TIME()");
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(date.type, 'D');
  ASSERT_EQ(time.type, 'C');
  ASSERT_EQ(date.length, 8);
  ASSERT_EQ(time.length, 8);
  auto text = [](std::time_t t, const char* format) {
    std::tm tm;
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf);
  };
  EXPECT_TRUE(date.bytes == text(before, "%Y%m%d") || date.bytes == text(after, "%Y%m%d"));
  EXPECT_TRUE(time.bytes == text(before, "%H:%M:%S") || time.bytes == text(after, "%H:%M:%S"))
      << time.bytes;
  EXPECT_EQ(time.bytes[2], ':');
  EXPECT_EQ(time.bytes[5], ':');
  EXPECT_EQ(Eval("DTOS(DATE())").bytes, date.bytes);
}

}  // namespace
}  // namespace expr_test
